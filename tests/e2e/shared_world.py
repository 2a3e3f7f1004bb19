"""The parts of the world the program runs in, started the same way for the end-to-end tests
(harness.py, desktop.py) and for the bench (bench/world.py): an Xvfb X server, trayer as the
XEmbed notification area, a private session bus, a StatusNotifierWatcher with a host on it, and
a headless Wayland compositor.

Each function takes the caller's `start(label, argv, **options)`, which starts a process in the
caller's world and ends it with that world, and the caller's environment where a part needs it.
A part that does not come up raises WorldError.
"""
import json
import os
import re
import select
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"
WATCHER_NAME = "org.kde.StatusNotifierWatcher"


class WorldError(AssertionError):
    pass


def wait(what, predicate, timeout):
    """Polls until predicate() gives a true value and returns it."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise WorldError(f"waited {timeout} s in vain for {what}")
        time.sleep(0.05)


def environment(folder):
    """A fresh environment below `folder`, with nothing from the caller's desktop: its own
    home, runtime folder and bin folder first on PATH, UTC, the C locale, no session bus (until
    one is started) and X11 for Qt."""
    home = os.path.join(folder, "home")
    runtime = os.path.join(folder, "runtime")
    binaries = os.path.join(folder, "bin")
    for path in (home, runtime, binaries):
        os.makedirs(path, exist_ok=True)
    os.chmod(runtime, 0o700)
    return {
        "PATH": f"{binaries}:/usr/bin:/bin",
        "HOME": home,
        "XDG_RUNTIME_DIR": runtime,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "TZ": "UTC",
        "LC_ALL": "C.UTF-8",
        "DBUS_SESSION_BUS_ADDRESS": "disabled:",
        "NO_AT_BRIDGE": "1",
        "QT_QPA_PLATFORM": "xcb",
        "PYTHONDONTWRITEBYTECODE": "1",
    }


def start_x_server(start, screen):
    """Starts Xvfb on a free display with one screen of `screen` ("1024x768x24") and returns
    the display name."""
    reader, writer = os.pipe()
    try:
        start("Xvfb", ["Xvfb", "-displayfd", str(writer), "-screen", "0", screen, "-nolisten",
                       "tcp", "-noreset"], pass_fds=(writer,))
    finally:
        os.close(writer)
    number = b""
    deadline = time.monotonic() + 30
    try:
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([reader], [], [], left)[0]:
                raise WorldError("Xvfb gave no display number")
            chunk = os.read(reader, 16)
            if not chunk:
                raise WorldError("Xvfb ended before it gave a display number")
            number += chunk
    finally:
        os.close(reader)
    return ":" + number.decode().strip()


def tray_selection_owner(env):
    """The window that owns the XEmbed notification area's selection, 0 for none. Asked by a
    process of its own, so an X server that goes away ends that process, not the caller."""
    result = subprocess.run([PYTHON, "-B", os.path.join(HERE, "xhelper.py"), "owner",
                             "_NET_SYSTEM_TRAY_S0"], env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=60)
    return int(result.stdout.strip() or "0", 0) if result.returncode == 0 else 0


def start_xembed_tray(start, env):
    """Starts trayer, an XEmbed notification area at the top right, and waits until it has
    taken its selection."""
    process = start("trayer", ["trayer", "--edge", "top", "--align", "right", "--widthtype",
                               "request", "--height", "32", "--transparent", "false"])
    wait("the notification area to take its selection", lambda: tray_selection_owner(env), 30)
    return process


def start_session_bus(start, folder):
    """Starts a private session bus with its socket in `folder` and returns its address."""
    bus = start("session-bus", [
        "dbus-daemon", "--nofork", "--config-file=" + os.path.join(HERE, "session-bus.conf"),
        "--address=unix:path=" + os.path.join(folder, "session_bus_socket"),
        "--print-address=1"], stdout=subprocess.PIPE)
    if not select.select([bus.stdout], [], [], 30)[0]:
        raise WorldError("the session bus gave no address")
    address = bus.stdout.readline().decode().strip()
    if not address:
        raise WorldError("the session bus ended before it gave an address")
    return address


def watcher_events(log, kind=None):
    """What the StatusNotifierWatcher logged, one dict an entry, oldest first."""
    if not os.path.exists(log):
        return []
    with open(log) as lines:
        events = [json.loads(line) for line in lines if line.endswith("\n")]
    return [event for event in events if kind is None or event["event"] == kind]


def start_status_notifier_watcher(start, log):
    """Starts the StatusNotifierWatcher with its host on the session bus of the caller's
    environment, logging to `log`, and waits until it is ready."""
    ready = len(watcher_events(log, "ready"))
    process = start("sni-watcher", [PYTHON, "-B", os.path.join(HERE, "sni_watcher.py"), log])
    wait("the StatusNotifierWatcher", lambda: len(watcher_events(log, "ready")) > ready, 30)
    return process


WAYLAND_SOCKET = "wayland-vesperkeep"


def start_wayland(start, env, log, xwayland=False):
    """Starts weston's headless backend with its socket in the environment's runtime folder,
    and with XWayland if asked; `log` is where `start` sends weston's output. Turns `env` into
    that of a Wayland session: no X display unless XWayland serves one, and no platform chosen
    for Qt. Returns the XWayland display name, or None."""
    argv = ["weston", "--backend=headless-backend.so", "--socket=" + WAYLAND_SOCKET,
            "--use-pixman", "--no-config", "--idle-time=0"]
    if xwayland:
        argv.append("--xwayland")
    start("weston", argv)
    socket_path = os.path.join(env["XDG_RUNTIME_DIR"], WAYLAND_SOCKET)
    wait("the Wayland compositor's socket", lambda: os.path.exists(socket_path), 30)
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

    env["DISPLAY"] = wait("XWayland's display", display, 30)
    return env["DISPLAY"]
