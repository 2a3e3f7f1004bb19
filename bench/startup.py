"""Start-up: the two programs one at a time, alternating which goes first, each run from exec to
the MapNotify of its main window as bench-x sees it on the root window, then VmRSS and VmHWM a few
seconds after exec, when the program has hidden into the notification area. One discarded run of
each first warms the caches."""
import os
import time
from dataclasses import dataclass, field

from bench_world import far_backup_time, settings_file, status

# When memory is read: the program has hidden into the tray by then.
RSS_AT_S = 5.0


@dataclass
class Runs:
    """One program's figures, one value a run: ms from exec to the map, CPU ms of all its threads
    to that moment, VmRSS and VmHWM (KiB) at `rss_at`, and whether it had hidden by then."""
    mapped_ms: list = field(default_factory=list)
    cpu_ms: list = field(default_factory=list)
    VmRSS: list = field(default_factory=list)
    VmHWM: list = field(default_factory=list)
    hidden: list = field(default_factory=list)


@dataclass
class StartUp:
    rss_at: float
    vesperkeep: Runs
    floor: Runs

    @property
    def runs(self):
        return len(self.vesperkeep.mapped_ms)


def measure(world, programs, runs, log, rss_at=RSS_AT_S):
    """`programs`: the vesperkeep and the floor, by those names."""
    figures = {name: Runs() for name in programs}
    order = list(programs)
    for run in range(-1, runs):
        for name in (order if run % 2 == 0 else order[::-1]):
            folder = settings_file(os.path.join(world.folder, "start-up", name), far_backup_time())
            running = world.launch(f"start-up-{name}", programs[name], folder)
            try:
                running.wait_until(rss_at)
                memory = status(running.pid)
                shown = world.shows_window(running.pid)
            finally:
                world.end(running)
            if run < 0:
                continue  # the warm-up
            figures[name].mapped_ms.append(running.mapped_ms)
            figures[name].cpu_ms.append(running.cpu_to_map_ms)
            figures[name].VmRSS.append(memory["VmRSS"])
            figures[name].VmHWM.append(memory["VmHWM"])
            figures[name].hidden.append(not shown)
            time.sleep(1.0)  # the tray and the X server settle after the last one
        if run >= 0:
            log(f"  start-up run {run + 1}/{runs}: " + ", ".join(
                f"{name} {figures[name].mapped_ms[-1]:.1f} ms" for name in order))
    return StartUp(rss_at, **figures)
