"""What the desktop scenarios look at: the items of the D-Bus notification area, through the
scene's session bus, and what the program asked of a Wayland compositor."""
import os
import re
import subprocess

import dbus

from world.desktop import WATCHER_NAME as WATCHER, start_status_notifier_watcher
from world.checks import wait_for
from world.desktop import watcher_events

ITEM_INTERFACE = "org.kde.StatusNotifierItem"
PROPERTIES = "org.freedesktop.DBus.Properties"


class Tray:
    """The D-Bus notification area: the watcher with its host, which the scenario starts, stops
    and restarts, and the test's own look at the items through the scene's session bus."""

    def __init__(self, scene):
        self.scene = scene
        self.process = None
        self.log = os.path.join(scene.logs, "sni-watcher.events")
        self.bus = dbus.bus.BusConnection(scene.env["DBUS_SESSION_BUS_ADDRESS"])

    def start(self):
        self.process = start_status_notifier_watcher(self.scene.processes, self.log)

    def stop(self):
        self.scene.processes.stop(self.process)
        self.process = None
        self.scene.wait_for("the StatusNotifierWatcher to leave the bus",
                            lambda: not self.bus.name_has_owner(WATCHER), 15)

    def events(self, kind=None):
        return watcher_events(self.log, kind)

    def items(self):
        """The items registered with the watcher now, as "service/path"."""
        try:
            watcher = self.bus.get_object(WATCHER, "/StatusNotifierWatcher")
            return [str(item) for item in watcher.Get(
                WATCHER, "RegisteredStatusNotifierItems", dbus_interface=PROPERTIES)]
        except dbus.exceptions.DBusException:
            return []  # no watcher, or one that is just leaving

    def wait_items(self, count, what, timeout=30):
        """Waits until exactly `count` items are registered and returns them."""
        found = []

        def test():
            found[:] = [self.items()]
            return len(found[0]) == count

        self.scene.wait_for(what, test, timeout)
        return found[0]

    def wait_empty(self, what, timeout=15):
        """Waits until no item is registered; unlike the waits above, also once the program
        has ended, as its item is to go with it."""
        wait_for(what, lambda: not self.items(), timeout)

    def _item(self, item):
        service, _, path = item.partition("/")
        return self.bus.get_object(service, "/" + path)

    def item_property(self, item, name):
        return self._item(item).Get(ITEM_INTERFACE, name, dbus_interface=PROPERTIES)

    def call(self, item, method, *args):
        getattr(self._item(item), method)(*args, dbus_interface=ITEM_INTERFACE)


def x_windows(scene, caption, visible_only=False):
    """The ids of the program's X windows with this caption."""
    argv = ["xdotool", "search"] + (["--onlyvisible"] if visible_only else [])
    result = subprocess.run(argv + ["--pid", str(scene.program.pid), "--name", f"^{caption}$"],
                            env=scene.env, stdin=subprocess.DEVNULL, capture_output=True,
                            text=True, timeout=60)
    return [int(line) for line in result.stdout.split()]


def tooltip_title(tooltip):
    """The title in an item's ToolTip (icon name, icon pixmaps, title, description)."""
    return str(tooltip[2]) if len(tooltip) >= 3 else ""


# libwayland 1.21 writes "-> xdg_surface@14.get_toplevel(new id xdg_toplevel@15)"; 1.23 puts
# the event queue's name before the arrow and "#" in place of "@".
_REQUEST = re.compile(r"^\[\s*[\d.]+\]\s+(?:\{[^}]*\}\s+)?-> (\w+)[@#](\d+)\.(\w+)\((.*)\)\s*$")


class WaylandWindows:
    """What the program asked of the compositor, read from its WAYLAND_DEBUG=client log: for
    the top-level window with a given title, whether it is mapped now and how often it was
    mapped and unmapped."""

    def __init__(self, log_path, title):
        self.log_path = log_path
        self.title = title

    def history(self):
        """The window's "map" and "unmap" steps in the order they were asked for."""
        if not os.path.exists(self.log_path):
            return []
        surface_of_xdg = {}      # xdg_surface id -> wl_surface id
        toplevel_surface = {}    # xdg_toplevel id -> wl_surface id
        titled = set()           # wl_surface ids whose top-level carries the title
        mapped = set()
        steps = []
        with open(self.log_path, errors="replace") as log:
            for line in log:
                match = _REQUEST.match(line)
                if not match:
                    continue
                kind, number, request, args = match.groups()
                if kind == "xdg_wm_base" and request == "get_xdg_surface":
                    ids = re.findall(r"[@#](\d+)", args)
                    surface_of_xdg[ids[0]] = ids[1]
                elif kind == "xdg_surface" and request == "get_toplevel":
                    toplevel_surface[re.findall(r"[@#](\d+)", args)[0]] = surface_of_xdg.get(number)
                elif kind == "xdg_toplevel" and request == "set_title":
                    surface = toplevel_surface.get(number)
                    if args.strip('"') == self.title:
                        titled.add(surface)
                    else:
                        titled.discard(surface)
                elif kind == "xdg_toplevel" and request == "destroy":
                    surface = toplevel_surface.pop(number, None)
                    if surface in mapped:
                        mapped.discard(surface)
                        steps.append("unmap")
                    titled.discard(surface)
                elif kind == "wl_surface" and request == "attach" and number in titled:
                    if args.startswith("nil"):
                        if number in mapped:
                            mapped.discard(number)
                            steps.append("unmap")
                    elif number not in mapped:
                        mapped.add(number)
                        steps.append("map")
        return steps

    def mapped(self):
        steps = self.history()
        return bool(steps) and steps[-1] == "map"

    def count(self, step):
        return self.history().count(step)

