"""The Windows program's part of the bench: vesperkeep.exe against the Win32 floor, both under Wine
on an X server of their own with trayer as the notification area, in a Wine prefix made for the
run whose Wine server keeps running between the starts, so every start is a warm one.
"""
import os
import statistics
import subprocess

from bench_world import BenchError, BenchWorld
from report import NONE, Figure, Table, cell, difference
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


def table(results, startup_target):
    """The Windows rows: the same columns as the Linux table."""
    start_up, idle_run, sizes = results["start_up"], results["idle"], results["sizes"]
    program, floor = start_up["vesperkeep"], start_up["floor"]
    idle_program, idle_floor = idle_run["vesperkeep"], idle_run["floor"]
    runs = len(program["mapped_ms"])
    instances = len(idle_program["voluntary"])
    rows = Table("Figure (vesperkeep.exe under Wine)")

    rows.add_text("size of the .exe, KiB", f"{sizes['vesperkeep'] / 1024:.0f}",
                  f"{sizes['floor'] / 1024:.0f}", f"{sizes['vesperkeep'] / sizes['floor']:.2f}x",
                  NONE, NONE)
    rows.add_ratio(f"exec of wine → main window mapped (MapNotify on the root), ms, {runs} runs",
                   program["mapped_ms"], floor["mapped_ms"], target=startup_target)
    rows.add_ratio(f"CPU time of the program's threads to that MapNotify (the Wine server's not "
                   f"counted), ms, {runs} runs", program["cpu_ms"], floor["cpu_ms"])
    for key in ("VmRSS", "VmHWM"):
        rows.add_ratio(f"{key} {RSS_AT_S:g} s after exec, KiB, {runs} runs", program[key],
                       floor[key], 0)
    firings_at_most = max(idle_program["firings"])
    extra = statistics.median(idle_program["awake"]) - statistics.median(idle_floor["awake"])
    rows.add(Figure(f"wakeups: {SAMPLE_S * 1000:.0f}-ms spans with a voluntary context switch, "
                    f"{results['idle_seconds']:.0f} s idle, {instances} runs",
                    idle_program["awake"], idle_floor["awake"],
                    difference(idle_program["awake"], idle_floor["awake"]),
                    f"≤ floor + {firings_at_most} (timer firings)", extra <= firings_at_most, 0))
    rows.add(Figure("voluntary context switches in that span (each request to the Wine server is "
                    "one)", idle_program["voluntary"], idle_floor["voluntary"],
                    difference(idle_program["voluntary"], idle_floor["voluntary"]), digits=0))
    rows.add_ratio(f"CPU time in that span, ms, {instances} runs", idle_program["cpu_ms"],
                   idle_floor["cpu_ms"], 2)
    return rows.lines() + [
        "",
        f"Wine {results['wine']}, a prefix made for the run, its server kept running (warm "
        f"starts). Hidden at {RSS_AT_S:g} s: vesperkeep.exe "
        f"{sum(start_up['hidden']['vesperkeep'])}/{runs} runs; threads while idle: vesperkeep "
        f"{cell(idle_program['threads'], 0)}, floor {cell(idle_floor['threads'], 0)}.",
    ]
