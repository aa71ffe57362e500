#!/usr/bin/env bash
# Builds the Debian package in one command: a Release build of the programs
# in its own tree, then CPack. Usage: scripts/package.sh [build dir, default build-package]
# Install the result with: sudo apt install ./build-package/jdsales_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-package}
scripts/install-deps.sh
scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=Release -DJDSALES_BUILD_TESTS=OFF -DJDSALES_BUILD_BENCH=OFF
rm -f "$dir"/jdsales_*.deb
(cd "$dir" && cpack -G DEB)
ls "$dir"/jdsales_*.deb
