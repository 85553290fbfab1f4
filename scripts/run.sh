#!/usr/bin/env bash
# Installs what is missing, builds the editor and the batch tool, and starts the editor. Arguments
# go to the editor: `bash scripts/run.sh hill.scg` starts with that grid open.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target scarpwork scarpwork-cli

# Without a display Qt would abort; say what to do instead. The binaries are built all the same.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "scarpwork: no display (DISPLAY and WAYLAND_DISPLAY are unset); built $root/build/scarpwork and" \
    "scarpwork-cli; to run the editor without a screen: xvfb-run -a $root/build/scarpwork" >&2
  exit 1
fi
exec "$root/build/scarpwork" "$@"
