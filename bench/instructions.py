"""Instructions each program runs from exec to its request to map the main window, counted by
callgrind: the start-up cost without the noise of a shared machine."""
import os
import statistics
import time
from dataclasses import dataclass

from bench_world import BenchError, far_backup_time, settings_file
from world.processes import stop_group

# How long callgrind may take to reach the map request.
DEADLINE_S = 120


@dataclass
class Instructions:
    """Millions of instructions, one value a run."""
    vesperkeep: list
    floor: list


def measure(world, programs, runs, log):
    counts = {name: [] for name in programs}
    for run in range(runs):
        for name, program in programs.items():
            folder = settings_file(os.path.join(world.folder, "instructions", name),
                                   far_backup_time())
            out = os.path.join(folder, f"callgrind-{run}")
            process = world.start(f"callgrind-{name}", [
                "valgrind", "--tool=callgrind", f"--callgrind-out-file={out}.%p",
                "--dump-before=xcb_map_window", program], cwd=folder)
            dump = f"{out}.{process.pid}.1"
            deadline = time.monotonic() + DEADLINE_S
            total = None
            while total is None and time.monotonic() < deadline and process.poll() is None:
                time.sleep(0.5)
                if os.path.exists(dump):
                    with open(dump) as text:
                        for line in text:
                            if line.startswith("totals:"):
                                total = int(line.split()[1])
            stop_group(process)
            if total is None:
                raise BenchError(f"callgrind gave no count for {name}; see {world.logs}")
            counts[name].append(total / 1e6)
    log("  instructions to the map: " + ", ".join(
        f"{name} {statistics.median(values):.1f} M" for name, values in counts.items()))
    return Instructions(**counts)
