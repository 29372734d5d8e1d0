# An RFCOMM connection that drops in the middle of a transfer of many exchanges gives a clear
# error soon, and the next command connects again.
bluetooth_controllers
start_bluetooth_brick
pair_with_brick 1234 >/dev/null || fail "pairing failed"

head -c 80000 /dev/urandom >/tmp/big.bin
"$OSTREL" --trace --link "bt://$brick_address" files push /tmp/big.bin >/tmp/client.log 2>&1 &
client=$!
wait_until 300 grep -q "> 01 83" /tmp/client.log ||
  fail "the upload did not get going: $(tail -n 5 /tmp/client.log)"
started=$(date +%s%N)
kill -KILL "$brick"
code=0
wait "$client" || code=$?
elapsed=$(( ($(date +%s%N) - started) / 1000000 ))
said=$(grep -v '^trace ' /tmp/client.log | tail -n 1)
[ "$code" -ne 0 ] || fail "the upload over a dropped connection succeeded: $said"
case "$said" in *"connection"*|*"went away"*|*"reset"*|*"closed"*) ;; *) fail "unclear error: $said" ;; esac
[ "$elapsed" -lt 3000 ] || fail "the error took $elapsed ms: $said"
echo "ok: dropped mid-upload: '$said' after $elapsed ms"

start_bluetooth_brick
expect_success "the next command connects again" "$OSTREL" --link "bt://$brick_address" battery
