"""An X server of the world's own (Xvfb), its event log, trayer as the XEmbed notification area,
and what the tests see and do on it: the window tree, mapped or not, the mouse and the keys."""
import json
import os
import re
import select
import sys
import time

from world.checks import Failure, check, wait_for
from world.processes import run_text

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"
XHELPER = os.path.join(HERE, "xhelper.py")


def start_x_server(processes, screen):
    """Starts Xvfb on a free display with one screen of `screen` ("1024x768x24") and returns the
    display name."""
    reader, writer = os.pipe()
    try:
        processes.start("Xvfb", ["Xvfb", "-displayfd", str(writer), "-screen", "0", screen,
                                 "-nolisten", "tcp", "-noreset"], pass_fds=(writer,))
    finally:
        os.close(writer)
    number = b""
    deadline = time.monotonic() + 30
    try:
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([reader], [], [], left)[0]:
                raise Failure("Xvfb gave no display number")
            chunk = os.read(reader, 16)
            if not chunk:
                raise Failure("Xvfb ended before it gave a display number")
            number += chunk
    finally:
        os.close(reader)
    return ":" + number.decode().strip()


def tray_selection_owner(env):
    """The window that owns the XEmbed notification area's selection, 0 for none. Asked by a
    process of its own, so an X server that goes away ends that process, not the caller."""
    result = run_text([PYTHON, "-B", XHELPER, "owner", "_NET_SYSTEM_TRAY_S0"], env)
    return int(result.stdout.strip() or "0", 0) if result.returncode == 0 else 0


def start_xembed_tray(processes, env):
    """Starts trayer, an XEmbed notification area at the top right, and waits until it has taken
    its selection."""
    process = processes.start("trayer", ["trayer", "--edge", "top", "--align", "right",
                                         "--widthtype", "request", "--height", "32",
                                         "--transparent", "false"])
    wait_for("the notification area to take its selection", lambda: tray_selection_owner(env),
             30)
    return process


def close_window(env, wid):
    """Asks a window to close, as a window manager's close button does."""
    run_text([PYTHON, "-B", XHELPER, "close", hex(wid)], env).check_returncode()


class Window:
    def __init__(self, wid, name, wm_class, parent, width, height, x, y):
        self.id, self.name, self.wm_class, self.parent = wid, name, wm_class, parent
        self.width, self.height, self.x, self.y = width, height, x, y

    def centre(self):
        return self.x + self.width // 2, self.y + self.height // 2

    def __repr__(self):
        return (f"0x{self.id:x} {self.name!r} ({self.wm_class}) {self.width}x{self.height}"
                f"+{self.x}+{self.y} parent 0x{self.parent:x}")


_TREE_LINE = re.compile(r'^(\s+)(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \((.*)\)\s+'
                        r'(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$')


