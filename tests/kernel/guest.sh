#!/bin/sh
# Runs one scenario in a fresh guest (SCENARIO, SOURCE_DIR and BUILD_DIR come on the kernel's
# command line), says how it ended on the console and powers the guest off.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root LANG=C.UTF-8
# The host's own run-time state is not the guest's.
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /tmp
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
