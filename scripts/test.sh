#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a normal build (core, editor,
# batch tool and the real program under Xvfb), once under AddressSanitizer and UBSan, and the fuzz
# targets of the readers over their seed corpora. Ends with one summary of the three suites; exits
# non-zero when any test failed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh run test
jobs=$(nproc)

# The tests' scratch files go to a folder of this run's own, so two checkouts tested at once on one
# machine never share a file. Open to all like /tmp: some tests drop to an unprivileged user.
scratch=$(mktemp -d)
chmod 1777 "$scratch"
trap 'rm -rf "$scratch"' EXIT
export TEST_TMPDIR="$scratch"

# Runs one build's tests and keeps going when some fail; the summary reads their JUnit files. The
# passing tests' output is kept whole too: skip reasons are in it.
status=0
suites=()
suite() {
  local name=$1 dir=$2 timeout=$3
  shift 3
  rm -f "$dir/junit.xml"
  (cd "$dir" && env "$@" ctest --output-on-failure -j "$jobs" --timeout "$timeout" \
    --output-junit "$PWD/junit.xml" --test-output-size-passed 1048576 --test-output-size-failed 1048576) || status=1
  suites+=("$name=$dir/junit.xml")
}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCARPWORK_TESTS=ON >/dev/null
cmake --build build -j "$jobs"
suite normal build 600

# The sanitizer build runs everything but the program tests, which drive the normal build's binary.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSCARPWORK_SANITIZE=ON -DSCARPWORK_GUI=OFF >/dev/null
cmake --build build-asan -j "$jobs"
suite sanitizer build-asan 900 ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1

# The readers' fuzz targets (clang's libFuzzer), each run once over its committed seed corpus.
cmake -S tests/fuzz -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j "$jobs"
suite fuzz build-fuzz 300

python3 scripts/test_summary.py "${suites[@]}" || status=1
exit "$status"
