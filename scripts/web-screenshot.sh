#!/usr/bin/env bash
# Photographs the live web page of `ostrel sim --web` in headless Chromium for the README
# (docs/web-view.png), its screen panel alone (docs/brick-screen.png) and its charts
# (docs/web-charts.png). Builds the tool first; BUILD_DIR picks the build directory.
set -euo pipefail

cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DOSTREL_BUILD_TOOLS=ON
fi
cmake --build "$build_dir" --target ostrel_cli
# The system's interpreter: Debian's python3-selenium is installed for it.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" tests/server/web/browser_test.py "$build_dir/tools/ostrel" --screenshot docs/web-view.png
