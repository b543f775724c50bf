#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian (any error or warning fails), unpacks it into
# a scratch root and runs its programs from an empty folder, as an installed package runs:
# tallowave must find its installed alphabet and round-trip a phrase, each companion program must
# start, each manual page must format, and the Python module must import from the package and
# from an installation under a user prefix.
# Usage: bash scripts/package-check.sh [BUILD_DIR] [extra CMake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/prerequisites.sh package
build_dir=${1:-build-package}
shift || true
cmake -S . -B "$build_dir" -G Ninja -DBUILD_TESTING=OFF -DTALLOWAVE_BENCHMARKS=OFF \
    -DTALLOWAVE_TOOLS=ON "$@" >/dev/null
cmake --build "$build_dir"
build_dir=$(realpath "$build_dir")
rm -f "$build_dir"/tallowave_*.deb
(cd "$build_dir" && { cpack -G DEB >cpack.log 2>&1 || { cat cpack.log >&2; exit 1; }; })
package=$(realpath "$build_dir"/tallowave_*.deb)
echo "$package: $(stat -c %s "$package") bytes, depends on: $(dpkg-deb -f "$package" Depends)"
if ! lintian --fail-on error,warning "$package" 2>/dev/null >"$build_dir/lintian.log" ||
   grep -q '^[EW]:' "$build_dir/lintian.log"; then
    cat "$build_dir/lintian.log" >&2
    echo "package check: lintian found errors or warnings in $package" >&2
    exit 1
fi
echo "lintian: no errors, no warnings"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$package" "$scratch/root"
mkdir "$scratch/empty"
cd "$scratch/empty"
bin=$scratch/root/usr/bin

# tallowave -x hi -f h.txt && tallowave -r -f h.txt: one leading character, then the phrase.
if ! transmitted=$("$bin/tallowave" -x hi -f h.txt 2>&1) ||
   ! received=$("$bin/tallowave" -r -f h.txt 2>&1) || ! grep -qx ".hi" <<<"$received"; then
    printf '%s\n' "$transmitted" "${received:-}" >&2
    echo "package check: the unpacked tallowave did not round-trip \"hi\" from an empty folder" >&2
    exit 1
fi
echo "round trip from an empty folder: $(grep -x ".hi" <<<"$received")"

for program in "$bin"/tallowave-*; do
    if ! "$program" --help >/dev/null; then
        echo "package check: the unpacked $(basename "$program") does not start" >&2
        exit 1
    fi
done
# The Python module, when the package carries it: the system Python imports it and it finds the
# packaged alphabet.
module_dir=$scratch/root/usr/lib/python3/dist-packages
if compgen -G "$module_dir/tallowave*.so" >/dev/null; then
    if ! PYTHONPATH=$module_dir /usr/bin/python3 -c \
        'import tallowave; assert b"hi" in tallowave.receive(tallowave.transmit("hi"))'; then
        echo "package check: the unpacked Python module did not round-trip \"hi\"" >&2
        exit 1
    fi
    echo "Python module: imported from the package, round trip passed"
    # Installed under a user prefix, the module lands in that Python's user site.
    PYTHONUSERBASE=$scratch/user cmake --install "$build_dir" --prefix "$scratch/user" >/dev/null
    if ! PYTHONUSERBASE=$scratch/user /usr/bin/python3 -c \
        'import tallowave; assert b"hi" in tallowave.receive(tallowave.transmit("hi"))'; then
        echo "package check: the module installed under a user prefix is not found by python3" >&2
        exit 1
    fi
    echo "Python module: installed under a user prefix, imported from its user site"
fi
for page in "$scratch"/root/usr/share/man/man1/*.1.gz; do
    [[ -e $page ]] || continue
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    if [[ -n $warnings ]]; then
        echo "package check: $(basename "$page") does not format cleanly: $warnings" >&2
        exit 1
    fi
done
echo "package check: passed ($(dpkg-deb -c "$package" | grep -c '^-') files)"
