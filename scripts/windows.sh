#!/usr/bin/env bash
# Cross-builds the library, the virtual brick, the ostrel tool and the portable tests for 64-bit
# Windows with mingw-w64, runs the test program once under wine against Linux peers (`ostrel
# sim` over TCP, and over a pseudo-terminal that wine shows as COM5), then ostrel.exe beside
# them (tests/tools/windows_tool_test.sh), and makes the zip.
#
#   scripts/windows.sh            build and test in build-windows/
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh windows
build=build-windows
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_TESTS=ON -DOSTREL_BUILD_EXAMPLES=ON -DOSTREL_BUILD_TOOLS=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR="${OSTREL_WERROR:-OFF}"
cmake --build "$build"

# The peers are the Linux tool's virtual brick.
host_tool=build/tools/ostrel
if [ ! -x "$host_tool" ]; then
  cmake -S . -B build -G Ninja -DOSTREL_BUILD_TOOLS=ON
  cmake --build build --target ostrel_cli
fi

# A wine of our own, quiet, without the browser and .NET installers it would offer.
export WINEPREFIX="$PWD/$build/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
sim_pid=""
stop() {
  # wine lets go of the pseudo-terminal before its far end closes; the other way round its
  # server floods the log.
  wineserver -k 2>/dev/null || true
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
}
trap stop EXIT
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot -i >/dev/null 2>&1

"$host_tool" sim --port 0 --pty --json >"$build/sim.json" &
sim_pid=$!
listening="" pty=""
for _ in $(seq 100); do
  listening=$(sed -n 's/.*"listening":"\([^"]*\)".*/\1/p' "$build/sim.json")
  pty=$(sed -n 's/.*"serial_device":"\([^"]*\)".*/\1/p' "$build/sim.json")
  if [ -n "$listening" ] && [ -n "$pty" ]; then break; fi
  sleep 0.1
done
if [ -z "$listening" ] || [ -z "$pty" ]; then
  echo "windows.sh: the virtual brick did not start: $(cat "$build/sim.json")" >&2
  exit 1
fi
# COM5 as a Windows system shows a port (listed in the registry's SERIALCOMM, which `ostrel
# list` reads): wine's device manager makes it from its Ports key when its server starts again.
wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$pty" /f >/dev/null
wineserver -k
wineserver -w
wineserver -p

# One start of wine for the whole test program.
OSTREL_TEST_SIM_TCP="$listening?bt" OSTREL_TEST_SIM_COM=COM5 \
  wine "$build/tests/ostrel_tests.exe" --gtest_brief=1
# The tool: a handful of wine starts, each a fraction of a second while wineserver runs.
tests/tools/windows_tool_test.sh "$build/tools/ostrel.exe" "$host_tool" "$listening" COM5

# The zip: ostrel.exe, the library, headers, CMake package.
(cd "$build" && cpack -G ZIP)
