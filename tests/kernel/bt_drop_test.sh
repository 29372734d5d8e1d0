# An RFCOMM connection that drops in the middle of a transfer of many exchanges gives a clear
# error soon, and the next command connects again.
bluetooth_controllers
start_bluetooth_brick
pair_with_brick 1234 >/dev/null || fail "pairing failed"

end_brick_mid_upload "bt://$brick_address" 80000 3000
case "$said" in *"connection"*"reset"*) ;; *) fail "unclear error: $said" ;; esac
echo "ok: dropped mid-upload: '$said' after $elapsed ms"

start_bluetooth_brick
expect_success "the next command connects again" "$OSTREL" --link "bt://$brick_address" battery
