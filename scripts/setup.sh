#!/usr/bin/env bash
# Installs the Debian packages of the named sets that are missing:
#   run   building and running the editor and the batch tool
#   test  the rest for the tests, the benchmarks, the packages' checks and the fuzz targets,
#         and the German locale the locale tests export under
#   bash scripts/setup.sh run [test]
# Safe to run again: only missing packages are installed. As root it runs apt itself; as another
# user, through sudo.
set -euo pipefail

run_packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev libqt6opengl6-dev libx11-dev libxcb1-dev
  libgl-dev libglu1-mesa-dev
  libpng-dev
  # elevation rasters (GeoTIFF, .hgt, .asc, .vrt) for the batch tool
  libgdal-dev
  # Qt's X11 plugin and a font, which Qt loads at run time
  qt6-qpa-plugins fonts-dejavu-core
)

test_packages=(
  libosmesa6-dev libgtest-dev libgmock-dev libbenchmark-dev
  # GDAL's own tools, which the elevation tests check the import against
  gdal-bin
  # GNU parallel, which the tiles' parallel run in the README's recipe uses
  parallel
  # GNU time, which the import benchmark takes the commands' peak memory from
  time
  python3 python3-pil
  xvfb xauth xdotool imagemagick x11-utils
  # window managers the program tests run the editor under (xfwm4 reads its settings over a bus)
  openbox xfwm4 dbus-daemon
  # ... and on Wayland: weston (headless, and on an X server for input) and Qt's Wayland plugin
  weston qt6-wayland
  locales
  # the install test and cpack: desktop entry and file-type checks, the Debian package's
  # dependencies (dpkg-shlibdeps, file), the manual pages' check
  desktop-file-utils shared-mime-info dpkg-dev file groff-base
  # ... and Debian's package checker and the software-centre entry's validator
  lintian appstream
  # the fuzz targets: clang's libFuzzer
  clang libclang-rt-14-dev
)

if [ $# -eq 0 ]; then
  echo "usage: bash scripts/setup.sh run|test..." >&2
  exit 2
fi
packages=()
for set in "$@"; do
  case "$set" in
    run) packages+=("${run_packages[@]}") ;;
    test) packages+=("${test_packages[@]}") ;;
    *) echo "setup.sh: no package set '$set' (run, test)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

if [ ${#missing[@]} -gt 0 ]; then
  if [ ${#sudo_cmd[@]} -gt 0 ] && ! command -v sudo >/dev/null; then
    echo "setup.sh: missing packages and no sudo to install them; as root: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The locale tests export under a decimal-comma locale.
for set in "$@"; do
  if [ "$set" = test ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    if [ -f /etc/locale.gen ]; then
      "${sudo_cmd[@]}" sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
      grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
    fi
    "${sudo_cmd[@]}" locale-gen >/dev/null
  fi
done
