#!/usr/bin/env bash
# The band decoder's acceptance run on generated bands.
#
#   band     a ten-minute band of 20 signals at 31.25 baud (300-3000 Hz, 60 Hz apart or more,
#            random BPSK/QPSK/reverse QPSK, fractional frequencies, drifts up to 1 Hz/min, SNR
#            -8 to +20 dB), decoded with --json and scored against its ground truth: the
#            per-signal table
#   mixed    a ten-minute band of 20 signals of every mode at 31.25, 62.5 and 125 baud, spaced
#            by their widths (60 Hz for two at 31.25 baud, 240 Hz for two at 125), SNR -3 to
#            +20 dB: the per-signal table, and its peak resident memory
#   speed    both bands decoded on 1, 4, 8 and 15 threads: median wall time and median processor
#            time (user + system) of N runs, with the load average before and after
#   noise    ten minutes of noise alone: the number of characters printed (should be 0)
#   hour     (with --hour) a one-hour band of 120 signals of up to 6 minutes each (about 8 on
#            the air at a time): wall time, peak resident memory and the score summary
#
# Usage: bench/band.sh [--seed N] [--mixed-seed N] [--runs N] [--bin DIR] [--hour]
#   --seed N   seed of the generated 31.25-baud bands (default 1)
#   --mixed-seed N  seed of the band of every rate (default 7: it draws all nine modes)
#   --runs N   timed runs per thread count (default 5)
#   --bin DIR  where tallowave-decode and tallowave-band are (default: found under build/)
#   --hour     also the one-hour band (slow to generate: about 15 s, 240 MB of text)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seed=1
mixed_seed=7
runs=5
bin=
hour=0
while (($# > 0)); do
    case $1 in
        --seed) seed=$2; shift 2 ;;
        --mixed-seed) mixed_seed=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --bin) bin=$2; shift 2 ;;
        --hour) hour=1; shift ;;
        *) echo "usage: $0 [--seed N] [--mixed-seed N] [--runs N] [--bin DIR] [--hour]" >&2
           exit 2 ;;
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

# "wall cpu": the medians of the wall times and of the processor times (user + system), in
# seconds, of `runs` runs of the command.
median_seconds() {
    : >"$work/times"
    for ((run = 0; run < runs; run++)); do
        /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null
        awk '{ print $1, $2 + $3 }' "$work/time" >>"$work/times"
    done
    local middle
    middle=$(((runs + 1) / 2))
    echo "$(cut -d ' ' -f 1 "$work/times" | sort -n | sed -n "${middle}p")" \
        "$(cut -d ' ' -f 2 "$work/times" | sort -n | sed -n "${middle}p")"
}

echo "## Ten-minute band at 31.25 baud, seed $seed"
"$band" generate "$work/band.txt" --seed "$seed" --modes BPSK31,QPSK31,QPSK31R \
    --alphabet "$alphabet"
"$decode" --alphabet "$alphabet" --json "$work/band.txt" >"$work/band.jsonl"
"$band" score "$work/band.txt.truth.jsonl" "$work/band.jsonl"

echo
echo "## Ten-minute band of every mode and rate, seed $mixed_seed"
"$band" generate "$work/mixed.txt" --seed "$mixed_seed" --lowest-snr -3 --alphabet "$alphabet"
/usr/bin/time -f "peak resident memory %M kB" -o "$work/mixed.time" \
    "$decode" --alphabet "$alphabet" --json "$work/mixed.txt" >"$work/mixed.jsonl"
"$band" score "$work/mixed.txt.truth.jsonl" "$work/mixed.jsonl"
cat "$work/mixed.time"

echo
echo "## Speed (median of $runs runs, $(nproc) cores, load average $(cut -d ' ' -f 1-3 /proc/loadavg))"
echo
echo "| threads | 31.25 baud: wall / CPU s | x real time | every rate: wall / CPU s | x real time |"
echo "|---|---|---|---|---|"
for threads in 1 4 8 15; do
    row="| $threads |"
    for name in band mixed; do
        read -r wall cpu < <(median_seconds "$decode" --alphabet "$alphabet" --json \
            -t "$threads" "$work/$name.txt")
        row+=" $wall / $cpu | $(awk -v s="$wall" 'BEGIN { printf "%.0f", 600 / s }') |"
    done
    echo "$row"
done
echo
echo "load average afterwards: $(cut -d ' ' -f 1-3 /proc/loadavg)"

echo
echo "## Ten minutes of noise"
"$band" generate "$work/noise.txt" --signals 0 --seed "$seed" --alphabet "$alphabet"
"$decode" --alphabet "$alphabet" "$work/noise.txt" >"$work/noise.out" 2>"$work/noise.err"
echo "characters printed: $(wc -c <"$work/noise.out"); standard error: $(cat "$work/noise.err")"

if ((hour)); then
    echo
    echo "## One-hour band of 120 signals"
    "$band" generate "$work/hour.txt" --minutes 60 --signals 120 --longest 360 --seed "$seed" \
        --modes BPSK31,QPSK31,QPSK31R --alphabet "$alphabet"
    /usr/bin/time -f "%e s, peak resident memory %M kB" -o "$work/hour.time" \
        "$decode" --alphabet "$alphabet" --json "$work/hour.txt" >"$work/hour.jsonl"
    cat "$work/hour.time"
    "$band" score "$work/hour.txt.truth.jsonl" "$work/hour.jsonl" | tail -n 2
fi
