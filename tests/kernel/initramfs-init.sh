#!/bin/busybox sh
# The guest's first program: mounts the host's root read-only over 9p with a tmpfs on top, so
# the guest runs the host's own programs and the project's build, and hands over to the
# scenario runner. KERNEL_DIR (the unpacked kernel package) and RUNNER come on the kernel's
# command line.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
for module in $(cat /modules); do insmod "/modules.d/$module"; done
mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=512000 hostroot /lower
mount -t tmpfs -o size=512m tmpfs /upper
mkdir -p /upper/data /upper/work
mount -t overlay -o lowerdir=/lower,upperdir=/upper/data,workdir=/upper/work overlay /newroot
# The kernel's modules from the unpacked package, where modprobe looks for them.
mkdir -p /newroot/usr/lib/modules
mount --bind "/lower$KERNEL_DIR/lib/modules" /newroot/usr/lib/modules
mount --move /proc /newroot/proc
mount --move /sys /newroot/sys
mount --move /dev /newroot/dev
exec switch_root /newroot /bin/sh "$RUNNER"
