#!/usr/bin/env python3
"""Pairs this computer's Bluetooth controller with a brick as a user would, through BlueZ:
finds the brick by an inquiry, then pairs with the PIN given; prints how it ended.

    pair.py ADAPTER ADDRESS PIN       e.g. pair.py hci1 00:16:53:4E:58:01 1234

Exit status 0 when paired; otherwise 1 and the D-Bus error BlueZ gave
(org.bluez.Error.AuthenticationFailed for a wrong PIN)."""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

AGENT_PATH = "/org/ostrel/test/agent"


class Agent(dbus.service.Object):
    def __init__(self, bus, pin):
        super().__init__(bus, AGENT_PATH)
        self.pin = pin

    @dbus.service.method("org.bluez.Agent1", in_signature="o", out_signature="s")
    def RequestPinCode(self, device):
        return self.pin

    @dbus.service.method("org.bluez.Agent1", in_signature="", out_signature="")
    def Release(self):
        pass

    @dbus.service.method("org.bluez.Agent1", in_signature="", out_signature="")
    def Cancel(self):
        pass


def main():
    adapter_name, address, pin = sys.argv[1:4]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    Agent(bus, pin)
    manager = dbus.Interface(bus.get_object("org.bluez", "/org/bluez"), "org.bluez.AgentManager1")
    manager.RegisterAgent(AGENT_PATH, "KeyboardOnly")
    adapter_path = "/org/bluez/" + adapter_name
    device_path = adapter_path + "/dev_" + address.replace(":", "_")
    adapter = dbus.Interface(bus.get_object("org.bluez", adapter_path), "org.bluez.Adapter1")
    loop = GLib.MainLoop()
    outcome = {}

    def known():
        objects = dbus.Interface(bus.get_object("org.bluez", "/"),
                                 "org.freedesktop.DBus.ObjectManager").GetManagedObjects()
        return device_path in objects

    def paired():
        outcome["error"] = None
        loop.quit()

    def refused(error):
        outcome["error"] = error.get_dbus_name()
        loop.quit()

    def pair():
        if not known():
            return True
        try:
            adapter.StopDiscovery()
        except dbus.DBusException:
            pass
        device = dbus.Interface(bus.get_object("org.bluez", device_path), "org.bluez.Device1")
        device.Pair(reply_handler=paired, error_handler=refused, timeout=60)
        return False

    def too_long():
        outcome["error"] = "the brick was not found by the inquiry"
        loop.quit()

    if not known():
        adapter.StartDiscovery()
    GLib.timeout_add(200, pair)
    GLib.timeout_add_seconds(60, too_long)
    loop.run()
    if outcome["error"]:
        print("not paired: " + outcome["error"])
        return 1
    print("paired")
    return 0


if __name__ == "__main__":
    sys.exit(main())
