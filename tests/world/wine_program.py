"""The Windows program as a part of a scene under Wine: a Wine prefix of the scene's own, the
program and its Wine server under one faked clock, and a probe that reads the program's windows
from inside the Wine session (wine_probe). The X server and notification area are the scene's, as
in the Linux suite; the event log is read from the program's debug output (event_log).
"""
import os
import subprocess

from world import faketime
from world.checks import Failure, check
from world.clock import DAY
from world.event_log import WINE_DEBUG, event_log_records, event_log_reports
from world.processes import ProgramPart, run_text
from world.layout import FIELD_NAMES, HIDE_BUTTON_NAME, MAIN_CAPTION, TITLE, win32_id
from world.recorders import WineRecorders
from world.scene import Scene
from world.wine_probe import Probe
from world.wine import (ZONE, copy_prefix, end_server, environment, made_prefix,
                        x_monitor_options)

MAIN_CLASS = "TMain"
# The text of a message box and its icon, as Wine's message box numbers them.
BOX_TEXT = 0xFFFF
BOX_ICON = 0x440
# The fastest clock Wine keeps up with; above it the Wine server spins and start-up is
# unreliable.
FASTEST_SPEED = 20


def field_ids():
    """The control id of each field of the main window, by name."""
    return {name: win32_id(name) for name in FIELD_NAMES}


# `wineserver -p` ends with 2, and says nothing, where a server already runs for the prefix: then
# something started Wine before the program, on the real clock, and the scene is told so.
_START_WITH_OWN_SERVER = """
wineserver -p || { echo "a Wine server already ran in $WINEPREFIX before the program" >&2; exit 2; }
exec wine "$0"
"""


