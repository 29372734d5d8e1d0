# Every telegram size the brick's USB buffer takes goes through the kernel and back unchanged; a
# reply that does not come is a time-out, and so is a brick that takes no telegram; the next
# command after either works.
usb_controller
plug_brick 00:16:53:4E:58:03

expect_success "requests of 3 to 64 bytes and replies of 6 to 64 bytes" "$LINK_PROBE" usb://
expect_success "the brick answers after the probe" "$OSTREL" --link usb:// battery

kill -STOP "$brick"
expect_failure "a frozen brick takes no telegram" "the brick took no telegram within 1000 ms" \
  "$OSTREL" --link usb:// battery
kill -CONT "$brick"
expect_success "the next command after the time-out works" "$OSTREL" --link usb:// --json info
case "$output" in *'"name":"NXT"'*) ;; *) fail "info after the time-out: $output" ;; esac
