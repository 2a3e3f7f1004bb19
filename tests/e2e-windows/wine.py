"""The Windows program's world under Wine: the X server, notification area, event log and
process handling of the Linux end-to-end harness, plus a Wine prefix of the scene's own, the
program and its Wine server under one faked clock, recorder stand-ins for the programs it starts,
and a probe that reads the program's windows from inside the Wine session.
"""
import os
import re
import shutil
import subprocess
import sys
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

import harness  # noqa: E402
from harness import FAKETIME_LIBRARY, Failure, check  # noqa: E402,F401

MAIN_CLASS = "TMain"
MAIN_CAPTION = harness.MAIN_CAPTION
TITLE = harness.TITLE
DAY = harness.DAY
# Control ids of the main window.
EDITS = {f"Edit{n}": 100 + n for n in range(1, 7)}
HIDE_BUTTON = 301
# The text of a message box and its icon, as Wine's message box numbers them.
BOX_TEXT = 0xFFFF
BOX_ICON = 0x440
# The prefix's big folders of system libraries, which nothing here writes: linked, not copied.
SHARED_FOLDERS = ("drive_c/windows/system32", "drive_c/windows/syswow64",
                  "drive_c/windows/winsxs")
WINE_QUIET = {
    "WINEDEBUG": "-all,err+module",
    # No Mono or Gecko installer, no menu entries on the host.
    "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
    "WINEARCH": "win64",
    # libfaketime would date the prefix's files too, and Wine would then rebuild the prefix.
    "NO_FAKE_STAT": "1",
}


def parse_time(text):
    """Seconds since midnight of a "YYYY-MM-DD HH:MM:SS.mmm" reading on the test's day."""
    day, clock = text.split(" ")
    check(day == DAY, f"a reading on {day}, not on the test's day {DAY}")
    return day_seconds(clock)


def day_seconds(text):
    """Seconds since midnight of "HH:MM:SS" or "HH:MM:SS.mmm"."""
    hours, minutes, seconds = text.split(":")
    return int(hours) * 3600 + int(minutes) * 60 + float(seconds)


def clock_text(seconds):
    whole = int(seconds)
    return f"{whole // 3600:02}:{whole // 60 % 60:02}:{whole % 60:02}.{int(seconds * 10) % 10}"


def wine_major_version():
    """The major version of the Wine on PATH: 10 for "wine-10.0 (Debian 10.0~repack-6)"."""
    text = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout
    match = re.match(r"wine-(\d+)", text)
    return int(match.group(1)) if match else 0


class Launch:
    """One run of a recorder stand-in, as it logged it."""

    def __init__(self, line):
        fields = line.rstrip("\n").split("\t")
        check(len(fields) == 4, f"a recorder wrote {line!r}")
        self.name = fields[0]
        self.created = parse_time(fields[1])  # when the program started it: its WinExec
        self.ran = parse_time(fields[2])
        self.command_line = fields[3]

    def __repr__(self):
        return (f"Launch({self.name}, started {clock_text(self.created)}, ran "
                f"{clock_text(self.ran)}, {self.command_line!r})")


