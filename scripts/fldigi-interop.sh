#!/usr/bin/env bash
# Interoperability with fldigi, both ways, in every mode of the family, through its headless
# harness (FLDIGI_DIR, default /work/shared/fldigi; run its setup.sh once). Each fldigi call
# takes about 20 s, so this stays out of the test suite; the calls run side by side.
#
#   tallowave-encode -> fldigi    each mode at a whole centre (1500 Hz) and a fractional one
#                                 (1234.6 Hz; fldigi is tuned to 1235 and its AFC follows)
#   fldigi -> tallowave           fldigi sends at 1234 Hz; decoded as recorded and moved up by
#                                 0.6 Hz, with tallowave-decode at a fixed centre and mode
#
# fldigi has no reverse QPSK; its QPSK31 is mirrored into it (every other sample negated, which
# mirrors the spectrum about 2756.25 Hz and turns every phase step the other way).
#
# Usage: bash scripts/fldigi-interop.sh [--record DIR]   (DIR: write the fixture recordings)
# Needs a build in build/ (BUILD_DIR to change it). Exit status 0 when every cell is exact.
set -euo pipefail
cd "$(dirname "$0")/.."
fldigi=${FLDIGI_DIR:-/work/shared/fldigi}
bin=${BUILD_DIR:-build}/bin
record=""
if [[ ${1:-} == --record ]]; then
    record=${2:?usage: $0 [--record DIR]}
    mkdir -p "$record"
fi
for program in tallowave-encode tallowave-decode tallowave-wav tallowave-channel; do
    [[ -x $bin/$program ]] || { echo "$0: $bin/$program is missing; build first" >&2; exit 1; }
done
[[ -x $fldigi/fldigi-rx.sh ]] || { echo "$0: no fldigi harness in $fldigi" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
alphabet=(--alphabet "$PWD/alphabet.txt")
export FLDIGI_QUIET=1
modes=(BPSK31 QPSK31 QPSK31R BPSK63 QPSK63 BPSK125 QPSK125)
outbound="tallowave to fldigi 73"
inbound="cq de fldigi 73"

# Every other sample negated: waveform text IN to OUT.
mirror() { awk '{ print (NR % 2 ? $1 : -$1) }' "$1" >"$2"; }
# The carrier a signal at $1 Hz has once mirrored.
mirrored() { awk -v f="$1" 'BEGIN { printf "%g", 5512.5 - f }'; }
# fldigi's modem for a mode: reverse QPSK is sent and received as mirrored QPSK.
modem() { echo "${1%R}"; }

# ---- tallowave-encode -> fldigi ------------------------------------------------------------
# tallowave-encode's default frame is the one fldigi reads (scripts/fldigi-encode-check.sh).
send_to_fldigi() {  # MODE CENTRE
    local mode=$1 centre=$2 name=$1-$2 tune=$2
    if [[ $mode == *R ]]; then
        "$bin/tallowave-encode" "${alphabet[@]}" -m "$mode" -c "$(mirrored "$centre")" \
            "$outbound" -o "$work/$name.txt" 2>/dev/null
        mirror "$work/$name.txt" "$work/$name-m.txt"
        "$bin/tallowave-wav" to-audio "$work/$name-m.txt" "$work/$name.wav" 2>/dev/null
    else
        "$bin/tallowave-encode" "${alphabet[@]}" -m "$mode" -c "$centre" "$outbound" \
            -o "$work/$name.wav" 2>/dev/null
    fi
    tune=$(printf '%.0f' "$centre")
    "$fldigi/fldigi-rx.sh" "$work/$name.wav" "$(modem "$mode")" "$tune" >"$work/$name.fldigi" \
        2>"$work/$name.fldigi-log" || true
}

# ---- fldigi -> tallowave -------------------------------------------------------------------
record_from_fldigi() {  # MODEM
    "$fldigi/fldigi-tx.sh" "$inbound" "$1" 1234 "$work/fl-$1.wav" 2>"$work/fl-$1.log" || true
}

# Decodes waveform text FILE as MODE at CENTRE into OUT with tallowave-decode, its centre and
# mode fixed. Prints how.
decode() {  # FILE MODE CENTRE OUT
    "$bin/tallowave-decode" "${alphabet[@]}" -c "$3" -m "$2" "$1" >"$4.lines" 2>/dev/null || true
    sed -E 's/^[0-9:]+ +[0-9.]+ Hz +[A-Z0-9]+ +//' "$4.lines" | tr -d '\n' >"$4"
    echo "decode at $3 Hz"
}

# "exact" when OUT is the text, allowing one character of the receiver's own before it and
# white space around it; otherwise what came.
verdict() {  # OUT TEXT
    local got
    got=$(sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' "$1" | tr -d '\r')
    if [[ $got == "$2" || (${#got} -eq $((${#2} + 1)) && $got == *"$2") ]]; then
        echo exact
    else
        printf '[%s]' "$(printf '%s' "$got" | tr -c '[:print:]' '?')"
    fi
}

pids=()
for mode in "${modes[@]}"; do
    for centre in 1500 1234.6; do
        send_to_fldigi "$mode" "$centre" &
        pids+=($!)
    done
done
for modem_name in BPSK31 QPSK31 BPSK63 QPSK63 BPSK125 QPSK125; do
    record_from_fldigi "$modem_name" &
    pids+=($!)
done
wait "${pids[@]}"

printf '%-9s %-8s %-28s %s\n' mode "sent at" "tallowave-encode -> fldigi" "fldigi -> tallowave"
failures=0
for mode in "${modes[@]}"; do
    source=$(modem "$mode")
    for shift in 0 0.6; do
        outbound_centre=$([[ $shift == 0 ]] && echo 1500 || echo 1234.6)
        out=$(verdict "$work/$mode-$outbound_centre.fldigi" "$outbound")

        in="(no recording)"
        if [[ -s $work/fl-$source.wav ]]; then
            name=$mode-in-$shift
            "$bin/tallowave-wav" from-audio "$work/fl-$source.wav" "$work/$name-raw.txt" 2>/dev/null
            "$bin/tallowave-channel" "$work/$name-raw.txt" "$work/$name.txt" --offset "$shift" \
                2>/dev/null
            centre=$(awk -v s="$shift" 'BEGIN { printf "%g", 1234 + s }')
            if [[ $mode == *R ]]; then
                mirror "$work/$name.txt" "$work/$name-m.txt"
                mv "$work/$name-m.txt" "$work/$name.txt"
                centre=$(mirrored "$centre")
            fi
            by=$(decode "$work/$name.txt" "$mode" "$centre" "$work/$name.out")
            in="$(verdict "$work/$name.out" "$inbound") ($by)"
            if [[ -n $record ]] && { [[ $shift == 0 ]] || [[ $mode == QPSK63 || $mode == BPSK125 ]]; }; then
                "$bin/tallowave-wav" to-audio "$work/$name.txt" "$record/$mode-$centre.flac" \
                    2>/dev/null
            fi
        fi
        [[ $out == exact ]] || failures=$((failures + 1))
        [[ $in == exact* ]] || failures=$((failures + 1))
        printf '%-9s %-8s %-28s %s\n' "$mode" "$outbound_centre" "$out" "$in"
    done
done
echo "$failures of $((4 * ${#modes[@]})) cells not exact"
((failures == 0))
