#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks, builds tallowave, transmits a phrase into a
# waveform file and receives it back.
# Usage: bash scripts/roundtrip.sh [PHRASE] [B|Q|QR] [CENTRE_HZ]
set -euo pipefail
cd "$(dirname "$0")/.."
phrase=${1:-"CQ CQ CQ de Tallowave: the quick brown fox jumps over the lazy dog."}
mode=${2:-B}
centre=${3:-1000}

bash scripts/prerequisites.sh build
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target tallowave >/dev/null

wave=build/roundtrip.txt
echo "== transmit =="
./build/bin/tallowave "-x$mode" "$phrase" -f "$wave" -c "$centre"
echo "$(wc -l <"$wave") samples ($(awk 'END { printf "%.2f", NR / 11025 }' "$wave") s of audio); the first lines:"
head -n 8 "$wave" | paste -sd ' '
echo
echo "== receive =="
./build/bin/tallowave "-r$mode" -f "$wave" -c "$centre"
