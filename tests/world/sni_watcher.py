"""A StatusNotifierWatcher with a host, as a desktop panel offers them on its session bus, for the
end-to-end tests: sni_watcher.py LOG.

It owns org.kde.StatusNotifierWatcher, keeps the list of registered items, drops an item whose
owner leaves the bus, and registers a host of its own (org.kde.StatusNotifierHost-PID), so that
IsStatusNotifierHostRegistered is true. Every registration and removal is logged to LOG, one
JSON object a line with the real time. The bus is the one in DBUS_SESSION_BUS_ADDRESS.
"""
import json
import os
import signal
import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
WATCHER_INTERFACE = "org.kde.StatusNotifierWatcher"
PROPERTIES_INTERFACE = "org.freedesktop.DBus.Properties"
ITEM_PATH = "/StatusNotifierItem"


class Watcher(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, WATCHER_PATH)
        self.bus = bus
        self.log = log
        self.items = {}  # "service/path" -> the unique name that owns it
        self.hosts = set()
        bus.add_signal_receiver(self._owner_changed, "NameOwnerChanged",
                                "org.freedesktop.DBus", "org.freedesktop.DBus",
                                "/org/freedesktop/DBus")

    def _write(self, **event):
        event["t"] = time.time()
        self.log.write(json.dumps(event) + "\n")
        self.log.flush()

    def _owner_changed(self, name, old, new):
        if new or not old:
            return
        for item, owner in list(self.items.items()):
            if owner == old:
                del self.items[item]
                self._write(event="item-unregistered", item=item)
                self.StatusNotifierItemUnregistered(item)
        if name in self.hosts:
            self.hosts.discard(name)

    @dbus.service.method(WATCHER_INTERFACE, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # A client names either its bus name or, as some do, the object path of its item.
        if service.startswith("/"):
            item = sender + service
        else:
            item = service + ITEM_PATH
        if item in self.items:
            self._write(event="item-again", item=item, sender=sender)
            return
        self.items[item] = sender
        self._write(event="item-registered", item=item, sender=sender)
        self.StatusNotifierItemRegistered(item)

    @dbus.service.method(WATCHER_INTERFACE, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierHost(self, service, sender=None):
        self.hosts.add(service)
        self._write(event="host-registered", host=service)
        self.StatusNotifierHostRegistered()

    @dbus.service.signal(WATCHER_INTERFACE, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.signal(WATCHER_INTERFACE, signature="s")
    def StatusNotifierItemUnregistered(self, item):
        pass

    @dbus.service.signal(WATCHER_INTERFACE, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    def _properties(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(sorted(self.items), signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(bool(self.hosts)),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, in_signature="", out_signature="s",
                         path_keyword="object_path", connection_keyword="connection")
    def Introspect(self, object_path, connection):
        # Clients such as Qt read the properties only where the introspection declares them.
        xml = dbus.service.Object.Introspect(self, object_path, connection)
        declared = "".join(
            f'<property name="{name}" type="{signature}" access="read"/>'
            for name, signature in (("RegisteredStatusNotifierItems", "as"),
                                    ("IsStatusNotifierHostRegistered", "b"),
                                    ("ProtocolVersion", "i")))
        opening = f'<interface name="{WATCHER_INTERFACE}">'
        return xml.replace(opening, opening + declared, 1)

    @dbus.service.method(PROPERTIES_INTERFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        properties = self._properties()
        if interface != WATCHER_INTERFACE or name not in properties:
            raise dbus.exceptions.DBusException(
                f"no property {interface}.{name}",
                name="org.freedesktop.DBus.Error.UnknownProperty")
        return properties[name]

    @dbus.service.method(PROPERTIES_INTERFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self._properties() if interface == WATCHER_INTERFACE else {}


def main():
    if len(sys.argv) != 2:
        sys.exit(f"usage: {sys.argv[0]} LOG")
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    loop = GLib.MainLoop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, sig, loop.quit)
    with open(sys.argv[1], "a") as log:
        watcher = Watcher(bus, log)
        host = dbus.service.BusName(f"org.kde.StatusNotifierHost-{os.getpid()}", bus)
        watcher.RegisterStatusNotifierHost(host.get_name(), sender=bus.get_unique_name())
        # The watcher's name last: a client that sees it finds the host already there. The
        # watcher holds it, as the name is released once nothing refers to it.
        watcher.held_name = dbus.service.BusName(WATCHER_NAME, bus, do_not_queue=True)
        watcher._write(event="ready")
        loop.run()
    # Leaving at once: the bus takes the names back, and nothing is left to tidy.
    sys.stdout.flush()
    os._exit(0)


if __name__ == "__main__":
    main()
