#!/usr/bin/env bash
# Builds the library and runs the demo robot on the built-in virtual brick.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh demo
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_BUILD_EXAMPLES=ON
cmake --build build --target demo
build/examples/demo
