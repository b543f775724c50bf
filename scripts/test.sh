#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks, builds the project and runs every test. Prints a
# short account: the parts the configuration left out, each failed test with its whole output,
# each test that did not run with its reason, and CTest's closing line; everything else (the
# configuration, the build, every test's output) goes to BUILD_DIR/test.log.
# Usage: bash scripts/test.sh [BUILD_DIR] [extra CMake options...]
#   e.g. bash scripts/test.sh build-san -DTALLOWAVE_SANITIZE=ON -DTALLOWAVE_BENCHMARKS=OFF
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL limit the parallel jobs (default: all CPUs).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/prerequisites.sh test
build_dir=${1:-build}
shift || true
mkdir -p "$build_dir"
log=$(realpath "$build_dir")/test.log
: >"$log"
# fail STEP: the end of the log, where the step's error is, and where the whole log is.
fail() {
    tail -n 60 "$log"
    echo "$1 failed; full log: $log"
    exit 1
}

cmake -S . -B "$build_dir" -G Ninja -DBUILD_TESTING=ON "$@" >>"$log" 2>&1 || fail "configuration"
grep skipped "$log" || true
cmake --build "$build_dir" >>"$log" 2>&1 || fail "build"
report=$(realpath "$build_dir")/junit.xml
rm -f "$report"
status=0
ctest --test-dir "$build_dir" --output-on-failure --output-junit "$report" \
    -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}" >>"$log" 2>&1 || status=$?
[[ -f $report ]] || fail "ctest"
python3 scripts/test_summary.py "$report" || true
grep 'tests passed' "$log" || true
echo "full log: $log"
exit "$status"
