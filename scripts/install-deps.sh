#!/usr/bin/env bash
# Installs the Debian packages a purpose needs, when any is missing.
#
#   scripts/install-deps.sh                  the library (the default)
#   scripts/install-deps.sh demo             the library and the demo robot
#   scripts/install-deps.sh test package     several purposes at once
#
# Purposes: library, demo, tool, python, test, sanitize, lint, fuzz, bench, package, windows,
# kernel. To give a purpose another package, add one line "PURPOSE PACKAGE" to the table below.
set -euo pipefail

table="
library  cmake
library  ninja-build
library  g++
library  pkg-config
library  libusb-1.0-0-dev
library  libbluetooth-dev
# Screenshots of the brick's screen as PNG.
library  libpng-dev
# The virtual brick's robot world: Box2D moves the robot and keeps it out of walls.
library  libbox2d-dev
tool     libcli11-dev
# The web view of a served brick (ostrel sim --web).
tool     libcpp-httplib-dev
tool     nlohmann-json3-dev
# ostrel sim --bluetooth offers the brick's services to BlueZ over D-Bus, through sd-bus.
tool     libsystemd-dev
test     libgtest-dev
test     libgmock-dev
# The real browser the web view's test drives.
test     chromium
test     chromium-driver
test     python3-selenium
# The NXC compiler: the tests compile small programs for the virtual brick to run.
test     nbc
sanitize clang
lint     clang-format
lint     clang-tidy
fuzz     clang
# The Python package (import ostrel) and its tests; pip install . builds it with setuptools.
python   python3-dev
python   pybind11-dev
python   python3-setuptools
test     python3-pytest
bench    libbenchmark-dev
package  dpkg-dev
package  file
# Checks the built packages against Debian policy.
package  lintian
# The Windows build: mingw-w64 cross-compiles, wine runs the tests, GoogleTest is built from
# the source Debian ships.
windows  g++-mingw-w64-x86-64-posix
windows  wine
windows  wine64
windows  googletest
# The guest scenarios (scripts/kernel-test.sh): QEMU runs Debian's kernel with the host's root
# over 9p; busybox makes its initramfs; the guest uses the host's udev, usbutils and BlueZ.
kernel   qemu-system-x86
kernel   busybox-static
kernel   kmod
kernel   udev
kernel   usbutils
kernel   bluez
kernel   bluez-test-tools
kernel   dbus
# The guest's pairing helper (tests/kernel/pair.py) answers BlueZ's PIN requests over D-Bus.
kernel   python3-dbus
kernel   python3-gi
# A second USB stack in the guest (PyUSB) configures and resets the brick as other hosts' USB
# libraries do (tests/kernel/usb_reconfigure_test.sh).
kernel   python3-usb
"
# What each purpose builds on.
declare -A includes=(
  [demo]="library" [tool]="library" [test]="library tool bench python" [python]="library" [sanitize]="test"
  [lint]="library" [fuzz]="library" [bench]="library" [package]="tool python" [windows]="tool" [kernel]="test"
)

declare -A wanted=()
want() {
  local purpose="$1" known=0 row_purpose row_package
  [ -n "${wanted[$purpose]:-}" ] && return
  wanted[$purpose]=1
  for base in ${includes[$purpose]:-}; do want "$base"; done
  while read -r row_purpose row_package; do
    if [ "$row_purpose" = "$purpose" ]; then known=1; fi
  done <<<"$table"
  if [ $known -eq 0 ] && [ -z "${includes[$purpose]:-}" ]; then
    echo "install-deps.sh: unknown purpose '$purpose'" >&2
    exit 2
  fi
}
if [ $# -eq 0 ]; then set -- library; fi
for purpose in "$@"; do want "$purpose"; done

missing=()
while read -r purpose package; do
  if [ -z "$purpose" ] || [ -z "${wanted[$purpose]:-}" ]; then continue; fi
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done <<<"$table"

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  # As root apt-get runs as it is; otherwise through sudo, where there is one.
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "install-deps.sh: installing needs root and there is no sudo; as root run:" >&2
      echo "  apt-get install ${missing[*]}" >&2
      exit 1
    fi
    sudo_cmd=(sudo)
  fi
  # Another apt or dpkg (an unattended upgrade, another build) may hold the lock a while: wait
  # for it, but not for ever.
  lock_wait=(-o DPkg::Lock::Timeout="${OSTREL_APT_LOCK_WAIT:-600}")
  if command -v fuser >/dev/null && fuser /var/lib/dpkg/lock-frontend >/dev/null 2>&1; then
    echo "another package manager holds the dpkg lock; waiting up to $((${OSTREL_APT_LOCK_WAIT:-600} / 60)) min for it"
  fi
  "${sudo_cmd[@]}" apt-get "${lock_wait[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "${lock_wait[@]}" install -y -qq \
    --no-install-recommends "${missing[@]}"
fi
