#!/usr/bin/env bash
# Makes the realistic corpus that bench/decode-quality.sh scores tallowave-decode on, in a
# scratch folder: a manifest (corpus.jsonl) and 11025 Hz 16-bit WAV files, all a function of the
# seed (sox in its repeatable mode, noise from generators seeded by the seed and the file name).
#
#   sources       fldigi's transmissions of one text in BPSK31/63/125 and QPSK31/63/125 at
#                 1234 Hz (fldigi-tx.sh, recorded once per folder; without fldigi the shorter
#                 recordings of tests/fixtures/fldigi), tallowave-encode's of another at 1500.3 Hz
#   sensitivity   each source in white noise from 12 dB above the weakest SNR of its sweep down,
#                 1 s of silence before and after; SNR in 2500 Hz as tallowave-channel --snr has
#                 it, the signal's power taken over its transmission
#   resampled     fldigi's recordings as sent, and through 8 and 48 kHz and back with sox's
#                 default dither, with a little noise (sox's whitenoise vol 0.003)
#   interference  tallowave's BPSK31 at +5 dB next to a steady carrier 0/20 dB stronger 15/30 Hz
#                 away, or a BPSK31 neighbour 20/30 dB stronger 40/50/60 Hz away
#   checklist     the last character with and without noise after it, "hello" at 62.5 and 125
#                 baud, two overs 2 s apart, silence before, +-1 LSB silence, a DC offset, a
#                 constant input, --band excluding the signal, noise 31-250 Hz wide, clean files
#   latency       three lines in each mode, fed through a FIFO by the quality run
#   determinism   "hello" with 2000 idle symbols after it, and a QPSK63 signal at -6 dB
#
# Usage: bench/decode-corpus.sh [--dir DIR] [--seed N] [--seeds N] [--step DB] [--no-fldigi]
#                               [--bin DIR]
#   --dir DIR    scratch folder (default $TALLOWAVE_CORPUS or /tmp/tallowave-decode-corpus);
#                its files/ and corpus.jsonl are made afresh, sources/ and fldigi-cache/ kept
#   --seed N     seed of the noise (default 1)
#   --seeds N    runs per sweep point and per interference case (default 2; 4 for the docs)
#   --step DB    SNR step of the sensitivity sweeps (default 2; 1 for the docs)
#   --no-fldigi  do not record with fldigi: use its recordings in tests/fixtures/fldigi
#   --bin DIR    where tallowave-encode is (default build/bin)
# Needs python3 with numpy (PYTHON to choose the interpreter) and sox. Takes a few seconds, and
# some 30 s more the first time, when fldigi records.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
python=${PYTHON:-python3}
if ! "$python" -c 'import numpy' 2>/dev/null; then
    python=/usr/bin/python3
fi
exec "$python" "$root/bench/decode_bench.py" corpus "$@"
