# A brick unplugged in the middle of a transfer of many exchanges gives a clear error soon, not
# a hang, and the next command after plugging it in again works.
usb_controller
plug_brick 00:16:53:4E:58:04

end_brick_mid_upload usb:// 60000 1000
case "$said" in *unplugged*) ;; *) fail "unclear error: $said" ;; esac
echo "ok: unplugged mid-upload: '$said' after $elapsed ms"

plug_brick 00:16:53:4E:58:04
expect_success "the next command after plugging it in again works" "$OSTREL" --link usb:// battery
