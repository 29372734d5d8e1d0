# A user who is not root gets the message that names the udev rule until the project's rule is
# installed; with it, the same user drives the brick.
usb_controller
# The rules the host has for NXT bricks (ours once installed, other tools') are not the guest's.
for rule in $(grep -l 0694 /etc/udev/rules.d/* /usr/lib/udev/rules.d/* /usr/local/lib/udev/rules.d/* 2>/dev/null); do
  rm -f "$rule"
done
/lib/systemd/systemd-udevd --daemon
useradd --create-home --groups plugdev builder
as_builder() { runuser -u builder -- "$@"; }

expect_failure "only root plugs a brick in" "only root may use GadgetFS" \
  as_builder "$OSTREL" sim --port 0 --usb-gadget
plug_brick 00:16:53:4E:58:05
udevadm settle
expect_failure "without the rule the error names it" "udev rule" as_builder "$OSTREL" --link usb:// battery
# doctor reports a problem it found by failing.
output=$(as_builder "$OSTREL" doctor 2>&1 || true)
case "$output" in *"may not open it"*"no udev rule gives access to NXT bricks"*) ;; *) fail "doctor: $output" ;; esac

cp packaging/udev/70-ostrel-nxt.rules /etc/udev/rules.d/
udevadm control --reload-rules
udevadm trigger --action=add --subsystem-match=usb
udevadm settle
expect_success "with the rule the same user drives the brick" as_builder "$OSTREL" --link usb:// battery
expect_success "and doctor agrees" as_builder "$OSTREL" doctor
case "$output" in *"this user may open it"*) ;; *) fail "doctor with the rule: $output" ;; esac