class XDisplay:
    """The world's X server with its event log; `wait` is the scene's poll, which gives up once
    the program has ended."""

    def __init__(self, processes, env, logs, wait, screen="1024x768x24", monitor_options=()):
        self.processes, self.env, self.wait = processes, env, wait
        self.events_log = os.path.join(logs, "x-events.log")
        self.root = None
        env["DISPLAY"] = start_x_server(processes, screen)
        processes.start("x-events",
                        [PYTHON, "-B", XHELPER, "monitor", self.events_log, *monitor_options])
        wait("the X event log", lambda: self.events(), 30)

    def start_tray(self):
        return start_xembed_tray(self.processes, self.env)

    def text(self, argv, check_status=True):
        result = run_text(argv, self.env)
        if check_status and result.returncode != 0:
            raise Failure(f"{' '.join(argv)} failed with {result.returncode}: {result.stderr}")
        return result.stdout

    def helper(self, *args):
        return self.text([PYTHON, "-B", XHELPER, *args])

    def events(self, kind=None, window=None):
        """The X events logged so far, in the order the X server reported them."""
        if not os.path.exists(self.events_log):
            return []
        with open(self.events_log) as log:
            lines = [json.loads(line) for line in log if line.endswith("\n")]
        return [event for event in lines
                if (kind is None or event["type"] == kind)
                and (window is None or event.get("window") == window)]

    def tree(self):
        """Every window below the root, by id."""
        windows, stack = {}, []
        root = None
        for line in self.text(["xwininfo", "-root", "-tree"]).splitlines():
            if root is None:
                match = re.search(r"Window id: (0x[0-9a-f]+)", line)
                if match:
                    root = int(match.group(1), 16)
                continue
            match = _TREE_LINE.match(line)
            if not match:
                continue
            indent = len(match.group(1))
            while stack and stack[-1][0] >= indent:
                stack.pop()
            parent = stack[-1][1] if stack else root
            wid = int(match.group(2), 16)
            windows[wid] = Window(wid, match.group(3), match.group(4), parent,
                                  *(int(match.group(n)) for n in (5, 6, 7, 8)))
            stack.append((indent, wid))
        self.root = root
        return windows

    def window_ids(self, pid, visible_only=False):
        argv = ["xdotool", "search"] + (["--onlyvisible"] if visible_only else [])
        output = self.text(argv + ["--pid", str(pid)], check_status=False)
        return {int(line) for line in output.split()}

    def top_levels(self, pid, name=None, visible_only=False):
        """The windows of process `pid` that are children of the root, optionally by caption."""
        ids = self.window_ids(pid, visible_only)
        windows = self.tree()
        return [w for w in windows.values()
                if w.id in ids and w.parent == self.root and (name is None or w.name == name)]

    def property_text(self, wid, name):
        return self.text(["xprop", "-id", str(wid), name])

    def visible(self, wid):
        return "Map State: IsViewable" in self.text(["xwininfo", "-id", str(wid)],
                                                    check_status=False)

    def wait_visible(self, wid, what, timeout=30):
        self.wait(f"{what} to be shown", lambda: self.visible(wid), timeout)

    def wait_hidden(self, wid, what, timeout=30):
        self.wait(f"{what} to be hidden", lambda: not self.visible(wid), timeout)

    def iconify_requests(self, wid):
        """The requests to minimise `wid` sent to the root (WM_CHANGE_STATE to IconicState)."""
        return [event for event in self.events("message", wid)
                if event["name"] == "WM_CHANGE_STATE" and event["data"][0] == 3]

    def xdotool(self, *args):
        self.text(["xdotool", *map(str, args)])

    def press_at(self, position, button=1):
        x, y = position
        self.xdotool("mousemove", x, y, "click", button)

    def wiggle_and_middle_press(self, position):
        """A move across `position` and a middle press there: what must change nothing."""
        x, y = position
        self.xdotool("mousemove", x - 4, y - 4, "sleep", 0.2, "mousemove", x + 4, y + 4,
                     "click", 2)

    def click(self, wid, position, button=1, repeat=1):
        """Clicks at `position` in the client area of `wid`."""
        x, y = position
        self.xdotool("mousemove", "--window", wid, x, y, "click", "--repeat", repeat,
                     "--delay", 100, button)

    def focus(self, wid):
        self.xdotool("windowfocus", "--sync", wid)

    def keys(self, *keys):
        self.xdotool("key", "--delay", 50, *keys)

    def type(self, text):
        self.xdotool("type", "--delay", 50, text)

    def clipboard(self):
        return self.helper("clipboard")

    def close_window(self, wid):
        close_window(self.env, wid)

    def ping(self, wid, token):
        self.helper("ping", hex(wid), str(token))

    def report(self):
        try:
            print("--- windows\n" + self.text(["xwininfo", "-root", "-tree"]), end="")
        except Exception as error:  # the report must not hide the failure
            print(f"(no window tree: {error})")
        sys.stdout.flush()


def check_one(found, what):
    check(len(found) == 1, f"expected one {what}, found {found}")
    return found[0]
