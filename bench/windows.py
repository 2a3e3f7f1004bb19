"""The Windows program's part of the bench: vesperkeep.exe against the Win32 floor, both under Wine
on an X server of their own with trayer as the notification area, in a Wine prefix made for the
run whose Wine server keeps running between the starts, so every start is a warm one.
"""
import os
import statistics
import subprocess

from world import BenchError, World

WINE_ENV = {
    "WINEDEBUG": "-all",
    # No Mono or Gecko installer, no menu entries on the host.
    "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
    "WINEARCH": "win64",
}
# The program hides two seconds after its window is made, once its icon is docked (under Wine
# some four seconds after exec); its memory is read after that.
RSS_AT_S = 5.0
# Idle wakeups are counted as the spans of this length with any voluntary context switch.
SAMPLE_S = 0.1


class WineWorld(World):
    def __init__(self, folder, bench_x, name):
        super().__init__(folder, bench_x, name)
        self.env.update(WINE_ENV)
        self.env["WINEPREFIX"] = os.path.join(folder, "wineprefix")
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
        subprocess.run(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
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


def table(results, cell, ratio, startup_target):
    """The Windows rows: the same columns as the Linux table."""
    s, i, sizes = results["start_up"], results["idle"], results["sizes"]
    runs = len(s["vesperkeep"]["mapped_ms"])
    instances = len(i["vesperkeep"]["voluntary"])
    rows = ["| Figure (vesperkeep.exe under Wine) | vesperkeep median (min–max) | "
            "floor median (min–max) | ratio | target | |",
            "|---|---|---|---|---|---|"]

    def add(figure, real, floor, shown_ratio, target, met, digits=1):
        verdict = "—" if met is None else "met" if met else "**missed**"
        rows.append(f"| {figure} | {cell(real, digits)} | {cell(floor, digits)} | {shown_ratio} "
                    f"| {target} | {verdict} |")

    rows.append(f"| size of the .exe, KiB | {sizes['vesperkeep'] / 1024:.0f} | "
                f"{sizes['floor'] / 1024:.0f} | {sizes['vesperkeep'] / sizes['floor']:.2f}x "
                "| — | — |")
    r = ratio(s["vesperkeep"]["mapped_ms"], s["floor"]["mapped_ms"])
    add(f"exec of wine → main window mapped (MapNotify on the root), ms, {runs} runs",
        s["vesperkeep"]["mapped_ms"], s["floor"]["mapped_ms"], f"{r:.2f}x",
        f"≤ {startup_target:.2f}x", r <= startup_target)
    add(f"CPU time of the program's threads to that MapNotify (the Wine server's not counted), "
        f"ms, {runs} runs", s["vesperkeep"]["cpu_ms"], s["floor"]["cpu_ms"],
        f"{ratio(s['vesperkeep']['cpu_ms'], s['floor']['cpu_ms']):.2f}x", "—", None)
    for key in ("VmRSS", "VmHWM"):
        add(f"{key} {RSS_AT_S:g} s after exec, KiB, {runs} runs", s["vesperkeep"][key],
            s["floor"][key], f"{ratio(s['vesperkeep'][key], s['floor'][key]):.2f}x", "—", None,
            0)
    fires = max(i["vesperkeep"]["firings"])
    real_w = statistics.median(i["vesperkeep"]["awake"])
    floor_w = statistics.median(i["floor"]["awake"])
    add(f"wakeups: {SAMPLE_S * 1000:.0f}-ms spans with a voluntary context switch, "
        f"{results['idle_seconds']:.0f} s idle, {instances} runs", i["vesperkeep"]["awake"],
        i["floor"]["awake"], f"{real_w - floor_w:+.0f}", f"≤ floor + {fires} (timer firings)",
        real_w <= floor_w + fires, 0)
    real_v = statistics.median(i["vesperkeep"]["voluntary"])
    floor_v = statistics.median(i["floor"]["voluntary"])
    add("voluntary context switches in that span (each request to the Wine server is one)",
        i["vesperkeep"]["voluntary"], i["floor"]["voluntary"], f"{real_v - floor_v:+.0f}", "—",
        None, 0)
    add(f"CPU time in that span, ms, {instances} runs", i["vesperkeep"]["cpu_ms"],
        i["floor"]["cpu_ms"], f"{ratio(i['vesperkeep']['cpu_ms'], i['floor']['cpu_ms']):.2f}x",
        "—", None, 2)
    rows += [
        "",
        f"Wine {results['wine']}, a prefix made for the run, its server kept running (warm "
        f"starts). Hidden at {RSS_AT_S:g} s: vesperkeep.exe "
        f"{sum(s['hidden']['vesperkeep'])}/{runs} runs; threads while idle: vesperkeep "
        f"{cell(i['vesperkeep']['threads'], 0)}, floor {cell(i['floor']['threads'], 0)}.",
    ]
    return rows
