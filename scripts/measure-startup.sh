#!/usr/bin/env bash
# Measures the program's start-up with a valid saved login (process start to
# the query window on screen) and its peak memory, beside a bare WebKitGTK
# window loading the same page, on a private Xvfb display.
# Usage: scripts/measure-startup.sh [build dir, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
cmake --build "$dir" --target startup_bench -j 2
WEBKIT_DISABLE_COMPOSITING_MODE=1 xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  "$dir/bench/startup_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
