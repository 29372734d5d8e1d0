# What the guest scenarios share: the project's programs, the USB device controller, the
# virtual brick plugged into it, and checks that say what they expected.
OSTREL="$BUILD_DIR/tools/ostrel"
USB_PROBE="$BUILD_DIR/tests/ostrel_usb_probe"

fail() {
  echo "FAIL: $*"
  exit 1
}

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_until() {
  local tenths="$1"
  shift
  while ! "$@" >/dev/null 2>&1; do
    tenths=$((tenths - 1))
    [ "$tenths" -gt 0 ] || return 1
    sleep 0.1
  done
}

# Runs a command that must succeed; its output is in $output.
expect_success() {
  local what="$1"
  shift
  if ! output=$("$@" 2>&1); then
    fail "$what: '$*' failed: $output"
  fi
  echo "ok: $what"
}

# Runs a command that must fail saying $2; its output is in $output.
expect_failure() {
  local what="$1" words="$2"
  shift 2
  if output=$("$@" 2>&1); then
    fail "$what: '$*' succeeded: $output"
  fi
  case "$output" in
    *"$words"*) echo "ok: $what" ;;
    *) fail "$what: '$*' said '$output', not '$words'" ;;
  esac
}

# A USB device controller joined to this kernel's own host controller, and GadgetFS on it.
usb_controller() {
  modprobe dummy_hcd is_high_speed=0
  modprobe gadgetfs
  mkdir -p /dev/gadget
  mount -t gadgetfs gadgetfs /dev/gadget
}

# The serial number sysfs shows for the brick with serial $1 (fails while there is none).
usb_device_present() {
  grep -qx "$1" /sys/bus/usb/devices/*/serial
}

# Plugs a virtual brick with Bluetooth address $1 into the controller (further arguments go to
# ostrel sim) and waits until the kernel has enumerated it; its process id is in $brick.
plug_brick() {
  local address="$1"
  shift
  local serial
  serial=$(echo "$address" | tr -d :)
  "$OSTREL" sim --port 0 --usb-gadget --set "address $address" "$@" >/tmp/brick-"$serial".log 2>&1 &
  brick=$!
  wait_until 100 usb_device_present "$serial" || fail "brick $serial not enumerated: $(cat /tmp/brick-"$serial".log)"
}

unplug_brick() {
  kill "$1"
  wait "$1" || true
}
