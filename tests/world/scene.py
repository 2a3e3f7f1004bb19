"""One scenario's world in a temporary folder of its own: a fresh environment, the processes it
started, and the parts it has (an X server, buses, recorders, the program; Scene names them all),
which a scenario adds as it needs them. Used as a context manager, it ends every process and
removes its folder, pass or fail, and on failure prints what the parts logged."""
import os
import shutil
import signal
import sys
import tempfile
import traceback

from world.buses import SystemBus
from world.checks import Failure, wait_for, wait_for_count
from world.journal import Journal
from world.processes import Processes
from world.x import XDisplay


def fresh_environment(folder):
    """A fresh environment below `folder`, with nothing from the caller's desktop: its own home,
    runtime folder and bin folder first on PATH, UTC, the C locale, no session bus (until one is
    started) and X11 for Qt."""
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


class Scene:
    """The folder, environment and processes of one scenario, and the parts it has. A part is
    None (or empty) until the scenario or its scene maker adds it; nothing else is added:

    x               the X server with its event monitor (start_x), and on it the notification
                    area (start_tray)
    bus             the private system bus with the logind stand-in (start_system_bus)
    journal         the stand-in journal (start_journal)
    recorders       the stand-ins for the stop command and the archiver, and what they saw
    program         the program under test, a ProgramPart: it offers `ended()`, the reason a
                    wait gives up once it has ended, and `close()`
    other_programs  program parts besides `program`, such as a second copy started on the
                    same settings
    machine         the Windows machine that packages go onto (the installer's scenes)

    `work` is the program's working folder, where the settings file goes; a scene maker may
    point it elsewhere, as the installer's scenes do at the installed settings folder.
    `x_monitor_options` says what the X event monitor does besides logging: "wm-state" answers
    maps and unmaps as a window manager would, for a program that waits for one."""

    __slots__ = ("name", "dir", "work", "bin", "logs", "env", "processes", "x_monitor_options",
                 "x", "bus", "journal", "recorders", "program", "other_programs", "machine")

    def __init__(self, name, x_monitor_options=()):
        self.name = name
        # The harness's process id in the name tells the clean-up after a killed run whose it is.
        self.dir = tempfile.mkdtemp(prefix=f"vesperkeep-e2e-{name}-{os.getpid()}-")
        self.work = self._folder("work")
        self.bin = self._folder("bin")
        self.logs = self._folder("logs")
        self.env = fresh_environment(self.dir)
        self.processes = Processes(self.logs, self.env, self.dir)
        self.x_monitor_options = tuple(x_monitor_options)
        self.x = self.bus = self.journal = self.recorders = self.program = self.machine = None
        self.other_programs = []

    def _folder(self, name):
        path = os.path.join(self.dir, name)
        os.makedirs(path)
        return path

    def wait_for(self, what, predicate, timeout):
        """Polls until predicate() gives a true value and returns it; fails after `timeout`
        seconds, or at once when the program has ended."""
        return wait_for(what, predicate, timeout, self._program_ended)

    def wait_for_count(self, what, read, count, timeout):
        """Polls read() until it gives at least `count` things and returns them; fails as
        wait_for does."""
        return wait_for_count(what, read, count, timeout, self._program_ended)

    def _program_ended(self):
        return self.program.ended() if self.program is not None else None

    def start_x(self, screen="1024x768x24"):
        self.x = XDisplay(self.processes, self.env, self.logs, self.wait_for, screen,
                          self.x_monitor_options)
        return self.x

    def start_tray(self):
        return self.x.start_tray()

    def start_system_bus(self):
        self.bus = SystemBus(self.processes, self.env, self.dir, self.logs, self.wait_for)
        return self.bus

    def start_journal(self):
        """The stand-in journal; a program part that runs on Linux starts it if the scenario
        has not, so no record reaches the machine's journal."""
        if self.journal is None:
            self.journal = Journal(self.processes, self.dir, self.logs, self.wait_for)
        return self.journal

    def write_settings(self, lines, ending="\n"):
        with open(os.path.join(self.work, "dbbkcfg.txt"), "w", newline="") as out:
            out.write("".join(line + ending for line in lines))

    def __enter__(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(sig, self._interrupted)
        return self

    @staticmethod
    def _interrupted(number, _frame):
        raise Failure(f"interrupted by signal {number}")

    def __exit__(self, kind, value, trace):
        try:
            if kind is not None:
                print(f"FAILED: {self.name}: {value}", flush=True)
                if not isinstance(value, Failure):
                    traceback.print_exception(kind, value, trace)
                self.report()
        finally:
            for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                signal.signal(sig, signal.SIG_IGN)
            programs = [part for part in (self.program, *self.other_programs) if part]
            for program in programs:
                program.close()
            self.processes.stop_all()
            for program in programs:
                program.after_close()
            shutil.rmtree(self.dir, ignore_errors=True)
        return False

    def report(self):
        # The records first: a failure's cause is mostly there, and they are short.
        self.report_records()
        if self.x is not None:
            self.x.report()
        if self.program is not None:
            self.program.report()
        for name in sorted(os.listdir(self.logs)):
            path = os.path.join(self.logs, name)
            with open(path, errors="replace") as log:
                text = log.read()
            if len(text) > 20000:
                text = "...\n" + text[-20000:]
            print(f"--- {name}\n{text}", end="" if text.endswith("\n") or not text else "\n")
        sys.stdout.flush()

    def report_records(self):
        """Each record the programs of the scene made so far, a line each: the journal's, or
        the event log's of a program under Wine."""
        lines = []
        if self.journal is not None:
            try:
                lines = [f"{record.get('PRIORITY', '?')} {record.step}: {record.get('MESSAGE')}"
                         for record in self.journal.records()]
            except Failure as failure:
                lines = [str(failure)]
        elif self.program is not None and hasattr(self.program, "records"):
            try:
                lines = [f"{kind}: {text}" for kind, text in self.program.records()]
            except (OSError, ValueError) as error:
                lines = [f"(no records: {error})"]
        if lines:
            print("--- records\n" + "\n".join(lines))
            sys.stdout.flush()
