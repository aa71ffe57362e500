#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with.
# Idempotent: only missing packages are fetched.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  clang libclang-rt-14-dev
  libgtest-dev libbenchmark-dev
  libcurl4-openssl-dev libssl-dev openssl ca-certificates
  libcpp-httplib-dev
  zlib1g-dev libbrotli-dev brotli gzip
  libxlsxwriter-dev python3
  libsqlite3-dev
  nlohmann-json3-dev rapidjson-dev
  nodejs
  libgtkmm-3.0-dev libwebkit2gtk-4.1-dev bubblewrap xdg-dbus-proxy
  xvfb xauth xclip x11-apps imagemagick
  fonts-wqy-zenhei
  libglib2.0-bin libglib2.0-dev-bin dbus-x11
  librsvg2-bin dpkg-dev file
  desktop-file-utils appstream lintian man-db x11-utils util-linux
  systemd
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

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
