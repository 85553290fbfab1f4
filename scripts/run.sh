#!/usr/bin/env bash
# Installs what is missing for building and running (no test tools), builds the editor and the
# batch tool, and starts the editor. Arguments go to the editor: `bash scripts/run.sh hill.scg`
# starts with that grid open.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh" run
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCARPWORK_TESTS=OFF >/dev/null
# Without the tests, everything is the two programs and what installing them takes (the
# compressed manual pages and changelog), so `cmake --install` and cpack work on this tree.
cmake --build "$root/build" -j "$(nproc)"

# Without a display Qt would abort; say what to do instead. The binaries are built all the same.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # xvfb-run is a test tool: the run set does not install it.
  xvfb_note=""
  if ! command -v xvfb-run >/dev/null; then xvfb_note=" (in Debian's xvfb package)"; fi
  echo "scarpwork: no display (DISPLAY and WAYLAND_DISPLAY are unset); built $root/build/scarpwork and" \
    "scarpwork-cli; to run the editor without a screen: xvfb-run -a $root/build/scarpwork$xvfb_note" >&2
  exit 1
fi
exec "$root/build/scarpwork" "$@"
