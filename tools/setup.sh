#!/usr/bin/env bash
# Installs every Debian package the launcher, its tests and its benchmarks
# need. Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libssl-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  xvfb xdotool x11-utils x11-xserver-utils imagemagick fonts-noto-cjk
  dbus-daemon libglib2.0-bin haskell-status-notifier-item-utils
  curl openssl python3 trayer debootstrap desktop-file-utils appstream lintian dpkg-dev fakeroot openbox
  mutter kwin-x11 xfwm4 xfce4-panel metacity tint2 dbus-x11 at-spi2-core xcompmgr
  g++-mingw-w64-x86-64-posix wine wine64 googletest nsis
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
