#!/usr/bin/env bash
# Builds the whole test suite with clang under AddressSanitizer + UndefinedBehaviorSanitizer and
# runs it, then again under ThreadSanitizer. Each build has its own directory (build-asan,
# build-tsan), so the plain build/ stays as it is. Any report fails the run.
#
#   scripts/sanitize.sh            both
#   scripts/sanitize.sh asan|tsan  one of them
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh sanitize

jobs="$(nproc)"
kinds=(asan tsan)
if [ $# -gt 0 ]; then kinds=("$@"); fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

run() {
  local kind="$1" flags="$2" build="build-$1"
  local started=$SECONDS
  echo "== $kind: $flags"
  # The Python package is left out: an instrumented module cannot load into the uninstrumented
  # interpreter. Through the environment, so that projects the tests build (the installed-package consumer)
  # are instrumented alike and can link the instrumented library.
  CXX=clang++ CXXFLAGS="$flags -fno-omit-frame-pointer" LDFLAGS="$flags" bash -c '
    set -euo pipefail
    cmake -S . -B "$0" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_BUILD_BENCHMARKS=OFF \
      -DOSTREL_BUILD_TESTS=ON -DOSTREL_BUILD_TOOLS=ON -DOSTREL_BUILD_PYTHON=OFF >/dev/null
    cmake --build "$0"
    ctest --test-dir "$0" --output-on-failure --timeout 300 -j "$1"' "$build" "$jobs"
  echo "== $kind took $((SECONDS - started)) s"
}

for kind in "${kinds[@]}"; do
  case "$kind" in
  asan) run asan "-fsanitize=address,undefined -fno-sanitize-recover=all" ;;
  # Every test runs here too; the ones with threads (served bricks, several bricks at once,
  # loopback peers) are what this build is for.
  tsan) run tsan "-fsanitize=thread" ;;
  *) echo "unknown sanitizer '$kind' (asan or tsan)" >&2; exit 2 ;;
  esac
done
