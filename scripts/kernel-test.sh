#!/usr/bin/env bash
# Runs the guest scenarios: each boots a fresh QEMU guest on Debian's own kernel, with the host's
# root mounted read-only over 9p (so the guest runs the build as it is), and drives the real
# links through the kernel's USB stack (dummy_hcd + GadgetFS) and BlueZ.
#
#   scripts/kernel-test.sh               every scenario in tests/kernel/ (after scripts/test.sh)
#   scripts/kernel-test.sh usb_list      the ones named
#
# The kernel package is downloaded and unpacked under build/kernel/, never installed. Each
# scenario's console is kept in build/kernel/logs/. OSTREL_BUILD_DIR names another build.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)

scripts/install-deps.sh kernel
build=$(realpath "${OSTREL_BUILD_DIR:-build}")
for program in tools/ostrel tests/ostrel_link_probe; do
  if [ ! -x "$build/$program" ]; then
    echo "kernel-test.sh: $build/$program is missing: build first (scripts/test.sh)" >&2
    exit 2
  fi
done

cache="$build/kernel"
mkdir -p "$cache/logs"
package_of_kernel() {
  apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}'
}
package=$(package_of_kernel)
if [ -z "$package" ]; then
  apt-get update -qq
  package=$(package_of_kernel)
fi
version=${package#linux-image-}
kernel_dir="$cache/$version"
if [ ! -e "$kernel_dir/boot/vmlinuz-$version" ]; then
  echo "unpacking $package"
  rm -rf "$kernel_dir" "$cache"/*.deb
  (cd "$cache" && apt-get download -qq "$package" 2>&1 | grep -v "unsandboxed" || true)
  dpkg-deb -x "$cache/${package}_"*.deb "$kernel_dir.unpacking"
  depmod -b "$kernel_dir.unpacking" "$version"
  mv "$kernel_dir.unpacking" "$kernel_dir"
  rm -f "$cache"/*.deb
fi

# A tiny initramfs: Debian's static busybox and the modules that mount the host's root.
initramfs="$cache/initramfs-$version.gz"
if [ ! -e "$initramfs" ] || [ tests/kernel/initramfs-init.sh -nt "$initramfs" ]; then
  staging=$(mktemp -d)
  mkdir -p "$staging"/{bin,proc,sys,dev,lower,upper,newroot,modules.d}
  cp /bin/busybox "$staging/bin/busybox"
  cp tests/kernel/initramfs-init.sh "$staging/init"
  for module in virtio_pci 9pnet_virtio 9p overlay; do
    modprobe -d "$kernel_dir" -S "$version" --show-depends "$module"
  done | awk '$1 == "insmod" && !seen[$2]++ {print $2}' | while read -r file; do
    cp "$file" "$staging/modules.d/"
    basename "$file" >>"$staging/modules"
  done
  (cd "$staging" && find . | busybox cpio -o -H newc --quiet | gzip -1) >"$initramfs"
  rm -rf "$staging"
fi

if [ $# -gt 0 ]; then
  scenarios=("$@")
else
  scenarios=()
  for file in tests/kernel/*_test.sh; do
    name=$(basename "$file" .sh)
    scenarios+=("$name")
  done
fi

# One guest per scenario; guests are independent, so a machine with cores to spare runs several.
jobs=${OSTREL_KERNEL_JOBS:-$(( $(nproc) / 2 ))}
[ "$jobs" -ge 1 ] || jobs=1
[ "$jobs" -le 4 ] || jobs=4

# Boots one guest for scenario $1, its console in $2; says how it ended in $code and $why.
boot_guest() {
  local name="$1" log="$2"
  timeout 240 qemu-system-x86_64 -accel tcg,thread=multi -cpu max -m 1024 -smp 2 -nodefaults \
    -nographic -serial stdio -monitor none -no-reboot \
    -kernel "$kernel_dir/boot/vmlinuz-$version" -initrd "$initramfs" \
    -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
    -append "console=ttyS0 panic=-1 quiet KERNEL_DIR=$kernel_dir RUNNER=$source_dir/tests/kernel/guest.sh SOURCE_DIR=$source_dir BUILD_DIR=$build SCENARIO=$name" \
    </dev/null >"$log" 2>&1 || true
  code=$(grep -a -o 'ostrel-scenario-exit [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2 || true)
  why=$(grep -a -o 'FAIL: .*' "$log" | head -n 1 | tr -d '\r' || true)
  why=${why:-no end reported; see $log}
}

# BlueZ's emulated controllers, on a machine busy with other guests, now and then lose a
# pairing or a reset that a real controller would not: a Bluetooth scenario that fails gets a
# second, fresh guest, and the line says what the first one met.
run_scenario() {
  local name="$1" log="$cache/logs/$1.log" started finished seconds code why first=""
  started=$(date +%s%N)
  boot_guest "$name" "$log"
  if [ "$code" != "0" ] && [ "${name#bt_}" != "$name" ]; then
    first=$why
    mv "$log" "$cache/logs/$name.first.log"
    boot_guest "$name" "$log"
  fi
  finished=$(date +%s%N)
  seconds=$(awk "BEGIN {printf \"%.1f\", ($finished - $started) / 1e9}")
  if [ "$code" = "0" ]; then
    echo "passed $name ($seconds s${first:+; a second guest, the first: $first})" \
      >"$cache/logs/$name.result"
  else
    echo "FAILED $name ($seconds s): $why" >"$cache/logs/$name.result"
  fi
}

for name in "${scenarios[@]}"; do
  rm -f "$cache/logs/$name.result"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_scenario "$name" &
done
wait

passed=0
failed=0
for name in "${scenarios[@]}"; do
  line=$(cat "$cache/logs/$name.result" 2>/dev/null || echo "FAILED $name: not run")
  echo "$line"
  case "$line" in passed*) passed=$((passed + 1)) ;; *) failed=$((failed + 1)) ;; esac
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
