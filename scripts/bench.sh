#!/usr/bin/env bash
# Builds and runs the benchmarks (by hand; never part of the test run).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh run test
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j "$(nproc)" --target core_bench view_bench tool_bench
./build-bench/bench/core_bench "$@"
./build-bench/bench/view_bench "$@"
./build-bench/bench/tool_bench "$@"
