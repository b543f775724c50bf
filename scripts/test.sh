#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks, builds the project and runs every test.
# Usage: bash scripts/test.sh [BUILD_DIR] [extra CMake options...]
#   e.g. bash scripts/test.sh build-san -DTALLOWAVE_SANITIZE=ON -DTALLOWAVE_BENCHMARKS=OFF
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL limit the parallel jobs (default: all CPUs).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/prerequisites.sh test
build_dir=${1:-build}
shift || true
# Configure quietly but for the parts it leaves out.
cmake -S . -B "$build_dir" -G Ninja -DBUILD_TESTING=ON "$@" | { grep skipped || true; }
cmake --build "$build_dir"
ctest --test-dir "$build_dir" --output-on-failure -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}"
