#!/usr/bin/env bash
# Checks the C++ sources: formatted as .clang-format says, and clean under .clang-tidy. Needs a
# configured build/ (scripts/test.sh makes one) for the compile commands clang-tidy reads.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh lint

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run -Werror "${sources[@]}"
echo "clang-format: ${#sources[@]} files formatted"

cmake -S . -B build -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# The library, the virtual brick and the server. The tool is compiled in unity batches, so its
# files have no compile command of their own to check them with.
# Files of another system's build (the Windows links) have no compile command here.
mapfile -t checked < <(git ls-files 'src/*.cpp' 'sim/*.cpp' 'server/*.cpp' |
  while read -r file; do
    if grep -qF "\"$PWD/$file\"" build/compile_commands.json; then echo "$file"; fi
  done)
printf '%s\n' "${checked[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p build --quiet
echo "clang-tidy: ${#checked[@]} files clean"
