"""The world the bench runs programs in: an Xvfb server with trayer as its notification area and
no window manager, and a fresh environment in a temporary folder, all made as the end-to-end tests
make them (tests/world); programs started through bench-x, and what /proc tells about them. Every
process started here is ended by `close`, or with the bench should it die.
"""
import datetime
import os
import subprocess
import time

from world import faketime
from world.checks import Failure
from world.processes import Processes, stop_group
from world.recorders import add_shell_recorder, set_shell_behaviour
from world.scene import fresh_environment
from world.x import start_x_server, start_xembed_tray


class BenchError(RuntimeError):
    pass


class BenchWorld:
    def __init__(self, folder, bench_x, name):
        self.folder = folder
        self.bench_x = bench_x
        self.name = name
        self.logs = os.path.join(folder, "logs")
        os.makedirs(self.logs, exist_ok=True)
        self.bin = os.path.join(folder, "bin")
        # The tests' environment, with no way to the machine's system bus either: nothing the
        # program does here can reach logind.
        self.env = fresh_environment(folder)
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = f"unix:path={os.path.join(folder, 'no-system-bus')}"
        self.processes = Processes(self.logs, self.env, folder)

    def start(self, label, argv, cwd=None, **options):
        return self.processes.start(label, argv, cwd=cwd or self.folder, **options)

    def open(self):
        """Starts the X server and the notification area, as the end-to-end tests do, and puts
        the recorder that stands in for the stop command on PATH: a program whose stop command
        cannot be found says so in a box at start instead of hiding."""
        try:
            self.env["DISPLAY"] = start_x_server(self.processes, "1280x1024x24")
            start_xembed_tray(self.processes, self.env)
        except Failure as error:
            raise BenchError(str(error)) from error
        self.add_recorder("stop-database")
        return self

    def close(self):
        self.processes.stop_all()

    def end(self, running):
        """Ends a program started by launch."""
        running.stop()

    def add_recorder(self, name, creates=None):
        """A stand-in for a started program: logs each launch to NAME.launches in its working
        folder, where the program under measure runs; with `creates`, it writes that file
        (relative to the working folder) before it ends, as 7z writes its archive."""
        add_shell_recorder(self.bin, name, f"$PWD/{name}.launches")
        if creates is not None:
            set_shell_behaviour(self.bin, name, creates=creates)

    def launch(self, label, program, cwd, clock=None, timeout_ms=20000):
        """Starts `program` (a path, or a command line as a list) in `cwd` through bench-x and
        waits until its main window is mapped. With `clock` (the variables of
        faketime.environment) the program runs under libfaketime; bench-x keeps the real
        clock."""
        argv = list(program) if isinstance(program, (list, tuple)) else [program]
        if clock:
            argv = ["/usr/bin/env"] + [f"{key}={value}" for key, value in clock.items()] + argv
        helper = self.start(label, [self.bench_x, "launch", str(timeout_ms)] + argv, cwd=cwd,
                            stdout=subprocess.PIPE, text=True)
        first = helper.stdout.readline().split()
        if len(first) != 3 or first[0] != "pid":
            raise BenchError(f"{label}: bench-x said {first!r}")
        running = Running(label, helper, int(first[1]), int(first[2]) / 1e9, clock is not None)
        second = helper.stdout.readline().split()
        if not second or second[0] != "mapped":
            running.stop()
            raise BenchError(f"{label}: the main window was not mapped ({second!r}); "
                             f"see {self.processes.log_path(label)}")
        running.mapped_ms = float(second[1])
        running.cpu_to_map_ms = float(second[3])
        return running

    def hidden_in_tray(self, pid):
        """Whether the program `pid` shows no top-level window and has an icon in the
        notification area."""
        windows = self.windows(pid)
        return (not any(w[0] == "top" and w[1] == "viewable" for w in windows)
                and any(w[0] == "embedded" and w[1] == "viewable" for w in windows))

    def shows_window(self, pid):
        return any(w[0] == "top" and w[1] == "viewable" for w in self.windows(pid))

    def windows(self, pid):
        """The windows of `pid`: (where, state, kind) for each, as bench-x lists them."""
        out = subprocess.run([self.bench_x, "windows", str(pid)], env=self.env, check=True,
                             capture_output=True, text=True).stdout
        return [tuple(line.split()[1:]) for line in out.splitlines()]


def settings_file(folder, backup_time):
    """A settings file in `folder`, the folder a program runs in: the recorders as stop command
    and archiver, and a shutdown window from 23:00 to 01:00 that never opens."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "dbbkcfg.txt"), "w") as out:
        out.write(f"stop-database now\n{folder}/\n{folder}/dbbkcfg.txt\n{backup_time}\n"
                  "23:00:00\n01:00:00\n")
    return folder


def far_backup_time():
    """A backup time twelve hours away on the real clock (the program runs in UTC), so no check
    of this run reaches it."""
    later = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(hours=12)
    return later.strftime("%H:%M:%S")


class Running:
    """A program started through bench-x: its pid, when it was started (CLOCK_MONOTONIC, the
    clock of time.monotonic) and how long its main window took to map."""

    def __init__(self, label, helper, pid, started, faked):
        self.label, self.helper, self.pid, self.started = label, helper, pid, started
        self.faked = faked
        self.mapped_ms = None
        self.cpu_to_map_ms = None

    def since_start(self):
        return time.monotonic() - self.started

    def wait_until(self, seconds_after_start):
        left = seconds_after_start - self.since_start()
        if left > 0:
            time.sleep(left)

    def stop(self):
        stop_group(self.helper)
        if self.faked:
            faketime.remove_shared_memory(self.pid)


def status(pid):
    """The fields of /proc/PID/status that the bench reads, in KiB or counts."""
    values = {}
    with open(f"/proc/{pid}/status") as lines:
        for line in lines:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM", "RssAnon", "RssFile", "Threads"):
                values[key] = int(value.split()[0])
    return values


def activity(pid):
    """Voluntary and involuntary context switches and time on a CPU (ns) of all threads."""
    voluntary = involuntary = cpu_ns = threads = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as lines:
                for line in lines:
                    if line.startswith("voluntary_ctxt_switches:"):
                        voluntary += int(line.split()[1])
                    elif line.startswith("nonvoluntary_ctxt_switches:"):
                        involuntary += int(line.split()[1])
            with open(f"/proc/{pid}/task/{task}/schedstat") as line:
                cpu_ns += int(line.read().split()[0])
            threads += 1
        except FileNotFoundError:
            continue  # a thread that ended while being read
    return {"voluntary": voluntary, "involuntary": involuntary, "cpu_ns": cpu_ns,
            "threads": threads}
