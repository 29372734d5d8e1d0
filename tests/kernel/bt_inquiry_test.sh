# A paired brick is found by name through a real inquiry, and reached through a serial device
# that rfcomm binds to it.
bluetooth_controllers
start_bluetooth_brick --set "name Rover"
pair_with_brick 1234 >/dev/null || fail "pairing failed"
# Paired after an inquiry, the brick is known by its class, whatever its address: doctor and list
# show it. bluetoothd writes the pairing down a moment after it reports it.
wait_until 100 sh -c "'$OSTREL' doctor | grep -qF 'paired brick Rover $brick_address (bt://$brick_address)'" ||
  fail "doctor does not show the paired brick: $("$OSTREL" doctor 2>&1)"
expect_success "list shows the paired brick" "$OSTREL" list
case "$output" in *"bt://$brick_address"*) ;; *) fail "list: $output" ;; esac

expect_success "bt://NAME finds the brick by an inquiry" "$OSTREL" --link bt://Rover --json info
case "$output" in *'"name":"Rover"'*"\"address\":\"$brick_address\""*) ;; *) fail "info: $output" ;; esac
expect_failure "a name nobody has is not found" "Nobody" "$OSTREL" --link bt://Nobody battery

expect_success "rfcomm binds a serial device to the brick" rfcomm -i hci1 bind 0 "$brick_address" 1
expect_success "serial:///dev/rfcomm0 drives it" "$OSTREL" --link serial:///dev/rfcomm0 battery
expect_success "and again, through the same binding" "$OSTREL" --link serial:///dev/rfcomm0 --json info
case "$output" in *'"name":"Rover"'*) ;; *) fail "info over rfcomm: $output" ;; esac
rfcomm release 0

# Renamed, the brick goes by its new name on the air as well, as a brick does.
expect_success "the brick takes a new name" "$OSTREL" --link "bt://$brick_address" name Scout
wait_until 100 sh -c "hciconfig hci0 name | grep -q \"Name: 'Scout'\"" ||
  fail "the controller kept its name: $(hciconfig hci0 name)"
expect_success "an inquiry finds it by the new name" "$OSTREL" --link bt://Scout battery
