# A brick unplugged in the middle of a transfer of many exchanges gives a clear error soon, not
# a hang, and the next command after plugging it in again works.
usb_controller
plug_brick 00:16:53:4E:58:04

head -c 60000 /dev/urandom >/tmp/big.bin
"$OSTREL" --trace --link usb:// files push /tmp/big.bin >/tmp/client.log 2>&1 &
client=$!
# Some of the file is on the brick: the upload is well under way.
wait_until 300 sh -c '[ "$(grep -c "> 01 83" /tmp/client.log)" -gt 20 ]' ||
  fail "the upload did not get going: $(tail -n 5 /tmp/client.log)"
started=$(date +%s%N)
kill -KILL "$brick"
code=0
wait "$client" || code=$?
elapsed=$(( ($(date +%s%N) - started) / 1000000 ))
said=$(grep -v '^trace ' /tmp/client.log | tail -n 1)
[ "$code" -ne 0 ] || fail "the upload to an unplugged brick succeeded: $said"
case "$said" in *unplugged*) ;; *) fail "unclear error: $said" ;; esac
[ "$elapsed" -lt 1000 ] || fail "the error took $elapsed ms: $said"
echo "ok: unplugged mid-upload: '$said' after $elapsed ms"

plug_brick 00:16:53:4E:58:04
expect_success "the next command after plugging it in again works" "$OSTREL" --link usb:// battery
