# What the guest scenarios share: the project's programs, the USB device controller, the
# virtual brick plugged into it, and checks that say what they expected.
OSTREL="$BUILD_DIR/tools/ostrel"
LINK_PROBE="$BUILD_DIR/tests/ostrel_link_probe"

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
  wait_until 200 usb_device_present "$serial" || fail "brick $serial not enumerated: $(cat /tmp/brick-"$serial".log)"
}

unplug_brick() {
  kill "$1"
  wait "$1" || true
}

# Two Bluetooth controllers joined by BlueZ's emulator, and one bluetoothd for both: hci0 is
# the brick's, hci1 the computer's (libbluetooth's default route takes the newest, hci1).
bluetooth_controllers() {
  modprobe bluetooth
  modprobe hci_vhci
  modprobe rfcomm
  mkdir -p /run/dbus
  dbus-daemon --system --fork
  # On a loaded machine the kernel may give up on an emulated controller's first reset: then
  # it never reads its address, and the emulator starts again.
  local attempt
  for attempt in 1 2 3; do
    btvirt -l2 >/tmp/btvirt.log 2>&1 &
    emulator=$!
    if wait_until 100 sh -c '[ "$(hciconfig -a | grep -c "BD Address: 00:AA")" -eq 2 ]'; then
      break
    fi
    [ "$attempt" -lt 3 ] || fail "the emulated controllers did not start: $(hciconfig -a)"
    kill "$emulator"
    wait "$emulator" || true
    wait_until 50 sh -c '! hciconfig | grep -q hci'
  done
  # Left off until set up: the brick's controller must never have Secure Simple Pairing on.
  printf '[Policy]\nAutoEnable=false\n' >/tmp/bluetoothd.conf
  /usr/libexec/bluetooth/bluetoothd -n -f /tmp/bluetoothd.conf >/tmp/bluetoothd.log 2>&1 &
  bluetoothd=$!
  wait_until 100 dbus-send --system --print-reply --dest=org.bluez / \
    org.freedesktop.DBus.Introspectable.Introspect || fail "bluetoothd did not start"
  btmgmt --index 1 power on >/dev/null
}

# Makes hci0 the virtual brick (further arguments go to ostrel sim); its process id is in
# $brick and its address in $brick_address.
start_bluetooth_brick() {
  "$OSTREL" sim --port 0 --bluetooth hci0 "$@" >/tmp/bt-brick.log 2>&1 &
  brick=$!
  wait_until 200 grep -q "Bluetooth device" /tmp/bt-brick.log ||
    fail "the brick did not start: $(cat /tmp/bt-brick.log)"
  brick_address=$(sed -n 's|.*bt://\(.*\)|\1|p' /tmp/bt-brick.log)
}

pair_with_brick() {
  python3 tests/kernel/pair.py hci1 "$brick_address" "$1"
}

# Ends the brick ($brick) in the middle of a file upload over link $1 (a file of $2 bytes): the
# upload must fail within $3 ms. What the tool said is in $said, how long it took in $elapsed.
end_brick_mid_upload() {
  local link="$1" size="$2" limit="$3" client started code=0
  head -c "$size" /dev/urandom >/tmp/big.bin
  "$OSTREL" --trace --link "$link" files push /tmp/big.bin >/tmp/client.log 2>&1 &
  client=$!
  # Some of the file is on the brick: the upload is under way.
  wait_until 300 grep -q "> 01 83" /tmp/client.log ||
    fail "the upload did not get going: $(tail -n 5 /tmp/client.log)"
  started=$(date +%s%N)
  kill -KILL "$brick"
  wait "$client" || code=$?
  elapsed=$(( ($(date +%s%N) - started) / 1000000 ))
  said=$(grep -v '^trace ' /tmp/client.log | tail -n 1)
  [ "$code" -ne 0 ] || fail "the upload to a brick that went succeeded: $said"
  [ "$elapsed" -lt "$limit" ] || fail "the error took $elapsed ms: $said"
}
