"""Measures the Release program against the floor, a bare window with the same form, picture and
two idle timers, in one run on the same machine, and prints the tables of bench/README.md.

  python3 bench/run.py BUILD_DIR [--runs N] [--idle SECONDS] [--instances N] [--day-speed X]
                       [--callgrind N] [--keep] [--windows BUILD_WINDOWS [--windows-runs N]]

Phases, each a module of its own:
  1. start-up (startup.py): the two programs one at a time, alternating which goes first, each
     run from exec to the MapNotify of its main window as bench-x sees it on the root window,
     then VmRSS and VmHWM five seconds after exec. One discarded run of each first warms the
     caches.
  2. at the same time, on two X servers of their own:
     idle (idle.py): INSTANCES of each program run side by side; from 15 s after the last one
           started, the context switches and CPU time of all their threads over IDLE seconds,
           with the program hidden in the notification area (checked) and the floor's window
           shown;
     service (service.py): the system service beside Debian's cron daemon, through a simulated
           day and then idle for IDLE seconds: RSS at the end of the day, wakeups while idle,
           and no Qt library mapped;
     day (day.py): INSTANCES of each under libfaketime from 00:00 on, a day passing in 86400/X
           real seconds, with a settings file whose backup runs once (recorders in place of the
           stop command and 7z) and whose shutdown window never opens; RSS 5 s after exec against
           RSS at the end of the day; then, on the same X server, the instructions each program
           runs from exec to its request to map the main window, counted by callgrind
           (instructions.py).
With --windows, vesperkeep.exe and the Win32 floor from that cross build as well, under Wine on
an X server of their own (windows.py): start-up after phase 1, idle beside phase 2. The tables
come from report.py; the machine and its load from machine.py.
"""
import argparse
import dataclasses
import json
import os
import shutil
import sys
import tempfile
import threading
import time

import day
import idle
import instructions
import report
import service
import startup
import windows
from bench_world import BenchError, BenchWorld
from machine import Busy, Load, load, machine
from world.journal import with_journal_folder

# Set in the bench's own mount namespace, where the programs find no journal.
APART = "VESPERKEEP_BENCH_APART"


class Beside(threading.Thread):
    """Phases run one after the other in a thread beside the main one; each one's result is kept,
    and the first error, for the main thread to report."""

    def __init__(self, *phases):
        super().__init__()
        self.phases = phases
        self.results = []
        self.error = None

    def run(self):
        try:
            for phase in self.phases:
                self.results.append(phase())
        except Exception as error:  # reported by the main thread
            self.error = error


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--idle", type=float, default=180.0)
    parser.add_argument("--instances", type=int, default=3)
    parser.add_argument("--day-speed", type=float, default=480.0)
    parser.add_argument("--callgrind", type=int, default=2,
                        help="runs of each program under callgrind (0: none)")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    parser.add_argument("--windows", metavar="BUILD_WINDOWS",
                        help="also measure vesperkeep.exe against the Win32 floor under Wine, "
                        "from this cross build")
    parser.add_argument("--windows-runs", type=int, default=6,
                        help="start-up runs of each Windows program")
    return parser.parse_args()


def save(build, text, results):
    """The tables to bench-results.md, every raw figure to bench-results.json."""
    with open(os.path.join(build, "bench-results.md"), "w") as out:
        out.write(text + "\n")
    with open(os.path.join(build, "bench-results.json"), "w") as out:
        json.dump({key: dataclasses.asdict(value) if dataclasses.is_dataclass(value) else value
                   for key, value in results.items()}, out, indent=1)


def apart_from_the_journal(build):
    """As root, runs the bench again in a private mount namespace whose journal folder is empty,
    so the programs it starts by the hundred write their start records to their own logs and
    none to the machine's journal; every program alike, so the figures stay comparable."""
    if os.geteuid() != 0 or os.environ.get(APART):
        return
    empty = os.path.join(build, "bench-no-journal")
    os.makedirs(empty, exist_ok=True)
    os.environ[APART] = "1"
    argv = with_journal_folder([sys.executable, "-B", os.path.abspath(__file__), *sys.argv[1:]],
                               empty)
    os.execv(argv[0], argv)


