#!/usr/bin/env bash
# Builds the Debian packages (Release, static library) with cpack: ostrel, libostrel-dev and
# python3-ostrel. To test them it installs them system-wide with apt-get (saying so first),
# builds a consumer against the installed files with CMake and with pkg-config, imports the
# Python package, and removes them again, also when a step fails. Then builds the shared library
# and checks a consumer and its exported symbols against an install into a scratch prefix. The
# packages stay in build-deb/; lintian, where installed, checks them.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh package
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "package.sh: testing the packages installs them system-wide, which needs root; there is no sudo" >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
consumer() {
  cmake -DSOURCE_DIR="$PWD/tests/install_consumer" -DPROJECT_ROOT="$PWD" -DGENERATOR=Ninja -DCXX=c++ "$@" \
    -P tests/install_consumer/run.cmake
}

echo "== Debian packages"
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DOSTREL_BUILD_TOOLS=ON -DOSTREL_BUILD_EXAMPLES=OFF -DOSTREL_BUILD_PYTHON=ON \
  -DOSTREL_PYTHON_INSTALL_DIR=lib/python3/dist-packages "${launcher[@]}" >/dev/null
cmake --build build-deb
rm -f build-deb/*.deb
(cd build-deb && cpack -G DEB >/dev/null)
debs=(build-deb/ostrel_*.deb build-deb/libostrel-dev_*.deb build-deb/python3-ostrel_*.deb)
for deb in "${debs[@]}"; do dpkg-deb --field "$deb" Package Depends; done
if command -v lintian >/dev/null; then
  # Findings that are choices, each said why in packaging/lintian-overrides.
  lintian --fail-on error,warning --suppress-tags-from-file packaging/lintian-overrides "${debs[@]}"
else
  echo "lintian is not installed (Debian package lintian): the packages are not checked by it"
fi
echo "installing system-wide to test them: ostrel libostrel-dev python3-ostrel (removed again at the end)"
trap 'echo "removing the test install: ostrel libostrel-dev python3-ostrel"
  "${sudo_cmd[@]}" apt-get remove -y -qq ostrel libostrel-dev python3-ostrel >/dev/null' EXIT
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
  --no-install-recommends "${debs[@]/#/./}" >/dev/null
ostrel --version
test -f /usr/share/man/man1/ostrel-motor.1.gz
test -f /usr/lib/udev/rules.d/70-ostrel-nxt.rules
/usr/bin/python3 -c 'import ostrel; print("python3-ostrel", ostrel.__version__)'
consumer -DPREFIX=/usr -DWORK_DIR="$PWD/build-deb/consumer"
echo "the installed packages serve a CMake and a pkg-config consumer"

echo "== shared library"
cmake -S . -B build-shared -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
  -DOSTREL_BUILD_EXAMPLES=ON -DOSTREL_BUILD_PYTHON=OFF "${launcher[@]}" >/dev/null
cmake --build build-shared
consumer -DBUILD_DIR="$PWD/build-shared" -DWORK_DIR="$PWD/build-shared/consumer"
echo "the shared library serves a CMake and a pkg-config consumer and exports no internal symbol"
