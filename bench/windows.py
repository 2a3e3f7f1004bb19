"""The Windows program's part of the bench: vesperkeep.exe against the Win32 floor, both under Wine
on an X server of their own with trayer as the notification area, in a Wine prefix made for the
run whose Wine server keeps running between the starts, so every start is a warm one. Their
start-up phase comes after the Linux one, their idle phase beside the Linux idle phase.
"""
import os
import subprocess
from dataclasses import dataclass
from typing import Optional

import idle
import startup
from bench_world import BenchError, BenchWorld
from idle import Idle
from startup import StartUp
from world import wine

# The program hides two seconds after its window is made, once its icon is docked (under Wine
# some four seconds after exec); its memory is read after that.
RSS_AT_S = 5.0
# Idle wakeups are counted as the spans of this length with any voluntary context switch.
SAMPLE_S = 0.1


class WineBenchWorld(BenchWorld):
    def __init__(self, folder, bench_x, name):
        super().__init__(folder, bench_x, name)
        self.env.update(wine.environment(os.path.join(folder, "wineprefix")))
        self.running = []  # programs kept until their session ends

    def open(self):
        super().open()
        os.makedirs(self.env["WINEPREFIX"], exist_ok=True)
        self.start_session()
        return self

    def start_session(self):
        """The prefix, made on the first call, and a Wine server that stays until the session
        ends; the desktop process comes up with the prefix's services."""
        with open(os.path.join(self.logs, "wineboot.log"), "ab") as out:
            if subprocess.run(["sh", "-c", "wineserver -p && wineboot -i"], env=self.env,
                              stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                              timeout=120).returncode != 0:
                raise BenchError(f"Wine could not start its session; see {self.logs}")

    def end_session(self):
        wine.end_server(self.env, timeout=60)
        for running in self.running:
            running.stop()
        self.running = []

    def restart_session(self):
        """Ends the session with every program in it and starts a new one."""
        self.end_session()
        self.start_session()

    def close(self):
        self.end_session()
        super().close()

    def end(self, running):
        """Keeps the program running until its session ends. Under Wine, once a program that
        had an icon in the notification area has ended, the desktop process holds up every
        window made after it for some ten seconds before it is mapped."""
        self.running.append(running)

    def launch(self, label, program, cwd, clock=None, timeout_ms=20000):
        # The start check looks for the stop command's program and 7z.exe as the start would, and
        # a box would come before the window: empty files of those names are found. The backup
        # time is never reached, so neither runs.
        for name in ("stop-database.exe", "7z.exe"):
            open(os.path.join(cwd, name), "ab").close()
        return super().launch(label, program, cwd, clock, timeout_ms)

    def hidden_in_tray(self, pid):
        # The docked icon belongs to Wine's explorer.exe, not to the program.
        if self.shows_window(pid):
            return False
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env=self.env, check=True,
                              capture_output=True, text=True).stdout
        return any('("explorer.exe" "explorer.exe")' in line and " 1x1+" not in line
                   and line.startswith(" " * 8) for line in tree.splitlines())


def programs(build):
    """The two programs as command lines, and the sizes of their files."""
    files = {"vesperkeep": os.path.join(build, "app", "vesperkeep.exe"),
             "floor": os.path.join(build, "bench", "vesperkeep-floor-win32.exe")}
    for path in files.values():
        if not os.path.exists(path):
            raise BenchError(f"missing {path}: cross-build vesperkeep and "
                             "vesperkeep-floor-win32 with -DVESPERKEEP_BENCH=ON first")
    return ({name: ["wine", path] for name, path in files.items()},
            {name: os.path.getsize(path) for name, path in files.items()})


@dataclass
class WindowsPair:
    """vesperkeep.exe against the Win32 floor: the sizes of the two files (bytes), Wine's version,
    their start-ups and, once measured, their idle span."""
    sizes: dict
    wine: str
    start_up: StartUp
    idle: Optional[Idle] = None


def start_ups(world, programs, sizes, runs, log):
    """The start-up phase under Wine; the session is restarted after it, so the idle phase finds
    no ended program holding up its windows."""
    start = startup.measure(world, programs, runs, log, RSS_AT_S)
    world.restart_session()
    version = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
    return WindowsPair(sizes, version, start)


def idle_span(world, programs, instances, seconds, log):
    """The idle phase under Wine, its wakeups counted as sampled spans."""
    return idle.measure(world, programs, instances, seconds, log, SAMPLE_S)