class Probe:
    """The probe program, running in the scene's Wine session: one command a line in, its answer
    ending in a line "." out."""

    def __init__(self, process):
        self.process = process
        self.ask_raw("")  # its greeting

    def ask_raw(self, command):
        if command:
            try:
                self.process.stdin.write(command + "\n")
                self.process.stdin.flush()
            except (BrokenPipeError, OSError):
                return None
        lines = []
        while True:
            line = self.process.stdout.readline()
            if not line:
                return None  # the probe ended with its Wine session
            line = line.rstrip("\n")
            if line == ".":
                return lines
            lines.append(line)

    def ask(self, command):
        lines = self.ask_raw(command)
        if lines is None:
            raise Failure(f"the probe ended while asked {command!r}")
        return lines

    def now(self):
        """The faked local time in the Wine session, in seconds since midnight."""
        return parse_time(self.ask("now")[0])

    def reading(self):
        """now(), or None once the probe has ended with its Wine session."""
        lines = self.ask_raw("now")
        return None if lines is None else parse_time(lines[0])

    def top_levels(self):
        """(handle, visible, class, caption) of every top-level window of the session."""
        windows = []
        for line in self.ask("top"):
            handle, visible, kind, caption = line.split("\t", 3)
            windows.append((handle, visible == "1", kind, caption))
        return windows

    def children(self, handle):
        found = []
        for line in self.ask(f"children {handle}"):
            child, number, visible, kind, text = line.split("\t", 4)
            found.append({"handle": child, "id": int(number), "visible": visible == "1",
                          "class": kind, "text": text})
        return found

    def text(self, handle, control):
        answer = self.ask(f"text {handle} {control}")
        check(answer and answer[0].startswith("ok "), f"reading control {control}: {answer}")
        return answer[0][3:]

    def sync(self, handle):
        answer = self.ask(f"sync {handle}")
        check(answer == ["ok"], f"the window {handle} did not answer a sent message: {answer}")

    def click(self, handle, control):
        answer = self.ask(f"click {handle} {control}")
        check(answer == ["ok"], f"pressing control {control} of {handle}: {answer}")

    def rect(self, handle):
        answer = self.ask(f"rect {handle}")
        check(answer and not answer[0].startswith("error"), f"no rectangle of {handle}")
        return tuple(int(value) for value in answer[0].split())


