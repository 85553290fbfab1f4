#!/usr/bin/env bash
# Installs every Debian package that building, running and testing ScarpWork needs.
# Safe to run again: only missing packages are installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libqt6opengl6-dev libx11-dev libxcb1-dev
  libgl-dev libglu1-mesa-dev libosmesa6-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev
  xvfb xauth xdotool imagemagick fonts-dejavu-core x11-utils
  # window managers the program tests run the editor under (xfwm4 reads its settings over a bus)
  openbox xfwm4 dbus-daemon
  # ... and on Wayland: weston (headless, and on an X server for input) and Qt's Wayland plugin
  weston qt6-wayland
  locales python3 python3-pil
  # the install test and cpack: desktop entry and file-type checks, the Debian package's
  # dependencies (dpkg-shlibdeps, file), the manual pages' check
  desktop-file-utils shared-mime-info dpkg-dev file groff-base
  # ... and Debian's package checker and the software-centre entry's validator
  lintian appstream
  # the fuzz targets: clang's libFuzzer
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The locale tests export under a decimal-comma locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [ -f /etc/locale.gen ]; then
    "${sudo_cmd[@]}" sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  fi
  "${sudo_cmd[@]}" locale-gen >/dev/null
fi
