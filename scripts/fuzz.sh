#!/usr/bin/env bash
# Runs the fuzz targets of the readers for a long time, by hand (the test command only replays their
# seeds). Each target works on its own corpus in build-fuzz/corpus/, started from the committed seeds;
# whatever it finds is written to build-fuzz/findings/.
#   bash scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]     (default 600 s, every target)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh run test

seconds=${1:-600}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=(grid_file bitmap grid_dialog_number heightmap); fi

cmake -S tests/fuzz -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j 8
mkdir -p build-fuzz/findings
for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$target
  mkdir -p "$corpus"
  cp -n tests/fuzz/seeds/"$target"/* "$corpus"/
  # Pictures need room for a palette and rows; the other inputs are small.
  max_len=16384
  if [ "$target" = bitmap ]; then max_len=131072; fi
  echo "== $target for $seconds s"
  # An input of at most max_len bytes costs what it holds: a single allocation past 64 MB (a chunk
  # or a picture claimed, not held) is a finding, as is a process past 2 GB.
  ./build-fuzz/"${target}"_fuzz -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 \
    -malloc_limit_mb=64 -rss_limit_mb=2048 -artifact_prefix=build-fuzz/findings/"$target"- "$corpus"
done
