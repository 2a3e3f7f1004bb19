"""The parts of a modern desktop session: a private session bus, a StatusNotifierWatcher with a
host on it (the D-Bus notification area of KDE Plasma, GNOME's AppIndicator extension and the
Wayland panels), and a headless Wayland compositor with or without XWayland. Each part is a
process of the world, ended with it."""
import json
import os
import re

from world.buses import start_bus
from world.checks import wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"
WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WAYLAND_SOCKET = "wayland-vesperkeep"


def start_session_bus(processes, env, folder):
    """Starts a private session bus with its socket in `folder`, points `env` at it and returns
    its address."""
    address = start_bus(processes, "session-bus", os.path.join(folder, "session_bus_socket"))
    env["DBUS_SESSION_BUS_ADDRESS"] = address
    return address


def watcher_events(log, kind=None):
    """What the StatusNotifierWatcher logged, one dict an entry, oldest first."""
    if not os.path.exists(log):
        return []
    with open(log) as lines:
        events = [json.loads(line) for line in lines if line.endswith("\n")]
    return [event for event in events if kind is None or event["event"] == kind]


def start_status_notifier_watcher(processes, log):
    """Starts the StatusNotifierWatcher with its host on the session bus of the world's
    environment, logging to `log`, and waits until it is ready."""
    ready = len(watcher_events(log, "ready"))
    process = processes.start("sni-watcher", [PYTHON, "-B", os.path.join(HERE, "sni_watcher.py"),
                                              log])
    wait_for("the StatusNotifierWatcher", lambda: len(watcher_events(log, "ready")) > ready, 30)
    return process


def start_wayland(processes, env, xwayland=False):
    """Starts weston's headless backend with its socket in the environment's runtime folder, and
    with XWayland if asked. Turns `env` into that of a Wayland session: no X display unless
    XWayland serves one, and no platform chosen for Qt. Returns the XWayland display name, or
    None."""
    argv = ["weston", "--backend=headless-backend.so", "--socket=" + WAYLAND_SOCKET,
            "--use-pixman", "--no-config", "--idle-time=0"]
    if xwayland:
        argv.append("--xwayland")
    processes.start("weston", argv)
    log = processes.log_path("weston")
    socket_path = os.path.join(env["XDG_RUNTIME_DIR"], WAYLAND_SOCKET)
    wait_for("the Wayland compositor's socket", lambda: os.path.exists(socket_path), 30)
    for name in ("DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    env["WAYLAND_DISPLAY"] = WAYLAND_SOCKET
    env["XDG_SESSION_TYPE"] = "wayland"
    if not xwayland:
        return None

    def display():
        with open(log, errors="replace") as out:
            match = re.search(r"xserver listening on display (:\d+)", out.read())
        return match.group(1) if match else None

    env["DISPLAY"] = wait_for("XWayland's display", display, 30)
    return env["DISPLAY"]
