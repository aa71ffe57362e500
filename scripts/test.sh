#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the normal
# build (window tests under a private Xvfb display; the package tests make the
# .deb from this build and start its program from a scratch root) and a build
# with AddressSanitizer and UndefinedBehaviorSanitizer that runs every test not
# needing a display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  ctest --test-dir build --output-on-failure -j 2 --timeout 900

scripts/build.sh build-sanitize -DCMAKE_BUILD_TYPE=Debug -DJDSALES_SANITIZE=ON \
  -DJDSALES_BUILD_GUI=ON -DJDSALES_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j 2 --timeout 900 -LE gui
echo "All tests passed."
