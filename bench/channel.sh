#!/usr/bin/env bash
# tallowave-channel against theory, with the figures of docs/channel.md:
#
#   fading   ten minutes of a 1050 Hz carrier through each preset: mean power, a
#            Kolmogorov-Smirnov test of the envelope against Rayleigh, the Doppler spread
#            measured as twice the RMS width of the gain's spectrum
#   notches  tones every 5 Hz through each two-path preset with its paths frozen (--spread
#            0.01): the spacing of the notches against 1 / delay
#   others   QSB depth and period, the transmitter clock error, carrier levels and clicks,
#            measured back
#   ber      the BPSK31 chain under flat fading (0.1 Hz) at Eb/N0 5 to 22.5 dB, 3000 s of
#            signal each, against 1 / (2 (1 + Eb/N0))
#   cost     seconds per sample of the program on the ten-minute carrier, and of the fading
#            alone (tallowave_bench)
#   pictures envelopes and Doppler spectra (matplotlib), a tallowave-scope waterfall per preset
#   cer      (with --cer) tallowave-sweep of the six modes at 31.25 to 125 baud, 30 phrases per
#            point, in noise alone and over good, moderate and poor: the SNR of 10 % CER, and
#            the sweep's plots and CSV files (about three minutes on six threads)
#
# Usage: bench/channel.sh [--bin DIR] [--docs DIR] [--seed N] [--jobs N] [--cer]
#   --bin DIR   where the programs are (default build/bin)
#   --docs DIR  where the pictures go (default docs)
#   --seed N    seed of every random impairment (default 1)
#   --jobs N    bit-error runs at a time (default 4)
# Needs /usr/bin/python3 with numpy, scipy and matplotlib.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build/bin
docs=$root/docs
seed=1
jobs=4
cer=0
while (($# > 0)); do
    case $1 in
        --bin) bin=$2; shift 2 ;;
        --docs) docs=$2; shift 2 ;;
        --seed) seed=$2; shift 2 ;;
        --jobs) jobs=$2; shift 2 ;;
        --cer) cer=1; shift ;;
        *) echo "usage: $0 [--bin DIR] [--docs DIR] [--seed N] [--jobs N] [--cer]" >&2; exit 2 ;;
    esac
done
channel=$bin/tallowave-channel
theory="/usr/bin/python3 $root/bench/channel_theory.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

amplitude=8000
tone() {  # tone FREQUENCY AMPLITUDE SECONDS > file
    awk -v f="$1" -v a="$2" -v s="$3" 'BEGIN { n = int(s * 11025)
        for (i = 0; i < n; i++) printf "%d\n", a * cos(2 * 3.141592653589793 * f * i / 11025) }'
}
tone 1050 $amplitude 600 > carrier.txt

echo "## Fading: a carrier through each preset"
echo
echo "| preset | length | mean power | envelope values | KS distance | p | spread measured | off by |"
echo "|---|---|---|---|---|---|---|---|"
presets="good moderate poor flutter flat"
for p in $presets; do
    start=$(date +%s.%N)
    "$channel" carrier.txt "faded-$p.txt" --fading "$p" --seed "$seed" 2>/dev/null
    end=$(date +%s.%N)
    echo "$p $(echo "($end - $start) / 6615000 * 1000000000" | bc -l)" >> cost.txt
    $theory fading "$p" "faded-$p.txt" $amplitude
done
echo

echo "## Notches of two paths, frozen"
echo
echo "| preset | delay | 1 / delay | notch spacing | off by | notches | depth |"
echo "|---|---|---|---|---|---|---|"
/usr/bin/python3 - <<'PYTHON'
import numpy as np
rng = np.random.default_rng(1)
n = np.arange(3 * 2205)
x = sum(np.cos(2 * np.pi * k * (n % 2205) / 2205 + rng.uniform(0, 2 * np.pi))
        for k in range(20, 1082))
np.savetxt("tones.txt", np.round(x / np.abs(x).max() * 20000).astype(int), fmt="%d")
PYTHON
for p in good:0.5 moderate:1 poor:2 flutter:0.5; do
    "$channel" tones.txt "tones-${p%%:*}.txt" --fading "${p%%:*}" --spread 0.01 --seed "$seed" \
        2>/dev/null
    $theory notches "${p%%:*}" tones.txt "tones-${p%%:*}.txt" "${p##*:}"
done
echo

echo "## The other impairments, measured back"
echo
echo "| what | asked | measured | off by |"
echo "|---|---|---|---|"
tone 1050 8000 20 > short.txt
"$channel" short.txt qsb.txt --qsb 15:4 2>/dev/null
$theory qsb qsb.txt 15 4
tone 2000 8000 60 > clock-in.txt
"$channel" clock-in.txt clock.txt --clock 500 2>/dev/null
$theory clock clock-in.txt clock.txt 500 2000
tone 1000 2000 20 > quiet.txt
"$channel" quiet.txt carriers.txt --carrier 1500:-10 --carrier 2400:6 2>/dev/null
$theory carrier quiet.txt carriers.txt 1500 -10
$theory carrier quiet.txt carriers.txt 2400 6
tone 1000 100 600 > faint.txt
"$channel" faint.txt clicks.txt --clicks 10:30 --seed "$seed" 2>/dev/null
$theory clicks faint.txt clicks.txt 10 30
echo

echo "## Bit errors of BPSK31 under flat fading"
echo
for e in 50 75 100 125 150 175 200 225; do
    echo "$e"
done | xargs -P "$jobs" -I{} sh -c "'$bin/tallowave_bench' --benchmark_filter='BM_FlatFadingBitErrors/{}/' \
    --benchmark_format=json > ber-{}.json 2>/dev/null"
$theory ber "$docs/channel-ber.png" ber-*.json
echo

echo "## Cost"
echo
echo "| preset | program, ns per sample (text in and out included) |"
echo "|---|---|"
while read -r p ns; do printf "| %s | %.0f |\n" "$p" "$ns"; done < cost.txt
start=$(date +%s.%N)
"$channel" carrier.txt plain.txt 2>/dev/null
end=$(date +%s.%N)
printf "| none (text in and out only) | %.0f |\n" "$(echo "($end - $start) / 6615000 * 1000000000" | bc -l)"
echo
"$bin/tallowave_bench" --benchmark_filter=BM_WattersonFading --benchmark_min_time=1 2>/dev/null |
    awk '/^BM_/ { split($(NF-1), r, "[=M]"); printf "fading alone, %s: %.0f ns per sample\n", $NF, 1000 / r[2] }'

files=""
for p in $presets; do files="$files faded-$p.txt"; done
$theory envelopes "$docs/channel-envelopes.png" $amplitude $files
$theory doppler "$docs/channel-doppler.png" $amplitude $files
for p in $presets; do
    head -n 330750 "faded-$p.txt" > minute.txt
    "$bin/tallowave-scope" minute.txt -c 1050 -o "$docs/channel-scope-$p.png" 2>/dev/null
done

if ((cer)); then
    echo
    echo "## Character error rate: SNR in 2500 Hz of 10 % CER"
    echo
    for p in good moderate poor; do
        "$bin/tallowave-sweep" --modes B,B63,B125,Q,Q63,Q125 --snr-from -20 --snr-to 30 --step 2 \
            --trials 30 --seed "$seed" --fading "$p" --threads 6 --alphabet "$root/alphabet.txt" \
            --csv "$docs/channel-cer-$p.csv" --plot "$docs/channel-cer-$p.png" 2>/dev/null
    done
    $theory cer "$docs"/channel-cer-{good,moderate,poor}.csv
fi
