#!/usr/bin/env bash
# Builds the library, the tool, the examples, the benchmarks and the tests, then runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test
# OSTREL_WERROR=1 (as CI sets it) makes every warning an error.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_BUILD_TESTS=ON \
  -DOSTREL_BUILD_TOOLS=ON -DOSTREL_BUILD_EXAMPLES=ON -DOSTREL_BUILD_BENCHMARKS=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR="${OSTREL_WERROR:-OFF}"
cmake --build build
ctest --test-dir build --output-on-failure --timeout 120 -j "$(nproc)"
