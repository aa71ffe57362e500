#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ -x build/src/app/jdsales ]; then
  exec build/src/app/jdsales
else
  echo "The libraries are built; the windows come in a later version."
fi
