#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the normal
# build (window tests under a private Xvfb display; the package tests make the
# .deb from this build and start its program from a scratch root), a build
# with AddressSanitizer and UndefinedBehaviorSanitizer that runs every test not
# needing a display, and a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  ctest --test-dir build --output-on-failure -j 2 --timeout 900

scripts/build.sh build-sanitize -DCMAKE_BUILD_TYPE=Debug -DJDSALES_SANITIZE=ON \
  -DJDSALES_BUILD_GUI=ON -DJDSALES_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp" \
  ctest --test-dir build-sanitize --output-on-failure -j 2 --timeout 900 -LE gui

# Fuzz targets (clang's libFuzzer, with the same sanitizers): a short bounded
# run of each from its seeds, new inputs kept in the build folder.
CC=clang CXX=clang++ scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJDSALES_SANITIZE=ON \
  -DJDSALES_FUZZ=ON -DJDSALES_BUILD_GUI=OFF -DJDSALES_BUILD_BENCH=OFF -DJDSALES_BUILD_TESTS=OFF
for target in json_parse reply_decoding cookie_header; do
  mkdir -p "build-fuzz/found/$target"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "build-fuzz/fuzz/${target}_fuzz" -max_total_time=10 -max_len=4096 -timeout=10 -print_final_stats=1 \
    "build-fuzz/found/$target" "fuzz/corpus/$target"
done
echo "All tests passed."
