#!/usr/bin/env bash
# Makes the README's pictures again (docs/screenshots/*.png): builds the editor, then runs the
# program test that takes them from the real program under Xvfb, with the folder to write them to.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh run test
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCARPWORK_TESTS=ON >/dev/null
cmake --build build -j "$(nproc)" --target scarpwork
SCARPWORK_DOCS_SCREENSHOTS="$PWD/docs/screenshots" \
  ctest --test-dir build -R '^program\.test_screenshots$' --output-on-failure
ls -l docs/screenshots