class WineScene(harness.Scene):
    """One scenario's world with the Windows program under Wine."""

    def __init__(self, name, program, recorder, probe):
        super().__init__(program, name)
        self.recorder_path = os.path.abspath(recorder)
        self.probe_path = os.path.abspath(probe)
        self.prefix = os.path.join(self.dir, "wineprefix")
        self.env.update(WINE_QUIET)
        self.env["WINEPREFIX"] = self.prefix
        # A zone away from UTC, so a reading of the UTC clock cannot pass for the local one;
        # and a locale whose short date is dd/MM/yyyy with ":" between the parts of a time.
        self.env["TZ"] = "VKT-5:45"
        self.env["LC_ALL"] = "en_GB.UTF-8"
        self.leg_prefix = os.environ.get("WINEPREFIX")
        self.probe = None
        self.clock_env = {}
        self.main = None  # the main window's handle as the probe gives it

    def start_x(self):
        # No window manager here, so for Wine 10 the event monitor gives the WM_STATE answers it
        # waits for before it hides a window (docs/windows.md); Wine 8 waits for none, and
        # answers it does not wait for upset its showing of a hidden window.
        super().start_x(*(["wm-state"] if wine_major_version() >= 10 else []))

    # --- the prefix and the session -------------------------------------------------------

    def make_prefix(self):
        """A prefix of the scene's own, so that its Wine server runs under the scene's clock:
        a copy of the one the leg made when there is one, else a new one (some 10 s)."""
        leg = self.leg_prefix
        if leg and os.path.exists(os.path.join(leg, "system.reg")):
            for folder, subfolders, files in os.walk(leg):
                relative = os.path.relpath(folder, leg)
                target = os.path.join(self.prefix, relative)
                os.makedirs(target, exist_ok=True)
                shared = any(relative == part or relative.startswith(part + os.sep)
                             for part in SHARED_FOLDERS)
                for entry in subfolders + files:
                    source = os.path.join(folder, entry)
                    if os.path.islink(source):
                        os.symlink(os.readlink(source), os.path.join(target, entry))
                        if entry in subfolders:
                            subfolders.remove(entry)
                    elif entry in files:
                        if shared:
                            os.link(source, os.path.join(target, entry))
                        else:
                            shutil.copy2(source, os.path.join(target, entry))
            return
        os.makedirs(self.prefix)
        # Its Wine server goes with it: the scene's own starts under the scene's clock.
        self._run_text(["sh", "-c", "wineboot -i && wineserver -k"])

    def write_settings(self, lines, ending="\r\n"):
        with open(os.path.join(self.work, "dbbkcfg.txt"), "w", newline="") as out:
            out.write("".join(line + ending for line in lines))

    def add_stand_ins(self, *names):
        """The recorder under each name in the working folder, where WinExec finds it."""
        for name in names:
            shutil.copy(self.recorder_path, os.path.join(self.work, name))

    def launches(self, name=None):
        log = os.path.join(self.work, "launches.log")
        if not os.path.exists(log):
            return []
        with open(log, newline="\n") as lines:
            found = [Launch(line) for line in lines if line.endswith("\n")]
        return [launch for launch in found if name is None or launch.name == name]

    def start_program(self, clock=None, speed=1):
        """Starts the program in the working folder. With `clock` ("01:58:30" on the test's day)
        the program, its Wine server and everything the program starts share one faked clock
        that begins there and runs `speed` times as fast as the real one."""
        check(speed <= 20, "above x20 the Wine server spins and start-up is unreliable")
        self.make_prefix()
        env = dict(self.env)
        if clock:
            self.clock_env = {
                "LD_PRELOAD": FAKETIME_LIBRARY,
                "FAKETIME": f"@{DAY} {clock}" + (f" x{speed:g}" if speed != 1 else ""),
                "FAKETIME_DONT_RESET": "1",
            }
            env.update(self.clock_env)
        # The Wine server first, from the same process as the program, so that both keep the
        # clock that process starts: timers run in the server.
        self.program = self.start("vesperkeep", [
            "sh", "-c", 'wineserver -p && exec wine "$0"', self.program_path], env=env,
            cwd=self.work)
        if clock:
            # libfaketime's shared clock, named after the first faked process: this one.
            self.clock_env["FAKETIME_SHARED"] = (f"/faketime_sem_{self.program.pid} "
                                                 f"/faketime_shm_{self.program.pid}")

    def start_probe(self):
        """The probe, once the program has brought up its Wine session (it must not be the
        one that starts the Wine server), on the program's clock."""
        env = dict(self.env)
        env.update(self.clock_env)
        process = self.start("probe", ["wine", self.probe_path], env=env, cwd=self.work,
                             stdout=subprocess.PIPE, stdin=subprocess.PIPE, text=True)
        self.probe = Probe(process)
        return self.probe

    def session_running(self):
        return self.probe is not None and self.probe.process.poll() is None

    def __exit__(self, kind, value, trace):
        if kind is not None:
            # While the session still runs, so its windows are in the report.
            print(f"FAILED: {self.name}: {value}", flush=True)
            if not isinstance(value, Failure):
                traceback.print_exception(kind, value, trace)
            self._report()
            if self.session_running():
                print("--- the session's windows, as the probe sees them")
                for window in self.probe.ask_raw("top") or []:
                    print(window)
            sys.stdout.flush()
        try:
            if self.probe is not None:
                self.probe.process.stdin.close()
        except OSError:
            pass
        # Every process of the session and the Wine server, pass or fail.
        try:
            subprocess.run(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        except (OSError, subprocess.TimeoutExpired):
            pass
        super().__exit__(None, None, None)
        return False

    # --- windows ------------------------------------------------------------------------------

    def find_main(self, timeout=30):
        """Waits for the main window to exist in the session and returns its handle."""
        def find():
            for handle, _visible, kind, caption in self.probe.top_levels():
                if kind == MAIN_CLASS and caption == MAIN_CAPTION:
                    return handle
            return None

        self.main = self.wait_for(f'a {MAIN_CLASS} window captioned "{MAIN_CAPTION}"', find,
                                  timeout)
        return self.main

    def main_visible(self):
        return any(handle == self.main and visible
                   for handle, visible, _, _ in self.probe.top_levels())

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

    def x_window(self, name, timeout=30):
        """The X window of the program's top level named `name` (Wine names it by the
        caption)."""
        def find():
            found = self.top_levels(name)
            return found[0].id if found else None

        return self.wait_for(f'an X window named "{name}"', find, timeout)

    def icons(self):
        """The docked icon windows: what the program's session put into the notification
        area, below trayer's panel."""
        windows = self.tree()
        panels = {w.id for w in windows.values()
                  if w.parent == self.root and w.wm_class.endswith('"trayer"')}
        found = []
        for window in windows.values():
            parent = window.parent
            while parent in windows and parent not in panels:
                parent = windows[parent].parent
            if parent in panels and window.wm_class and window.wm_class.endswith(".exe\""):
                found.append(window)
        return found
