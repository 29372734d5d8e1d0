# Other hosts' USB libraries set the configuration the brick already has, and reset the device
# before configuring it; the brick answers both at once and then takes telegrams. (Clearing the
# endpoints' halt while a transfer was under way made each such request wait until the host
# gave up.)
usb_controller
plug_brick 00:16:53:4E:58:03
cat > /tmp/reconfigure.py <<'PY'
import usb.core

GET_BATTERY_LEVEL = bytes([0x00, 0x0B])


def battery(device):
    device.write(0x01, GET_BATTERY_LEVEL, timeout=1000)
    reply = bytes(device.read(0x82, 64, timeout=1000))
    if reply[:3] != bytes([0x02, 0x0B, 0x00]) or len(reply) != 5:
        raise SystemExit("reply " + reply.hex())
    return reply[3] | reply[4] << 8


device = usb.core.find(idVendor=0x0694, idProduct=0x0002)
device.set_configuration()
print("configured again:", battery(device), "mV")
device.reset()
device = usb.core.find(idVendor=0x0694, idProduct=0x0002)
device.set_configuration()
print("after a reset:", battery(device), "mV")
PY
expect_success "a second configuration and a reset are answered at once" \
  timeout 5 /usr/bin/python3 /tmp/reconfigure.py
case "$output" in *"after a reset: "*" mV"*) ;; *) fail "$output" ;; esac
