#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer) and
# runs each for a bounded time, starting from the seeds in fuzz/corpus/<target>/. Fails when any
# target finds a crash, a leak, undefined behaviour or a hang; the input that did it is kept in
# build-fuzz/findings/ and should become a regression test under tests/.
#
#   scripts/fuzz.sh                      every target, FUZZ_SECONDS (default 60) each
#   FUZZ_SECONDS=600 scripts/fuzz.sh transport_reply
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh fuzz

seconds="${FUZZ_SECONDS:-60}"
build=build-fuzz
targets=(link_uri transport_reply fd_stream_link virtual_brick rxe_program world_file scenario)
if [ $# -gt 0 ]; then targets=("$@"); fi

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOSTREL_BUILD_FUZZERS=ON -DOSTREL_BUILD_TESTS=OFF -DOSTREL_BUILD_TOOLS=OFF \
  -DOSTREL_BUILD_EXAMPLES=OFF -DOSTREL_BUILD_BENCHMARKS=OFF -DOSTREL_BUILD_PYTHON=OFF >/dev/null
cmake --build "$build" --target fuzzers

mkdir -p "$build/findings"
failed=()
for target in "${targets[@]}"; do
  # New inputs go to the first directory; the checked-in seeds stay as they are.
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "== fuzz_$target for ${seconds}s"
  if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$target-" "$corpus" "fuzz/corpus/$target" \
    >"$build/fuzz_$target.log" 2>&1; then
    tail -n 40 "$build/fuzz_$target.log"
    failed+=("$target")
  else
    grep -E '^stat::number_of_executed_units|^Done' "$build/fuzz_$target.log" || true
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs in $build/findings/)" >&2
  exit 1
fi
echo "fuzzing found nothing in ${#targets[@]} targets"
