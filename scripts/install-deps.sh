#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with, on
# Debian 12 (bookworm) and Debian 13 (trixie) alike.
# Idempotent: only missing packages are fetched.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  clang
  libgtest-dev libbenchmark-dev
  libcurl4-openssl-dev libssl-dev openssl ca-certificates
  libcpp-httplib-dev
  zlib1g-dev libbrotli-dev brotli gzip
  # xlsxwriter.pc requires minizip; Debian 12's libxlsxwriter-dev pulls it in,
  # Debian 13's does not.
  libxlsxwriter-dev libminizip-dev python3
  libsqlite3-dev
  nlohmann-json3-dev rapidjson-dev
  nodejs
  libgtkmm-3.0-dev libwebkit2gtk-4.1-dev bubblewrap xdg-dbus-proxy
  xvfb xauth xclip x11-apps imagemagick
  fonts-wqy-zenhei
  libglib2.0-bin libglib2.0-dev-bin dbus-x11 dbus-daemon
  librsvg2-bin dpkg-dev file
  desktop-file-utils appstream lintian man-db x11-utils util-linux
  systemd
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
updated=false
apt_update() {
  if ! $updated; then
    $SUDO apt-get update -qq
    updated=true
  fi
}

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# The sanitizer and fuzz builds link clang's runtime, which comes in a package
# named after clang's major version (14 on Debian 12, 19 on Debian 13): the
# version the release's `clang` package depends on.
clang_major() {
  local depends
  if installed clang; then
    depends=$(dpkg-query -W -f='${Depends}' clang)
  else
    apt_update
    depends=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: //p')
  fi
  grep -o -m1 'clang-[0-9]\+' <<<"$depends" | head -n1 | cut -d- -f2
}

major=$(clang_major)
if [ -z "$major" ]; then
  echo "install-deps: cannot tell which clang this release has (apt-cache depends clang)" >&2
  exit 1
fi
packages+=("libclang-rt-$major-dev")

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
apt_update
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
