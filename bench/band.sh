#!/usr/bin/env bash
# The band decoder's acceptance run on generated bands.
#
#   band     a ten-minute band of 20 signals (300-3000 Hz, 60 Hz apart or more, random modes,
#            fractional frequencies, drifts up to 1 Hz/min, SNR -8 to +20 dB), decoded with
#            --json and scored against its ground truth: the per-signal table
#   speed    the same band decoded on 1, 2, 4 and 8 threads: median wall time of N runs
#   noise    ten minutes of noise alone: the number of characters printed (should be 0)
#   hour     (with --hour) a one-hour band of 120 signals of up to 6 minutes each (about 8 on
#            the air at a time): wall time, peak resident memory and the score summary
#
# Usage: bench/band.sh [--seed N] [--runs N] [--bin DIR] [--hour]
#   --seed N   seed of the generated band (default 1)
#   --runs N   timed runs per thread count (default 5)
#   --bin DIR  where tallowave-decode and tallowave-band are (default: found under build/)
#   --hour     also the one-hour band (slow to generate: about 15 s, 240 MB of text)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seed=1
runs=5
bin=
hour=0
while (($# > 0)); do
    case $1 in
        --seed) seed=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --bin) bin=$2; shift 2 ;;
        --hour) hour=1; shift ;;
        *) echo "usage: $0 [--seed N] [--runs N] [--bin DIR] [--hour]" >&2; exit 2 ;;
    esac
done
if [[ -z $bin ]]; then
    bin=$(dirname "$(find "$root/build" -name tallowave-decode -type f -perm -u+x | head -n 1)")
fi
decode=$bin/tallowave-decode
band=$bin/tallowave-band
[[ -x $decode && -x $band ]] || { echo "no tallowave-decode in $bin (build first)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is required" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
alphabet=$root/alphabet.txt

# Median of the wall times, in seconds, of `runs` runs of the command.
median_seconds() {
    for ((run = 0; run < runs; run++)); do
        /usr/bin/time -f %e -o "$work/time" "$@" >/dev/null
        cat "$work/time"
    done | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

echo "## Ten-minute band, seed $seed"
"$band" generate "$work/band.txt" --seed "$seed" --alphabet "$alphabet"
"$decode" --alphabet "$alphabet" --json "$work/band.txt" >"$work/band.jsonl"
"$band" score "$work/band.txt.truth.jsonl" "$work/band.jsonl"

echo
echo "## Speed (median of $runs runs, $(nproc) cores)"
echo
echo "| threads | wall time s | x real time |"
echo "|---|---|---|"
for threads in 1 2 4 8; do
    seconds=$(median_seconds "$decode" --alphabet "$alphabet" --json -t "$threads" "$work/band.txt")
    echo "| $threads | $seconds | $(awk -v s="$seconds" 'BEGIN { printf "%.0f", 600 / s }') |"
done

echo
echo "## Ten minutes of noise"
"$band" generate "$work/noise.txt" --signals 0 --seed "$seed" --alphabet "$alphabet"
"$decode" --alphabet "$alphabet" "$work/noise.txt" >"$work/noise.out" 2>"$work/noise.err"
echo "characters printed: $(wc -c <"$work/noise.out"); standard error: $(cat "$work/noise.err")"

if ((hour)); then
    echo
    echo "## One-hour band of 120 signals"
    "$band" generate "$work/hour.txt" --minutes 60 --signals 120 --longest 360 --seed "$seed" \
        --alphabet "$alphabet"
    /usr/bin/time -f "%e s, peak resident memory %M kB" -o "$work/hour.time" \
        "$decode" --alphabet "$alphabet" --json "$work/hour.txt" >"$work/hour.jsonl"
    cat "$work/hour.time"
    "$band" score "$work/hour.txt.truth.jsonl" "$work/hour.jsonl" | tail -n 2
fi
