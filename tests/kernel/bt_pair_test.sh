# The brick pairs as an NXT does: a wrong PIN is refused with a clear message and leaves nothing
# that blocks the next try; the right one pairs, and bt://ADDRESS then drives the brick.
bluetooth_controllers
start_bluetooth_brick

expect_success "the brick's controller looks like an NXT" hciconfig hci0 -a
for words in "Name: 'NXT'" "Class: 0x000804" "PSCAN ISCAN"; do
  case "$output" in *"$words"*) ;; *) fail "hciconfig has no '$words': $output" ;; esac
done
expect_success "it pairs with a PIN only" hciconfig hci0 sspmode
case "$output" in *"Simple Pairing mode: Disabled"*) ;; *) fail "$output" ;; esac

expect_failure "unpaired, the brick refuses the connection" "pair" \
  "$OSTREL" --link "bt://$brick_address" battery
expect_failure "a wrong PIN is refused" "not paired: org.bluez.Error.Authentication" pair_with_brick 0000
expect_failure "still unpaired after it" "pair" "$OSTREL" --link "bt://$brick_address" battery
expect_success "the right PIN pairs" pair_with_brick 1234
expect_success "bt://ADDRESS drives the paired brick" "$OSTREL" --link "bt://$brick_address" --json info
case "$output" in *"\"address\":\"$brick_address\""*) ;; *) fail "info: $output" ;; esac
expect_success "requests and replies of every size up to 128 bytes over RFCOMM" \
  "$LINK_PROBE" "bt://$brick_address"

# Frozen, the brick takes the connection and the telegram and gives no reply; its late reply
# after it thaws must not answer the next command.
kill -STOP "$brick"
expect_failure "a frozen brick's silence is a reply time-out" "no reply from the brick within" \
  "$OSTREL" --link "bt://$brick_address" battery
kill -CONT "$brick"
expect_success "the next command after the time-out gets its own reply" \
  "$OSTREL" --link "bt://$brick_address" --json info
case "$output" in *'"name":"NXT"'*) ;; *) fail "info after the time-out: $output" ;; esac
