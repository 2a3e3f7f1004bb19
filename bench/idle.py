"""Idle: several instances of each program side by side; from a settling time after the last one
started, the context switches and CPU time of all their threads over a span of real time, with
the program hidden in the notification area and the floor's window shown (both checked before
and after)."""
import os
import time
from dataclasses import dataclass, field
from typing import Optional

from bench_world import BenchError, activity, far_backup_time, settings_file

SETTLE_S = 15.0
# The program's timers that run while it waits: Timer2 and Timer3; the floor keeps the same two.
PERIODS_S = (300.0, 60.0)


@dataclass
class Runs:
    """One program's figures, one value an instance: voluntary context switches and CPU ms of all
    its threads over the span, its timers' firings in it, its threads at the end, and (when
    sampled) the sampling spans in which it made any voluntary context switch."""
    voluntary: list = field(default_factory=list)
    cpu_ms: list = field(default_factory=list)
    firings: list = field(default_factory=list)
    threads: list = field(default_factory=list)
    awake: list = field(default_factory=list)


@dataclass
class Idle:
    seconds: float  # the span measured, real seconds
    sample_s: Optional[float]
    vesperkeep: Runs
    floor: Runs

    @property
    def instances(self):
        return len(self.vesperkeep.voluntary)


def firings(started, since, until, periods=PERIODS_S):
    """How often timers with `periods`, switched on at `started`, fire in (since, until]."""
    count = 0
    for period in periods:
        count += int((until - started) // period) - int((since - started) // period)
    return count


def check_idle_state(world, name, running):
    if name == "vesperkeep" and not world.hidden_in_tray(running.pid):
        raise BenchError(f"{running.label} is not hidden in the notification area: "
                         f"{world.windows(running.pid)}")
    if name == "floor" and not world.shows_window(running.pid):
        raise BenchError(f"{running.label} does not show its window: "
                         f"{world.windows(running.pid)}")


def measure(world, programs, instances, seconds, log, sample_s=None):
    """With `sample_s`, also counts the wakeups as spans of `sample_s` in which a program made
    any voluntary context switch: under Wine every request to the Wine server is one, so a
    single wakeup that asks the server a few things shows as several switches."""
    started = []
    awake = {}
    try:
        for index in range(instances):
            for name in programs:
                folder = settings_file(os.path.join(world.folder, "idle", f"{name}-{index}"),
                                       far_backup_time())
                started.append((name, world.launch(f"idle-{name}-{index}", programs[name],
                                                   folder)))
                time.sleep(0.5)
        time.sleep(SETTLE_S)
        for name, running in started:
            check_idle_state(world, name, running)
        begin_at = time.monotonic()
        begin = {running.pid: activity(running.pid) for _, running in started}
        log(f"  idle: {len(started)} programs hidden or shown as they should be; "
            f"waiting {seconds:.0f} s")
        if sample_s:
            last = {pid: value["voluntary"] for pid, value in begin.items()}
            awake = {pid: 0 for pid in last}
            while time.monotonic() < begin_at + seconds:
                time.sleep(sample_s)
                for pid in last:
                    now = activity(pid)["voluntary"]
                    awake[pid] += now != last[pid]
                    last[pid] = now
        else:
            time.sleep(seconds)
        end = {running.pid: activity(running.pid) for _, running in started}
        end_at = time.monotonic()
        for name, running in started:
            check_idle_state(world, name, running)
    finally:
        for _, running in started:
            world.end(running)

    figures = {name: Runs() for name in programs}
    for name, running in started:
        before, after = begin[running.pid], end[running.pid]
        figures[name].voluntary.append(after["voluntary"] - before["voluntary"])
        if running.pid in awake:
            figures[name].awake.append(awake[running.pid])
        figures[name].cpu_ms.append((after["cpu_ns"] - before["cpu_ns"]) / 1e6)
        figures[name].firings.append(firings(running.started, begin_at, end_at))
        figures[name].threads.append(after["threads"])
        if after["threads"] != before["threads"]:
            log(f"  note: {running.label} went from {before['threads']} to "
                f"{after['threads']} threads during the idle span")
    return Idle(end_at - begin_at, sample_s, **figures)
