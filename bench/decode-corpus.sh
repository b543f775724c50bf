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
#   fading        each source through tallowave-channel --fading good/moderate/poor (a seed of
#                 its own per file) at five SNRs 5 dB apart, from 8 dB above the white-noise
#                 sweep's start; 2 sources x 6 modes x 5 SNRs x --fading-runs files per channel
#   qsb           BPSK31 of each source under --qsb 20:10 at +6 dB
#   crowded       two 90 s bands of 37 of fldigi's 66 s overs at 31.25 baud (BPSK31, QPSK31 and
#                 its mirror image, QPSK31R; recorded once per folder) 45-70 Hz apart from 350 Hz,
#                 moved there through the analytic signal, at -3 to +25 dB, each starting at a
#                 random time: once clean, once with every signal through its own --fading good
#
# Usage: bench/decode-corpus.sh [--dir DIR] [--seed N] [--seeds N] [--step DB] [--no-fldigi]
#                               [--fading-runs N] [--no-fading] [--bin DIR]
#                               [--sweep MODE:LOW:HIGH ... [--sources LIST]]
#   --dir DIR    scratch folder (default $TALLOWAVE_CORPUS or /tmp/tallowave-decode-corpus);
#                its files/ and corpus.jsonl are made afresh, sources/ and fldigi-cache/ kept
#   --seed N     seed of the noise (default 1)
#   --seeds N    runs per sweep point and per interference case (default 2; 4 for the docs)
#   --step DB    SNR step of the sensitivity sweeps (default 2; 1 for the docs)
#   --no-fldigi  do not record with fldigi: use its recordings in tests/fixtures/fldigi
#   --fading-runs N  transmissions per fading point (default 1: 60 per channel; 3 gives the
#                180 per channel of the docs)
#   --no-fading  no fading, QSB or crowded files
#   --bin DIR    where tallowave-encode and tallowave-channel are (default build/bin)
#   --sweep MODE:LOW:HIGH  only sensitivity files: of MODE from LOW to HIGH dB, for a finer
#                sweep near a threshold (repeat it for more modes); the names and noise are those
#                of the full corpus, so its SNRs there give the same files
#   --sources LIST  the sources of the --sweep files (default fldigi,tallowave)
# Needs python3 with numpy (PYTHON to choose the interpreter) and sox. Takes about a minute
# (the fading files), 3 with --fading-runs 3, and some 90 s more the first time, when fldigi
# records.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
python=${PYTHON:-python3}
if ! "$python" -c 'import numpy' 2>/dev/null; then
    python=/usr/bin/python3
fi
exec "$python" "$root/bench/decode_bench.py" corpus "$@"
