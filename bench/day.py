"""The simulated day: several instances of each program under libfaketime from 00:00 on the test
world's day, a day passing in 86400/SPEED real seconds, with a settings file whose backup runs
once (recorders in place of the stop command and 7z) and whose shutdown window never opens; RSS a
few seconds after exec against RSS at the end of the day, sampled every few seconds between."""
import os
from dataclasses import dataclass, field

from bench_world import activity, settings_file, status
from world import faketime
from world.clock import DAY, STAMP
from world.recorders import shell_launches

START = "00:00:00"
BACKUP = "02:00:00"
SECONDS_A_DAY = 86400.0
# Real seconds after exec: the first RSS sample (00:40 on the faked clock at x480, before the
# backup), then one every SAMPLE_S, the last one a second before the day ends.
RSS_AT_S = 5.0
SAMPLE_S = 5.0


@dataclass
class Runs:
    """One program's figures, one value an instance: RSS (KiB) at the first sample, at the end and
    at its peak, the change in per cent, how often the stop command and 7z ran, the voluntary
    context switches over the day, and the change of the anonymous and file-backed parts of RSS
    (KiB)."""
    start_rss: list = field(default_factory=list)
    end_rss: list = field(default_factory=list)
    peak_rss: list = field(default_factory=list)
    percent: list = field(default_factory=list)
    stops: list = field(default_factory=list)
    archives: list = field(default_factory=list)
    wakeups: list = field(default_factory=list)
    anon_change: list = field(default_factory=list)
    file_change: list = field(default_factory=list)


@dataclass
class Day:
    speed: float
    length: float  # real seconds
    backup: str
    vesperkeep: Runs
    floor: Runs


def measure(world, programs, instances, speed, log):
    length = SECONDS_A_DAY / speed
    clock = faketime.environment(f"@{DAY} {START}", speed, shared=False)
    world.add_recorder("stop-database")
    # The archive the program looks for once 7z has ended: one it does not find is an error,
    # with a box that would weigh on the end of the day's memory.
    world.add_recorder("7z", creates=f"{STAMP}.zip")
    started = []
    samples = {}
    wakeups = {}
    series = {}  # anonymous and file-backed parts, for the log
    try:
        for index in range(instances):
            for name in programs:
                folder = settings_file(os.path.join(world.folder, "day", f"{name}-{index}"),
                                       BACKUP)
                running = world.launch(f"day-{name}-{index}", programs[name], folder,
                                       clock=clock)
                started.append((name, folder, running))
                samples[running.pid] = []
                series[running.pid] = []
        # The last start's RSS-at-start-up sample comes RSS_AT_S after it; every program's day
        # ends `length` after its own start.
        pending = {running.pid: RSS_AT_S for _, _, running in started}
        ends = {running.pid: length - 1.0 for _, _, running in started}
        while pending:
            next_pid, next_at = min(pending.items(), key=lambda item: item[1])
            running = next(r for _, _, r in started if r.pid == next_pid)
            running.wait_until(next_at)
            memory = status(next_pid)
            samples[next_pid].append((next_at, memory["VmRSS"]))
            series[next_pid].append((next_at, memory["RssAnon"], memory["RssFile"]))
            if len(samples[next_pid]) == 1:
                wakeups[next_pid] = activity(next_pid)["voluntary"]
            if next_at >= ends[next_pid]:
                wakeups[next_pid] = activity(next_pid)["voluntary"] - wakeups[next_pid]
            later = next_at + SAMPLE_S
            if next_at >= ends[next_pid]:
                del pending[next_pid]
            else:
                pending[next_pid] = min(later, ends[next_pid])
    finally:
        for _, _, running in started:
            running.stop()

    figures = {name: Runs() for name in programs}
    for name, folder, running in started:
        rss = [value for _, value in samples[running.pid]]
        first, last = rss[0], rss[-1]
        figures[name].start_rss.append(first)
        figures[name].end_rss.append(last)
        figures[name].peak_rss.append(max(rss))
        figures[name].percent.append(100.0 * (last - first) / first)
        figures[name].wakeups.append(wakeups[running.pid])
        parts = series[running.pid]
        figures[name].anon_change.append(parts[-1][1] - parts[0][1])
        figures[name].file_change.append(parts[-1][2] - parts[0][2])

        def count(recorder):
            return len(shell_launches(recorder, os.path.join(folder, recorder + ".launches")))

        figures[name].stops.append(count("stop-database"))
        figures[name].archives.append(count("7z"))
        with open(os.path.join(world.logs, f"day-{name}-rss.txt"), "a") as out:
            out.write(f"{running.label} (real s: anonymous+file KiB): " + " ".join(
                f"{at:.0f}={anon}+{mapped}" for at, anon, mapped in series[running.pid]) + "\n")
    log(f"  day: {len(started)} programs through a day of {length:.0f} real seconds")
    return Day(speed, length, BACKUP, **figures)
