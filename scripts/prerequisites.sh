#!/usr/bin/env bash
# Installs the Debian packages that this machine lacks for the named parts, with apt-get (through
# sudo when not root). Where it cannot install them it prints one line naming them and fails.
#
# Usage: bash scripts/prerequisites.sh PART...
#   build    compile tallowave
#   test     build and run every test (GoogleTest, Google Benchmark, the companion programs'
#            libraries, pybind11 and pytest for the Python module, clang-format)
#   package  build the Debian package with the companion programs and check it with lintian
#   ci       everything .ci/run does: the above, clang and its fuzzer runtime, the aarch64
#            cross compiler with qemu-user and GoogleTest's sources, the benchmark scripts' tools
set -euo pipefail

build=(cmake g++ ninja-build)
tools=(pkg-config libcli11-dev libsndfile1-dev libsoxr-dev libpng-dev libcairo2-dev libfftw3-dev
       libliquid-dev)
python=(python3-dev pybind11-dev python3-numpy python3-pytest)
declare -A parts=(
    [build]="${build[*]}"
    [test]="${build[*]} ${tools[*]} ${python[*]} libgtest-dev libgmock-dev libbenchmark-dev clang-format"
    [package]="${build[*]} ${tools[*]} ${python[*]} dpkg-dev file lintian man-db"
    [ci]="${build[*]} ${tools[*]} ${python[*]} python3-matplotlib python3-scipy libgtest-dev libgmock-dev libbenchmark-dev clang-format
          dpkg-dev file lintian man-db clang libclang-rt-14-dev g++-aarch64-linux-gnu qemu-user googletest
          hyperfine jq time"
)

wanted=()
for part in "$@"; do
    [[ -n ${parts[$part]:-} ]] || { echo "usage: $0 build|test|package|ci..." >&2; exit 2; }
    # shellcheck disable=SC2206
    wanted+=(${parts[$part]})
done
mapfile -t wanted < <(printf '%s\n' "${wanted[@]}" | sort -u)

if ! command -v dpkg-query >/dev/null; then
    echo "Not a Debian system; make sure the equivalents of these are installed: ${wanted[*]}"
    exit 0
fi
missing=()
for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
((${#missing[@]})) || exit 0

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
    sudo_cmd=(sudo)
fi
can_install() {
    command -v apt-get >/dev/null && { ((${#sudo_cmd[@]} == 0)) || command -v sudo >/dev/null; }
}
install() {
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get install -y -q "${missing[@]}" ||
        { "${sudo_cmd[@]}" apt-get update -q && "${sudo_cmd[@]}" apt-get install -y -q "${missing[@]}"; }
}

if can_install; then
    echo "Installing: ${missing[*]}"
    install && exit 0
fi
echo "Please install the Debian packages: ${missing[*]}" >&2
exit 1
