# Two bricks on one bus, attached through USB/IP's virtual host controller, are told apart by
# their serial numbers.
modprobe vhci-hcd
attach_brick() {
  local serial
  serial=$(echo "$1" | tr -d :)
  "$OSTREL" sim --port 0 --usbip --set "address $1" --set "name $2" >/tmp/brick-"$serial".log 2>&1 &
  attached=$!
  wait_until 200 usb_device_present "$serial" || fail "brick $serial not enumerated: $(cat /tmp/brick-"$serial".log)"
}
attach_brick 00:16:53:4E:58:0A Alpha
alpha=$attached
attach_brick 00:16:53:4E:58:0B Beta
beta=$attached

expect_success "lsusb sees both on one bus" lsusb -d 0694:0002
[ "$(echo "$output" | grep -c 0694:0002)" -eq 2 ] || fail "lsusb: $output"
[ "$(echo "$output" | cut -d' ' -f2 | sort -u | wc -l)" -eq 1 ] || fail "not one bus: $output"
expect_success "list shows both by serial" "$OSTREL" list
case "$output" in *"usb://0016534E580A"*"usb://0016534E580B"*) ;; *) fail "list: $output" ;; esac
expect_success "usb://SERIAL opens the one meant" "$OSTREL" --link usb://0016534E580B --json info
case "$output" in *'"name":"Beta"'*) ;; *) fail "info of Beta: $output" ;; esac
expect_success "and the other" "$OSTREL" --link usb://0016534E580A --json info
case "$output" in *'"name":"Alpha"'*) ;; *) fail "info of Alpha: $output" ;; esac
expect_success "every telegram size through USB/IP" "$LINK_PROBE" usb://0016534E580A

unplug_brick "$beta"
wait_until 50 sh -c '! grep -qx 0016534E580B /sys/bus/usb/devices/*/serial' || fail "still enumerated"
expect_failure "a brick unplugged is not found" "no NXT brick with serial number 0016534E580B" \
  "$OSTREL" --link usb://0016534E580B battery
expect_success "the other still answers" "$OSTREL" --link usb://0016534E580A battery
unplug_brick "$alpha"
