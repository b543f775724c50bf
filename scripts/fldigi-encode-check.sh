#!/usr/bin/env bash
# Does fldigi read tallowave-encode's frame exactly? Encodes one text in each of the six modes
# fldigi has, at a whole (1500 Hz) and a fractional centre (1234.5 Hz, fldigi tuned to 1235),
# with tallowave-encode's defaults and any options given, and plays each into fldigi through its
# headless harness (FLDIGI_DIR, default /work/shared/fldigi; run its setup.sh once). Each fldigi
# call takes about 20 s, so this stays out of the test suite; the calls run side by side.
#
# Usage: bash scripts/fldigi-encode-check.sh [TALLOWAVE-ENCODE-OPTIONS...]
#   e.g. bash scripts/fldigi-encode-check.sh --frame short
# Needs a build in build/ (BUILD_DIR to change it). Exit status 0 when every cell is exact.
set -euo pipefail
cd "$(dirname "$0")/.."
fldigi=${FLDIGI_DIR:-/work/shared/fldigi}
encode=${BUILD_DIR:-build}/bin/tallowave-encode
[[ -x $encode ]] || { echo "$0: $encode is missing; build first" >&2; exit 1; }
[[ -x $fldigi/fldigi-rx.sh ]] || { echo "$0: no fldigi harness in $fldigi" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export FLDIGI_QUIET=1
modes=(BPSK31 QPSK31 BPSK63 QPSK63 BPSK125 QPSK125)
centres=(1500 1234.5)
text="cq cq de tallowave pse k 73"

send() {  # MODE CENTRE
    local name=$1-$2
    "$encode" --alphabet "$PWD/alphabet.txt" -m "$1" -c "$2" "${options[@]}" "$text" \
        -o "$work/$name.wav" 2>"$work/$name.log"
    "$fldigi/fldigi-rx.sh" "$work/$name.wav" "$1" "$(printf '%.0f' "$2")" >"$work/$name.out" \
        2>/dev/null || true
}

# "exact" when fldigi printed the text, white space around it allowed; otherwise what came.
verdict() {  # OUT
    local got
    got=$(tr -d '\r' <"$1" | sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//')
    if [[ $got == "$text" ]]; then
        echo exact
    else
        printf '[%s]' "$(printf '%s' "$got" | tr -c '[:print:]' '?')"
    fi
}

options=("$@")
pids=()
for mode in "${modes[@]}"; do
    for centre in "${centres[@]}"; do
        send "$mode" "$centre" &
        pids+=($!)
    done
done
wait "${pids[@]}"

echo "tallowave-encode ${options[*]:-(defaults)} -> fldigi: \"$text\""
printf '%-8s %-8s %-10s %s\n' mode centre seconds fldigi
failures=0
for mode in "${modes[@]}"; do
    for centre in "${centres[@]}"; do
        name=$mode-$centre
        seconds=$(sed -nE 's/.* ([0-9]+) samples.*/\1/p' "$work/$name.log" |
            awk '{ printf "%.2f", $1 / 11025 }')
        result=$(verdict "$work/$name.out")
        [[ $result == exact ]] || failures=$((failures + 1))
        printf '%-8s %-8s %-10s %s\n' "$mode" "$centre" "$seconds" "$result"
    done
done
echo "$failures of $((${#modes[@]} * ${#centres[@]})) cells not exact"
((failures == 0))