def main():
    arguments = parse_arguments()
    build = os.path.abspath(arguments.build)
    apart_from_the_journal(build)
    programs = {"vesperkeep": os.path.join(build, "app", "vesperkeep"),
                "floor": os.path.join(build, "bench", "vesperkeep-floor")}
    bench_x = os.path.join(build, "bench", "bench-x")
    service_program = os.path.join(build, "app", "vesperkeep-service")
    for path in list(programs.values()) + [bench_x, service_program]:
        if not os.access(path, os.X_OK):
            sys.exit(f"missing {path}: build with -DVESPERKEEP_BENCH=ON first")
    if arguments.windows:
        try:
            win_programs, win_sizes = windows.programs(os.path.abspath(arguments.windows))
        except BenchError as error:
            sys.exit(f"bench: {error}")

    def log(text):
        print(text, file=sys.stderr, flush=True)

    began = time.monotonic()
    folder = tempfile.mkdtemp(prefix="vesperkeep-bench-")
    results = {"machine": machine(), "load": Load(load()), "instructions": None, "windows": None}
    the_load = results["load"]
    worlds = []
    try:
        log(f"bench: start-up, {arguments.runs} runs of each program")
        main_world = BenchWorld(os.path.join(folder, "main"), bench_x, "main").open()
        worlds.append(main_world)
        busy = Busy()
        results["start_up"] = startup.measure(main_world, programs, arguments.runs, log)
        the_load.busy_start_up = busy.percent()
        the_load.after_start_up = load()

        if arguments.windows:
            log(f"bench: the Windows programs under Wine, {arguments.windows_runs} runs of each")
            wine_world = windows.WineBenchWorld(os.path.join(folder, "windows"), bench_x,
                                                "windows").open()
            worlds.append(wine_world)
            results["windows"] = windows.start_ups(wine_world, win_programs, win_sizes,
                                                   arguments.windows_runs, log)

        log(f"bench: idle for {arguments.idle:.0f} s and a simulated day, side by side")
        day_world = BenchWorld(os.path.join(folder, "day"), bench_x, "day").open()
        worlds.append(day_world)
        busy = Busy()
        day_phases = [lambda: day.measure(day_world, programs, arguments.instances,
                                          arguments.day_speed, log)]
        if arguments.callgrind:
            day_phases.append(lambda: instructions.measure(day_world, programs,
                                                           arguments.callgrind, log))
        beside = [Beside(*day_phases),
                  Beside(lambda: service.measure(os.path.join(folder, "service"),
                                                 service_program, arguments.idle,
                                                 arguments.day_speed, log))]
        if arguments.windows:
            beside.append(Beside(lambda: windows.idle_span(wine_world, win_programs,
                                                           arguments.instances, arguments.idle,
                                                           log)))
        for thread in beside:
            thread.start()
        try:
            results["idle"] = idle.measure(main_world, programs, arguments.instances,
                                           arguments.idle, log)
        finally:
            for thread in beside:
                thread.join()
        for thread in beside:
            if thread.error:
                raise thread.error
        results["day"] = beside[0].results[0]
        if arguments.callgrind:
            results["instructions"] = beside[0].results[1]
        results["service"] = beside[1].results[0]
        if arguments.windows:
            results["windows"].idle = beside[2].results[0]
        the_load.busy_rest = busy.percent()
        the_load.after = load()
    except BenchError as error:
        sys.exit(f"bench: {error} (logs kept in {folder})")
    finally:
        for world in reversed(worlds):
            world.close()
    results["seconds"] = time.monotonic() - began

    text = report.linux_table(results["machine"], the_load, results["start_up"],
                              results["instructions"], results["idle"], results["day"],
                              results["seconds"])
    text += "\n\n" + report.service_table(results["service"])
    if results["windows"]:
        text += "\n\n" + report.windows_table(results["windows"])
    print(text)
    save(build, text, results)
    if arguments.keep:
        log(f"bench: folder kept: {folder}")
    else:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
