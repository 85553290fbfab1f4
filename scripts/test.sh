#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a normal build (core, editor,
# batch tool and the real program under Xvfb), once under AddressSanitizer and UBSan, and the fuzz
# targets of the readers over their seed corpora.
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

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCARPWORK_TESTS=ON >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)

# The sanitizer build runs everything but the program tests, which drive the normal build's binary.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSCARPWORK_SANITIZE=ON -DSCARPWORK_GUI=OFF >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" --timeout 900)

# The readers' fuzz targets (clang's libFuzzer), each run once over its committed seed corpus.
cmake -S tests/fuzz -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j "$jobs"
(cd build-fuzz && ctest --output-on-failure -j "$jobs" --timeout 300)
