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
# The library, the virtual brick, the server and the tool's own programs.
# Files of another system's build (the Windows links) have no compile command here.
mapfile -t checked < <(git ls-files 'src/*.cpp' 'sim/*.cpp' 'server/*.cpp' 'tools/*.cpp' |
  while read -r file; do
    if grep -qF "\"$PWD/$file\"" build/compile_commands.json; then echo "$file"; fi
  done)
# The tool's commands are compiled in unity batches: check each batch, with what it gathers
# (its .cpp files, on purpose) reported as the tool's own.
mapfile -t batches < <(sed -n 's|.*"file": "\([^"]*/Unity/unity_[0-9]*_cxx\.cxx\)".*|\1|p' \
  build/compile_commands.json | sort -u)
printf '%s\n' "${checked[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p build --quiet
if [ ${#batches[@]} -gt 0 ]; then
  clang-tidy -p build --quiet --checks=-bugprone-suspicious-include \
    --header-filter="^$PWD/tools/" "${batches[@]}"
fi
echo "clang-tidy: ${#checked[@]} files and ${#batches[@]} batches of the tool clean"
