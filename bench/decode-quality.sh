#!/usr/bin/env bash
# Scores tallowave-decode (and fldigi) on the corpus of bench/decode-corpus.sh and prints
# Markdown tables; every receiver gets the same files.
#
#   a  sensitivity: the SNR at 10 % and 1 % CER per mode and source, for blind
#      (tallowave-decode FILE), told (tallowave-decode -c CENTRE -m MODE FILE) and fldigi
#      (fldigi-rx.sh, squelch off, AFC on), interpolated in log CER over the mean CER of the
#      runs at each SNR; how often blind names a wrong mode or rate at SNRs from told's 10 %
#      point up; the CER of every point
#   r  fldigi's recordings through 8 and 48 kHz with dither: CER, wrong modes, phantom lines
#   b  interference: the CER of a weak BPSK31 signal next to a strong carrier or neighbour
#   c  lost and invented text: the checklist as pass/fail rows, with what blind printed
#   d  determinism: md5 sums of 8 runs on 15 and on 1 thread, and of raw PCM fed through a
#      pipe in random pieces at random delays
#   e  latency: the files fed as raw PCM through a FIFO at real time (--speed to scale it),
#      each output record timestamped: first character after the carrier starts, last
#      character (the first record, partial or final, holding the final text in full) and
#      the final record after the carrier ends, and the most a final record came out after
#      its line's end
#   f  fading: the SNR at 10 % CER per mode over white noise (the files of a) and over good,
#      moderate and poor fading, blind / told / fldigi; per channel the transmissions lost to
#      a wrong decision (blind CER > 50 % while told's < 10 %) and blind's wrong modes; the CER
#      of every point; BPSK31 under 20 dB of QSB at +6 dB
#   g  crowded bands: signals blind and told decode at <= 2 % CER, blind's wrong modes,
#      phantom lines (more than 15 Hz from every signal, or outside its time) and their
#      characters, signals of +15 dB and more that blind misses; every signal's CER
#
# CER: the edit distance between the sent text and the closest stretch of what was received,
# over the sent text's length (text invented around it is the checklist's business). A line
# of blind's counts for the signal when it is within 15 Hz of the signal's centre. Each
# tallowave-decode of a, r, b and c runs on one thread, six at a time.
#
# Usage: bench/decode-quality.sh [--dir DIR] [--no-fldigi] [--fldigi-runs N] [--jobs N]
#                                [--fldigi-sources LIST] [--sections arbcdefg] [--speed X]
#                                [--bin DIR]
#   --dir DIR         the corpus (default $TALLOWAVE_CORPUS or /tmp/tallowave-decode-corpus);
#                     made with bench/decode-corpus.sh's defaults when it holds none
#   --no-fldigi       tallowave-decode only
#   --fldigi-runs N   fldigi gets the first N runs of each point (default 1: each call takes
#                     the file's length + 12 s); its texts are cached in DIR/fldigi-cache by the
#                     hash of the file, so a second run takes seconds
#   --fldigi-sources LIST  the sources fldigi receives (default fldigi,tallowave)
#   --jobs N          parallel receivers, at most 6 (default 6)
#   --sections LIST   the sections to run, in order (default arbcdefg)
#   --speed X         the FIFO's speed against real time (default 1)
#   --bin DIR         where tallowave-encode and tallowave-decode are (default build/bin)
# Time on a 15-core machine with the default corpus: without fldigi (or with its texts cached)
# about 2 minutes, d and e taking 75 s of it; with fldigi the first time 11 minutes and some 17
# more for f's 182 fldigi texts (about 10 a minute). The finer corpus of the docs (--seeds 4 --step 1) with
# --fldigi-runs 2: 24 minutes for a-e.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
python=${PYTHON:-python3}
if ! "$python" -c 'import numpy' 2>/dev/null; then
    python=/usr/bin/python3
fi
dir=${TALLOWAVE_CORPUS:-/tmp/tallowave-decode-corpus}
corpus_args=()
for ((i = 1; i <= $#; i++)); do
    case ${!i} in
        --dir) next=$((i + 1)); dir=${!next} ;;
        --bin) next=$((i + 1)); corpus_args+=(--bin "${!next}") ;;
    esac
done
if [[ ! -f $dir/corpus.jsonl ]]; then
    "$root/bench/decode-corpus.sh" --dir "$dir" "${corpus_args[@]}"
fi
exec "$python" "$root/bench/decode_bench.py" quality "$@"
