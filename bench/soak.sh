#!/usr/bin/env bash
# Soak run: transmits and receives a one-hour waveform in each mode with the real executable,
# checks that the decoded text is the extra leading character and then exactly the phrase, and
# records the wall time and peak resident memory of both runs.
#
# Usage: bench/soak.sh [--exe PATH] [--minutes N]
#   --exe PATH   the tallowave executable (default build/bin/tallowave, or $TALLOWAVE_EXE)
#   --minutes N  length of the waveforms (default 60)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
exe=${TALLOWAVE_EXE:-$root/build/bin/tallowave}
minutes=60
while (($# > 0)); do
    case $1 in
        --exe) exe=$2; shift 2 ;;
        --minutes) minutes=$2; shift 2 ;;
        *) echo "usage: $0 [--exe PATH] [--minutes N]" >&2; exit 2 ;;
    esac
done
exe=$(realpath "$exe")
[[ -x $exe ]] || { echo "no executable at $exe (build first, or pass --exe)" >&2; exit 1; }
command -v /usr/bin/time >/dev/null || { echo "/usr/bin/time is required" >&2; exit 1; }

readonly sample_rate=11025
target=$((minutes * 60 * sample_rate))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/alphabet.txt" "$work/"
cd "$work"
source "$root/bench/waveforms.sh"

# timed COMMAND...: runs it with its output in out.txt; prints "seconds peak-KiB".
timed() {
    /usr/bin/time -f '%e %M' -o time.txt "$@" >out.txt
    cat time.txt
}

# The reception's text between the summary lines and the closing line.
decoded_text() {
    local summary_lines=3
    tail -n +$((summary_lines + 1)) out.txt | head -c -"$(printf '\nReception complete\n' | wc -c)"
}

echo "tallowave soak run: $exe, $minutes-minute waveforms, $(uname -srm)"
echo
echo "| Mode | Samples | Transmission s | Transmission peak RSS | Reception s | Reception peak RSS | Text |"
echo "|---|---:|---:|---:|---:|---:|---|"
failed=0
for mode in B Q QR; do
    make_waveform "$mode" "$target"
    lines=$(wc -l <wave.txt)
    rm -f wave.txt
    read -r tx_s tx_kib < <(timed "$exe" "-x$mode" "$phrase" -f wave.txt -c 1000)
    read -r rx_s rx_kib < <(timed "$exe" "-r$mode" -f wave.txt -c 1000)
    # One extra leading character, then the phrase, whole.
    if [[ $(decoded_text | tail -c +2) == "$phrase" ]]; then
        verdict="exact"
    else
        verdict="DIFFERS"
        failed=1
    fi
    echo "| $mode | $lines | $tx_s | $(mib "$tx_kib") | $rx_s | $(mib "$rx_kib") | $verdict |"
done
exit $failed
