#!/usr/bin/env bash
# Installs what building, testing and running Brelo needs on Debian 12.
# Run as root, or as a user who may use sudo.
#   --package-check   also what scripts/package-check.sh uses (lintian)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev libxcb1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang clang-format libclang-rt-14-dev
  xvfb xauth xfonts-base librsvg2-bin
  desktop-file-utils appstream dpkg-dev file cmark-gfm
  lirc lirc-compat-remotes man-db
  libumockdev-dev umockdev
  libasio-dev libsystemd-dev systemd
  libmosquitto-dev nlohmann-json3-dev mosquitto mosquitto-clients python3-paho-mqtt openssl
  libboost-dev libssl-dev libqrencode-dev
  chromium chromium-driver python3-selenium
)
if [ "${1:-}" = "--package-check" ]; then
  packages+=(lintian)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
