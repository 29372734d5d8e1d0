# doctor's Bluetooth checks against the real service: a powered adapter, one powered off, and
# bluetoothd not running.
bluetooth_controllers
useradd builder
expect_failure "only root makes a controller the brick" "only root may set up a Bluetooth controller" \
  runuser -u builder -- "$OSTREL" sim --port 0 --bluetooth hci0
expect_failure "a controller that is not there is named" "there is no Bluetooth controller hci7" \
  "$OSTREL" sim --port 0 --bluetooth hci7
start_bluetooth_brick

output=$("$OSTREL" doctor 2>&1 || true)
case "$output" in *"adapter hci1, powered on"*) ;; *) fail "doctor with a powered adapter: $output" ;; esac
btmgmt --index 1 power off >/dev/null
output=$("$OSTREL" doctor 2>&1 || true)
case "$output" in *"adapter hci1, powered off"*) ;; *) fail "doctor with the adapter off: $output" ;; esac
echo "ok: doctor sees the adapter on and off"

unplug_brick "$brick"
kill "$bluetoothd"
wait "$bluetoothd" || true
expect_failure "ostrel sim --bluetooth says bluetoothd is not running" "bluetoothd is not running" \
  "$OSTREL" sim --port 0 --bluetooth hci0
output=$("$OSTREL" doctor 2>&1 || true)
case "$output" in *"Bluetooth service: not running"*"fix: sudo systemctl enable --now bluetooth"*) ;;
  *) fail "doctor without bluetoothd: $output" ;;
esac
echo "ok: doctor says bluetoothd is not running"
