# The kernel enumerates the virtual brick as an NXT; list and doctor find it through sysfs and
# usbfs, and usb:// and usb://SERIAL open it.
expect_failure "without GadgetFS ostrel sim says what to load" "modprobe gadgetfs" \
  "$OSTREL" sim --port 0 --usb-gadget
usb_controller
expect_failure "a controller GadgetFS does not serve is named" "serves the USB device controller dummy_udc, not udc9" \
  "$OSTREL" sim --port 0 --usb-gadget udc9
plug_brick 00:16:53:4E:58:01

expect_success "lsusb names it" lsusb -d 0694:0002
case "$output" in *"0694:0002"*) ;; *) fail "lsusb: $output" ;; esac
expect_success "its descriptors are the brick's" lsusb -v -d 0694:0002
for line in "iSerial                 1 0016534E5801" "bEndpointAddress     0x01  EP 1 OUT" \
  "bEndpointAddress     0x82  EP 2 IN" "wMaxPacketSize     0x0040  1x 64 bytes" \
  "bInterfaceClass       255 Vendor Specific Class" "bNumInterfaces          1"; do
  case "$output" in *"$line"*) ;; *) fail "lsusb -v has no '$line': $output" ;; esac
done

expect_success "list shows it by serial" "$OSTREL" list
case "$output" in *"usb://0016534E5801"*) ;; *) fail "list: $output" ;; esac
expect_success "doctor sees it and may open it" "$OSTREL" doctor
case "$output" in *"brick 0016534E5801 at /dev/bus/usb/"*"may open it"*) ;; *) fail "doctor: $output" ;; esac

expect_success "usb:// opens the only brick" "$OSTREL" --link usb:// battery
expect_success "usb://SERIAL opens it" "$OSTREL" --link usb://0016534E5801 --json info
case "$output" in *'"address":"00:16:53:4E:58:01"'*) ;; *) fail "info: $output" ;; esac
expect_failure "another serial is not it" "no NXT brick with serial number 001653AABBCC" \
  "$OSTREL" --link usb://001653AABBCC battery

unplug_brick "$brick"
wait_until 50 sh -c '! grep -q 001653 /sys/bus/usb/devices/*/serial' || fail "still enumerated"
expect_failure "an unplugged brick is not found" "no NXT brick" "$OSTREL" --link usb:// battery
