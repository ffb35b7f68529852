#!/usr/bin/env bash
# Installs every Debian package the build, the client and the tests need.
# Idempotent: a second run finds everything present and installs nothing.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config ccache
  # Qt 5.15
  qtbase5-dev qtwebengine5-dev libqt5webchannel5-dev libqt5websockets5-dev libqt5svg5-dev
  qtscript5-dev qtmultimedia5-dev libqt5multimedia5-plugins libqt5x11extras5-dev
  qttranslations5-l10n qtkeychain-qt5-dev
  # media
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  libx264-dev libpixman-1-dev libpulse-dev
  # X11
  libxcb1-dev libx11-xcb-dev libxcb-shm0-dev libxcb-composite0-dev libxcb-xfixes0-dev
  libxcb-randr0-dev libxcb-xinerama0-dev libxcb-keysyms1-dev libxcb-xkb-dev
  libxkbcommon-x11-dev libxcb-screensaver0-dev libxcb-xtest0-dev
  # text, data, network
  libfreetype-dev libfontconfig-dev libjansson-dev zlib1g-dev libcurl4-openssl-dev
  libwebsockets-dev libdbus-1-dev
  # tests
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  # an independent Chinese calendar for the lunar tables' checks
  libicu-dev
  xvfb xfonts-base xauth xdotool x11-utils x11-xserver-utils
  pulseaudio pulseaudio-utils nginx libnginx-mod-rtmp ffmpeg
  dbus dbus-x11 gnome-keyring locales
  xcompmgr
  # the client's device test probes the network with ping
  iputils-ping
  # fonts
  fonts-noto-cjk fonts-liberation2
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: run as root or install sudo" >&2; exit 1; }
  SUDO="sudo"
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${#missing[@]} packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  if ! $SUDO apt-get install -y --no-install-recommends "${missing[@]}"; then
    for p in "${missing[@]}"; do
      apt-cache show "$p" >/dev/null 2>&1 || echo "setup: package not found: $p" >&2
    done
    exit 1
  fi
fi

# The tests run the client under zh_CN.UTF-8 and the second CI gate under
# en_US.UTF-8; both are generated when missing.
missing_locales=()
for l in zh_CN en_US; do
  locale -a 2>/dev/null | grep -qi "^${l}\.utf-\?8$" || missing_locales+=("$l")
done
if [ ${#missing_locales[@]} -gt 0 ]; then
  if [ ! -f /etc/locale.gen ] || ! command -v locale-gen >/dev/null; then
    echo "setup: cannot generate the locales ${missing_locales[*]}: no /etc/locale.gen or locale-gen" >&2
    exit 1
  fi
  for l in "${missing_locales[@]}"; do
    $SUDO sed -i "s/^# *\(${l}.UTF-8 UTF-8\)/\1/" /etc/locale.gen
    grep -q "^${l}.UTF-8 UTF-8" /etc/locale.gen || echo "${l}.UTF-8 UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
  done
  echo "setup: generating the locales ${missing_locales[*]}"
  $SUDO locale-gen >/dev/null
fi
echo "setup: all packages present"