class WineProgram(ProgramPart):
    """vesperkeep.exe in the scene's Wine session. `path` goes to wine as it is: a Linux path,
    or the Windows path of a program installed in the prefix."""

    def __init__(self, scene, path, probe):
        super().__init__(scene)
        self.path = path
        self.probe_path = os.path.abspath(probe)
        self.prefix = os.path.join(scene.dir, "wineprefix")
        scene.env.update(environment(self.prefix, debug=WINE_DEBUG))
        scene.env["TZ"] = ZONE
        # A locale whose short date is dd/MM/yyyy with ":" between the parts of a time.
        scene.env["LC_ALL"] = "en_GB.UTF-8"
        self.leg_prefix = os.environ.get("WINEPREFIX")
        self.probe = None
        self.clock_env = {}
        self.main = None  # the main window's handle as the probe gives it

    # --- the prefix and the session -----------------------------------------------------------

    def make_prefix(self):
        """A prefix of the scene's own, so that its Wine server runs under the scene's clock:
        a copy of the one the leg made when there is one, else a new one (some 10 s). Made once:
        a package may have been installed into it before the program starts."""
        if made_prefix(self.prefix):
            return
        if made_prefix(self.leg_prefix):
            copy_prefix(self.leg_prefix, self.prefix)
            return
        os.makedirs(self.prefix)
        # Its Wine server goes with it: the scene's own starts under the scene's clock.
        result = run_text(["sh", "-c", "wineboot -i && wineserver -k"], self.scene.env)
        check(result.returncode == 0, f"wineboot failed with {result.returncode}: {result.stderr}")

    def start(self, clock=None, speed=1):
        """Starts the program in the working folder. With `clock` ("01:58:30" on the test's day)
        the program, its Wine server and everything the program starts share one faked clock
        that begins there and runs `speed` times as fast as the real one."""
        check(speed <= FASTEST_SPEED,
              f"above x{FASTEST_SPEED} the Wine server spins and start-up is unreliable")
        self.make_prefix()
        env = dict(self.scene.env)
        if clock:
            self.clock_env = faketime.environment(f"@{DAY} {clock}", speed)
            env.update(self.clock_env)
        # The Wine server first, from the same process as the program, so that both keep the
        # clock that process starts: timers run in the server.
        self.process = self.scene.processes.start("vesperkeep", [
            "sh", "-c", _START_WITH_OWN_SERVER, self.path], env=env, cwd=self.scene.work)
        if clock:
            # libfaketime's shared clock, named after the first faked process: this one.
            self.clock_env["FAKETIME_SHARED"] = faketime.shared_clock(self.process.pid)

    def records(self, label="vesperkeep"):
        """What the program started as `label` has reported to the event log so far:
        event_log_records of its output."""
        return event_log_records(self.scene.processes.log_path(label))

    def reports(self, label="vesperkeep"):
        """The reports behind records(): event id, user, strings (event_log_reports)."""
        return event_log_reports(self.scene.processes.log_path(label))

    def start_second(self, label="vesperkeep-second"):
        """Another vesperkeep.exe in the same session, working folder and clock, once the first
        has brought the session up: a second start, as a second sign-in would make."""
        env = dict(self.scene.env)
        env.update(self.clock_env)
        return self.scene.processes.start(label, ["wine", self.path], env=env,
                                          cwd=self.scene.work)

    def start_probe(self):
        """The probe, on the program's clock, once the program has started its Wine server:
        a probe that came first would start one of its own, on the real clock."""
        self.scene.wait_for("the program's Wine server", self._server_started, 30)
        env = dict(self.scene.env)
        env.update(self.clock_env)
        process = self.scene.processes.start("probe", ["wine", self.probe_path], env=env,
                                             cwd=self.scene.work, stdout=subprocess.PIPE,
                                             stdin=subprocess.PIPE, text=True)
        self.probe = Probe(process)
        return self.probe

    def _server_started(self):
        """Whether the program's shell has started the server and become wine; an ended
        program counts too, for the wait to report it."""
        try:
            with open(f"/proc/{self.process.pid}/cmdline", "rb") as command:
                return not command.read().startswith(b"sh\0")
        except FileNotFoundError:
            return True

    def session_running(self):
        return self.probe is not None and self.probe.process.poll() is None

    def report(self):
        # While the session still runs, so its windows are in the report.
        if self.session_running():
            print("--- the session's windows, as the probe sees them")
            for window in self.probe.ask_raw("top") or []:
                print(window)

    def close(self):
        try:
            if self.probe is not None:
                self.probe.process.stdin.close()
        except OSError:
            pass
        # Every process of the session and the Wine server, pass or fail.
        end_server(self.scene.env)

    # --- windows --------------------------------------------------------------------------------

    def find_main(self, timeout=30):
        """Waits for the main window to exist in the session and returns its handle."""
        def find():
            for handle, _visible, kind, caption in self.probe.top_levels():
                if kind == MAIN_CLASS and caption == MAIN_CAPTION:
                    return handle
            return None

        self.main = self.scene.wait_for(f'a {MAIN_CLASS} window captioned "{MAIN_CAPTION}"',
                                        find, timeout)
        return self.main

    def main_visible(self):
        return any(handle == self.main and visible
                   for handle, visible, _, _ in self.probe.top_levels())

    def control(self, name):
        """The handle of the main window's control `name`, found by its id in the layout."""
        number = win32_id(name)
        for child in self.probe.children(self.main):
            if child["id"] == number:
                return child["handle"]
        raise Failure(f"the window has no control {name} (id {number})")

    def hide_button_centre(self):
        """Where "Hide" is on the screen, as the running window reports it."""
        left, top, right, bottom = self.probe.rect(self.control(HIDE_BUTTON_NAME))
        return (left + right) // 2, (top + bottom) // 2

    def field_text(self, name):
        return self.probe.text(self.main, win32_id(name))

    def message_boxes(self):
        """The visible message boxes of the program: handles, in the order the session lists
        them (newest first)."""
        return [handle for handle, visible, kind, caption in self.probe.top_levels()
                if visible and kind == "#32770" and caption == TITLE]

    def box_text(self, handle):
        for child in self.probe.children(handle):
            if child["id"] == BOX_TEXT:
                return child["text"]
        raise Failure(f"the message box {handle} has no text")

    def box_has_icon(self, handle):
        return any(child["id"] == BOX_ICON and child["visible"]
                   for child in self.probe.children(handle))

    def x_window(self, name, timeout=30, visible_only=False):
        """The X window of the program's top level named `name` (Wine names it by the
        caption)."""
        def find():
            found = self.x.top_levels(self.process.pid, name, visible_only)
            return found[0].id if found else None

        return self.scene.wait_for(f'an X window named "{name}"', find, timeout)

    def x_top_levels(self, name):
        return self.x.top_levels(self.process.pid, name)

    def icons(self):
        """The docked icon windows: what the program's session put into the notification
        area, below trayer's panel."""
        windows = self.x.tree()
        panels = {w.id for w in windows.values()
                  if w.parent == self.x.root and w.wm_class.endswith('"trayer"')}
        found = []
        for window in windows.values():
            parent = window.parent
            while parent in windows and parent not in panels:
                parent = windows[parent].parent
            if parent in panels and window.wm_class and window.wm_class.endswith(".exe\""):
                found.append(window)
        return found


def make_scene(name, program, recorder, probe):
    scene = Scene(name, x_monitor_options())
    scene.program = WineProgram(scene, os.path.abspath(program), probe)
    scene.recorders = WineRecorders(os.path.abspath(recorder), scene.work)
    return scene
