#!/usr/bin/env bash
# Whole-program throughput and memory of tallowave on ten-minute waveforms, one per mode.
#
# For each mode it transmits a phrase long enough for ten minutes of audio (at least 6,615,000
# samples), then times over several runs, quoting the median:
#   transmission  tallowave -x... writing the waveform file
#   reception     tallowave -r... reading it back
#   wc -l FILE    floor for reception: scanning the same bytes
#   cp FILE NEW   floor for transmission: writing the same bytes
# All files live in one temporary directory; outputs and copies are removed before every run.
# Peak resident memory of one transmission and one reception comes from /usr/bin/time -v.
#
# Usage: bench/throughput.sh [--runs N] [--exe PATH] [--hour]
#   --runs N    timed runs per command (default 5), after one warm-up run
#   --exe PATH  the tallowave executable (default build/bin/tallowave, or $TALLOWAVE_EXE)
#   --hour      also measure peak memory on a one-hour waveform per mode (slow)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
exe=${TALLOWAVE_EXE:-$root/build/bin/tallowave}
runs=5
hour=0
while (($# > 0)); do
    case $1 in
        --runs) runs=$2; shift 2 ;;
        --exe) exe=$2; shift 2 ;;
        --hour) hour=1; shift ;;
        *) echo "usage: $0 [--runs N] [--exe PATH] [--hour]" >&2; exit 2 ;;
    esac
done
exe=$(realpath "$exe")
[[ -x $exe ]] || { echo "no executable at $exe (build first, or pass --exe)" >&2; exit 1; }
for tool in hyperfine jq /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "$tool is required" >&2; exit 1; }
done

readonly sample_rate=11025
readonly ten_minutes=$((600 * sample_rate))  # 6,615,000 samples
readonly one_hour=$((3600 * sample_rate))    # 39,690,000 samples

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/alphabet.txt" "$work/"
cd "$work"

source "$root/bench/waveforms.sh"

# median_seconds [PREPARE] -- COMMAND: median wall time of COMMAND over $runs runs.
median_seconds() {
    local prepare=()
    if [[ $1 != -- ]]; then
        prepare=(--prepare "$1")
        shift
    fi
    shift
    # Warnings about outliers go to hyperfine.log; it is shown only if hyperfine fails.
    if ! hyperfine -N --style none --warmup 1 --runs "$runs" "${prepare[@]}" \
        --export-json timing.json "$1" >/dev/null 2>hyperfine.log; then
        cat hyperfine.log >&2
        exit 1
    fi
    jq '.results[0].median' timing.json
}

# The decoded text must contain the phrase, or the timings mean nothing.
check_reception() {
    local mode=$1 file=$2 expected=$3
    if ! "$exe" "-r$mode" -f "$file" -c 1000 | grep -qF "${expected:0:200}"; then
        echo "reception in mode $mode did not return the transmitted text" >&2
        exit 1
    fi
}


echo "tallowave throughput: $exe, median of $runs runs, $(nproc) CPUs, $(uname -srm)"

for mode in B Q QR; do
    make_waveform "$mode" "$ten_minutes"
    check_reception "$mode" wave.txt "$phrase"
    lines=$(wc -l <wave.txt)
    bytes=$(stat -c %s wave.txt)

    tx=$(median_seconds "rm -f out.txt" -- "$exe -x$mode '$phrase' -f out.txt -c 1000")
    cp_floor=$(median_seconds "rm -f copy.txt" -- "cp wave.txt copy.txt")
    rx=$(median_seconds -- "$exe -r$mode -f wave.txt -c 1000")
    wc_floor=$(median_seconds -- "wc -l wave.txt")
    rm -f out.txt copy.txt
    tx_kib=$(peak_kib "$exe" "-x$mode" "$phrase" -f out.txt -c 1000)
    rm -f out.txt
    rx_kib=$(peak_kib "$exe" "-r$mode" -f wave.txt -c 1000)

    echo
    echo "### Mode $mode: $lines samples ($(awk -v n="$lines" -v r=$sample_rate \
        'BEGIN { printf "%.1f", n / r / 60 }') min of audio), $bytes bytes, ${#phrase} characters"
    echo
    awk -v n="$lines" -v r=$sample_rate -v tx="$tx" -v rx="$rx" -v cpf="$cp_floor" \
        -v wcf="$wc_floor" -v txm="$(mib "$tx_kib")" -v rxm="$(mib "$rx_kib")" '
    function verdict(ratio, limit) {
        return sprintf("<= %d %s", limit, ratio <= limit ? "met" : "missed")
    }
    BEGIN {
        print "| Run | Median s | M samples/s | Real-time factor | Floor | Floor median s | Ratio | Target | Peak RSS (< 4 MiB) |"
        print "|---|---:|---:|---:|---|---:|---:|---|---:|"
        printf "| reception | %.3f | %.2f | %.0f | wc -l | %.3f | %.1f | %s | %s |\n", \
            rx, n / rx / 1e6, n / r / rx, wcf, rx / wcf, verdict(rx / wcf, 10), rxm
        printf "| transmission | %.3f | %.2f | %.0f | cp | %.3f | %.1f | %s | %s |\n", \
            tx, n / tx / 1e6, n / r / tx, cpf, tx / cpf, verdict(tx / cpf, 4), txm
    }'
done

if ((hour)); then
    echo
    echo "### One-hour waveforms: peak resident memory"
    echo
    echo "| Mode | Samples | Transmission peak RSS (< 4 MiB) | Reception peak RSS (< 4 MiB) |"
    echo "|---|---:|---:|---:|"
    for mode in B Q QR; do
        make_waveform "$mode" "$one_hour"
        lines=$(wc -l <wave.txt)
        rm -f out.txt
        tx_kib=$(peak_kib "$exe" "-x$mode" "$phrase" -f out.txt -c 1000)
        rm -f out.txt
        rx_kib=$(peak_kib "$exe" "-r$mode" -f wave.txt -c 1000)
        echo "| $mode | $lines | $(mib "$tx_kib") | $(mib "$rx_kib") |"
    done
fi
