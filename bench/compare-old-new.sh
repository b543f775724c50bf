#!/usr/bin/env bash
# Compares the outputs of two builds byte for byte, to show that a change kept the behaviour.
#
#   tallowave -x   every mode (B, Q, QR) at several centres and phrases: the waveform file and
#                  the messages
#   tallowave -r   each of those waveforms, clean and with noise added at three SNRs, received
#                  in its own mode at its centre and 3 Hz off it, and in the other modes
#   encode         tallowave-encode in all nine modes at whole and fractional centres
#   decode         tallowave-decode (text and --json, 1 and 4 threads) on two generated bands
#                  and on the fldigi recordings of tests/fixtures/fldigi
#
# The noisy waveforms and the bands are made once, with the old build's tallowave-channel and
# tallowave-band and fixed seeds, and fed to both builds. Prints one line per difference and a
# summary; exit status 1 when anything differs.
#
# Usage: bench/compare-old-new.sh OLD_BUILD_DIR NEW_BUILD_DIR
#   each directory holds bin/tallowave, bin/tallowave-encode, bin/tallowave-decode ...
set -euo pipefail

if (($# != 2)); then
    echo "usage: $0 OLD_BUILD_DIR NEW_BUILD_DIR" >&2
    exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
old=$(realpath "$1")/bin
new=$(realpath "$2")/bin
for program in tallowave tallowave-encode tallowave-decode tallowave-channel tallowave-band; do
    for dir in "$old" "$new"; do
        [[ -x $dir/$program ]] || { echo "no $program in $dir" >&2; exit 1; }
    done
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/old" "$work/new" "$work/in"
cp "$root/alphabet.txt" "$work/old/"
cp "$root/alphabet.txt" "$work/new/"

compared=0
differing=0

# same NAME -- ARGS...: runs ARGS with the old and the new build's program (the first of ARGS)
# in their own directories; compares standard output, standard error, exit status and every
# file the run wrote there.
same() {
    local name=$1 program=$3
    shift 3
    local side
    for side in old new; do
        local dir=$work/$side bin=$old
        [[ $side == new ]] && bin=$new
        rm -f "$dir"/out.*
        (cd "$dir" && "$bin/$program" "$@" >"$dir/stdout" 2>"$dir/stderr"; echo $? >"$dir/status")
        # The programs name themselves by path in some messages: compare without the folder.
        sed -i "s|$bin/||g" "$dir/stderr" "$dir/stdout"
        { cat "$dir"/stdout "$dir"/stderr "$dir"/status "$dir"/out.* 2>/dev/null || true; } |
            sha256sum >"$dir/digest"
    done
    compared=$((compared + 1))
    if ! cmp -s "$work/old/digest" "$work/new/digest"; then
        differing=$((differing + 1))
        echo "DIFFERS: $name"
    fi
}

phrases=("This is a test." "hi" "The quick brown fox jumps over the lazy dog 0123456789 !?"
    $'Tabs\tand\nnew lines, \x7f and \xe9\xff bytes')
modes=(B Q QR)
centres=(17 500 1000 1234 2900 5496)

# Transmissions: the waveform files become the inputs of the receptions.
for m in "${modes[@]}"; do
    for c in "${centres[@]}"; do
        for p in "${!phrases[@]}"; do
            same "tallowave -x$m phrase $p -c $c" -- tallowave "-x$m" "${phrases[$p]}" \
                -f out.txt -c "$c"
            cp "$work/new/out.txt" "$work/in/$m-$c-$p.txt"
        done
    done
done
same "tallowave default transmission" -- tallowave -x -f out.txt
same "tallowave usage" -- tallowave

# Noisy copies of one phrase per mode and centre.
for m in "${modes[@]}"; do
    for c in 500 1000 2900; do
        for snr in 10 0 -8; do
            "$old/tallowave-channel" --snr "$snr" --seed 5 "$work/in/$m-$c-2.txt" \
                "$work/in/$m-$c-2-snr$snr.txt" 2>/dev/null
        done
    done
done

for file in "$work"/in/*.txt; do
    base=$(basename "$file" .txt)
    m=${base%%-*}
    rest=${base#*-}
    c=${rest%%-*}
    same "tallowave -r$m $base" -- tallowave "-r$m" -f "$file" -c "$c"
    if [[ $base == *-2* || $base == *-0 ]]; then
        same "tallowave -r$m $base at $c+3 Hz" -- tallowave "-r$m" -f "$file" -c "$((c + 3))"
        for other in "${modes[@]}"; do
            [[ $other == "$m" ]] && continue
            same "tallowave -r$other $base" -- tallowave "-r$other" -f "$file" -c "$c"
        done
    fi
done

for mode in BPSK31 BPSK63 BPSK125 QPSK31 QPSK63 QPSK125 QPSK31R QPSK63R QPSK125R; do
    for c in 1000 1234.6 3000.25; do
        same "tallowave-encode -m $mode -c $c" -- tallowave-encode -m "$mode" -c "$c" \
            -o out.txt "${phrases[2]}"
    done
done
same "tallowave-encode wav" -- tallowave-encode -m QPSK63 -c 1500.5 --rate 8000 -o out.wav \
    "${phrases[0]}"

"$old/tallowave-band" generate "$work/in/band31.txt" --minutes 1 --signals 6 --seed 3 \
    --modes BPSK31,QPSK31,QPSK31R --alphabet "$root/alphabet.txt" >/dev/null 2>&1
"$old/tallowave-band" generate "$work/in/mixed.txt" --minutes 1 --signals 8 --seed 7 \
    --lowest-snr -3 --alphabet "$root/alphabet.txt" >/dev/null 2>&1
bands=("$work/in/band31.txt" "$work/in/mixed.txt" "$root"/tests/fixtures/fldigi/*.flac)
for band in "${bands[@]}"; do
    name=$(basename "$band")
    for threads in 1 4; do
        same "tallowave-decode $name -t $threads" -- tallowave-decode -t "$threads" -v "$band"
        same "tallowave-decode --json $name -t $threads" -- tallowave-decode --json \
            -t "$threads" "$band"
    done
done
same "tallowave-decode -c 1234 -m QPSK63" -- tallowave-decode -c 1234 -m QPSK63 \
    "$root/tests/fixtures/fldigi/QPSK63-1234.flac"

echo "$compared runs compared, $differing differ"
((differing == 0))
