#!/bin/sh
# Runs one scenario in a fresh guest (SCENARIO, SOURCE_DIR and BUILD_DIR come on the kernel's
# command line), says how it ended on the console and powers the guest off.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root LANG=C.UTF-8
# The host's own run-time state is not the guest's.
mount -t tmpfs tmpfs /run
# The guest's /tmp is its own, but the tree under test may lie in the host's /tmp (a clone made
# there): keep it reachable at its own path across the new /tmp.
for kept in "$SOURCE_DIR" "$BUILD_DIR"; do
  case "$kept" in
  /tmp/*)
    mkdir -p "/run/kept$kept"
    mount -o bind "$kept" "/run/kept$kept"
    ;;
  esac
done
mount -t tmpfs tmpfs /tmp
for kept in "$SOURCE_DIR" "$BUILD_DIR"; do
  if [ -d "/run/kept$kept" ] && ! [ -d "$kept" ]; then
    mkdir -p "$kept"
    mount -o bind "/run/kept$kept" "$kept"
  fi
done
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
hostname guest
cd "$SOURCE_DIR" || exit 1
(
  set -eu
  . tests/kernel/lib.sh
  . "tests/kernel/$SCENARIO.sh"
) </dev/null
echo "ostrel-scenario-exit $?"
sync
echo o > /proc/sysrq-trigger
sleep 10 2>/dev/null
