"""The bench's tables: one row a figure, vesperkeep beside the floor, each as median (min–max)
of its runs, with their ratio, the target the figure is held to and whether it was met; the
phases' results in, the text of bench/README.md out."""
import statistics
from dataclasses import dataclass
from typing import Optional

HEADER_RULE = "|---|---|---|---|---|---|"
NONE = "—"

TARGET_STARTUP = 1.10
TARGET_RSS = 1.15
TARGET_DAY_PERCENT = 1.0
# The service's memory after a day, against cron's.
TARGET_SERVICE_RSS = 2.0


def spread(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values),
            "n": len(values)}


def cell(values, digits=1):
    """median (min–max) of `values`."""
    middle = spread(values)
    form = f"{{:.{digits}f}}"
    return f"{form.format(middle['median'])} ({form.format(middle['min'])}–{form.format(middle['max'])})"


def ratio(program, floor):
    """The program's median over the floor's, NaN when the floor's is zero."""
    base = statistics.median(floor)
    return statistics.median(program) / base if base else float("nan")


def shown_ratio(value):
    return NONE if value != value else f"{value:.2f}x"


def difference(program, floor):
    """The program's median less the floor's, with its sign."""
    return f"{statistics.median(program) - statistics.median(floor):+.0f}"


@dataclass
class Figure:
    """One row: `what` is measured (with its unit and the number of runs), the `program`'s and
    the `floor`'s values, how they compare (`versus`: a ratio or a difference, already written
    out), the `target` and whether it was `met` (None: no target)."""
    what: str
    program: list
    floor: list
    versus: str = NONE
    target: str = NONE
    met: Optional[bool] = None
    digits: int = 1

    def row(self):
        verdict = NONE if self.met is None else "met" if self.met else "**missed**"
        return (f"| {self.what} | {cell(self.program, self.digits)} | "
                f"{cell(self.floor, self.digits)} | {self.versus} | {self.target} | {verdict} |")


class Table:
    def __init__(self, first_column="Figure"):
        self.rows = [f"| {first_column} | vesperkeep median (min–max) | floor median (min–max) "
                     "| ratio | target | |", HEADER_RULE]

    def add(self, figure):
        self.rows.append(figure.row())

    def add_ratio(self, what, program, floor, digits=1, target=None):
        """A figure compared by its ratio; with `target`, held to at most that ratio."""
        value = ratio(program, floor)
        if target is None:
            self.add(Figure(what, program, floor, shown_ratio(value), digits=digits))
        else:
            self.add(Figure(what, program, floor, f"{value:.2f}x", f"≤ {target:.2f}x",
                            value <= target, digits))

    def add_text(self, *cells):
        self.rows.append("| " + " | ".join(cells) + " |")

    def lines(self):
        return list(self.rows)


def linux_table(machine, load, start_up, instructions, idle, day, seconds):
    """The table of the Linux programs and the notes under it; `instructions` may be None."""
    program, floor = start_up.vesperkeep, start_up.floor
    idle_program, idle_floor = idle.vesperkeep, idle.floor
    day_program, day_floor = day.vesperkeep, day.floor
    runs, instances = start_up.runs, idle.instances
    rows = Table()

    rows.add_ratio(f"exec → main window mapped (MapNotify on the root), ms, {runs} runs",
                   program.mapped_ms, floor.mapped_ms, target=TARGET_STARTUP)
    rows.add_ratio(f"CPU time of all threads from exec to that MapNotify, ms, {runs} runs",
                   program.cpu_ms, floor.cpu_ms)
    if instructions is not None:
        rows.add_ratio(f"instructions from exec to the map request (callgrind), millions, "
                       f"{len(instructions.vesperkeep)} runs", instructions.vesperkeep,
                       instructions.floor)
    for key in ("VmRSS", "VmHWM"):
        rows.add_ratio(f"{key} {start_up.rss_at:g} s after exec, KiB, {runs} runs",
                       getattr(program, key), getattr(floor, key), 0, TARGET_RSS)
    firings_at_most = max(idle_program.firings)
    extra = statistics.median(idle_program.voluntary) - statistics.median(idle_floor.voluntary)
    rows.add(Figure(f"voluntary context switches, all threads, {idle.seconds:.0f} s "
                    f"idle, {instances} runs", idle_program.voluntary, idle_floor.voluntary,
                    difference(idle_program.voluntary, idle_floor.voluntary),
                    f"≤ floor + {firings_at_most} (timer firings)", extra <= firings_at_most, 0))
    rows.add_ratio(f"CPU time in that span, ms, {instances} runs", idle_program.cpu_ms,
                   idle_floor.cpu_ms, 2)
    worst = max(abs(percent) for percent in day_program.percent)
    rows.add(Figure(f"RSS at the end of a simulated day against 5 s after exec, %, {instances} "
                    "runs", day_program.percent, day_floor.percent,
                    target=f"every run within ±{TARGET_DAY_PERCENT:g} %",
                    met=worst <= TARGET_DAY_PERCENT, digits=2))
    rows.add(Figure("of which anonymous (heap, stacks), KiB change", day_program.anon_change,
                    day_floor.anon_change, digits=0))
    rows.add(Figure("of which file-backed (code and data of the binary and libraries), KiB "
                    "change", day_program.file_change, day_floor.file_change, digits=0))
    rows.add_ratio("RSS 5 s after exec in the day (faked clock), KiB", day_program.start_rss,
                   day_floor.start_rss, 0)
    rows.add_ratio("RSS at the end of the day, KiB", day_program.end_rss, day_floor.end_rss, 0)

    stops, archives = day_program.stops, day_program.archives
    once = ("" if all(count == 1 for count in stops + archives)
            else " (**not once each: the day did not run as meant**)")
    notes = [
        "",
        f"Machine: {machine.nproc} CPUs, {machine.cpu}, Debian {machine.debian}, kernel "
        f"{machine.kernel}, Qt {machine.qt}, {machine.compiler}, Release build.",
        f"Load average (1, 5, 15 min): {load.before} before, {load.after_start_up} after the "
        f"start-up phase, {load.after} after; all CPUs {load.busy_start_up:.0f} % busy during "
        f"the start-up phase and {load.busy_rest:.0f} % during the idle and day phases (the "
        "bench's own programs included).",
        f"Simulated day: 86400 s in {day.length:.0f} real seconds (libfaketime "
        f"x{day.speed:g}), backup at {day.backup}; stop command ran "
        f"{'/'.join(map(str, stops))} times and 7z {'/'.join(map(str, archives))} times in the "
        f"vesperkeep runs{once}; the shutdown window 23:00–01:00 never opens. Voluntary context "
        f"switches over the day: vesperkeep {cell(day_program.wakeups, 0)}, "
        f"floor {cell(day_floor.wakeups, 0)}; peak RSS: vesperkeep "
        f"{cell(day_program.peak_rss, 0)} KiB, floor {cell(day_floor.peak_rss, 0)} KiB.",
        f"Hidden at {start_up.rss_at:g} s: vesperkeep {sum(program.hidden)}/{runs} runs; "
        f"threads while idle: vesperkeep {cell(idle_program.threads, 0)}, "
        f"floor {cell(idle_floor.threads, 0)}.",
        f"Whole run: {seconds / 60:.1f} min.",
    ]
    return "\n".join(rows.lines() + notes)


def windows_table(pair):
    """The table of vesperkeep.exe against the Win32 floor (a windows.WindowsPair): the same
    columns as the Linux table."""
    start_up, idle, sizes = pair.start_up, pair.idle, pair.sizes
    program, floor = start_up.vesperkeep, start_up.floor
    idle_program, idle_floor = idle.vesperkeep, idle.floor
    runs, instances = start_up.runs, idle.instances
    rows = Table("Figure (vesperkeep.exe under Wine)")

    rows.add_text("size of the .exe, KiB", f"{sizes['vesperkeep'] / 1024:.0f}",
                  f"{sizes['floor'] / 1024:.0f}", f"{sizes['vesperkeep'] / sizes['floor']:.2f}x",
                  NONE, NONE)
    rows.add_ratio(f"exec of wine → main window mapped (MapNotify on the root), ms, {runs} runs",
                   program.mapped_ms, floor.mapped_ms, target=TARGET_STARTUP)
    rows.add_ratio(f"CPU time of the program's threads to that MapNotify (the Wine server's not "
                   f"counted), ms, {runs} runs", program.cpu_ms, floor.cpu_ms)
    for key in ("VmRSS", "VmHWM"):
        rows.add_ratio(f"{key} {start_up.rss_at:g} s after exec, KiB, {runs} runs",
                       getattr(program, key), getattr(floor, key), 0)
    firings_at_most = max(idle_program.firings)
    extra = statistics.median(idle_program.awake) - statistics.median(idle_floor.awake)
    rows.add(Figure(f"wakeups: {idle.sample_s * 1000:.0f}-ms spans with a voluntary context "
                    f"switch, {idle.seconds:.0f} s idle, {instances} runs",
                    idle_program.awake, idle_floor.awake,
                    difference(idle_program.awake, idle_floor.awake),
                    f"≤ floor + {firings_at_most} (timer firings)", extra <= firings_at_most, 0))
    rows.add(Figure("voluntary context switches in that span (each request to the Wine server is "
                    "one)", idle_program.voluntary, idle_floor.voluntary,
                    difference(idle_program.voluntary, idle_floor.voluntary), digits=0))
    rows.add_ratio(f"CPU time in that span, ms, {instances} runs", idle_program.cpu_ms,
                   idle_floor.cpu_ms, 2)
    return "\n".join(rows.lines() + [
        "",
        f"Wine {pair.wine}, a prefix made for the run, its server kept running (warm "
        f"starts). Hidden at {start_up.rss_at:g} s: vesperkeep.exe "
        f"{sum(program.hidden)}/{runs} runs; threads while idle: vesperkeep "
        f"{cell(idle_program.threads, 0)}, floor {cell(idle_floor.threads, 0)}.",
    ])


def service_table(pair):
    """The system service beside cron: the same columns, cron where the floor stands."""
    service, cron = pair.service, pair.cron
    rows = Table()
    rows.rows[0] = ("| Figure (the service beside cron) | vesperkeep-service median (min–max) | "
                    "cron median (min–max) | ratio | target | |")
    rows.add_ratio(f"RSS at the end of a simulated day (x{pair.speed:g}), KiB", service.end_rss,
                   cron.end_rss, 0, TARGET_SERVICE_RSS)
    rows.add_ratio("of which private (mapped by no other process), KiB", service.end_private,
                   cron.end_private, 0)
    rows.add(Figure("programs the day's night started (the stop command and 7-Zip)",
                    [s + a for s, a in zip(service.stops, service.archives)],
                    [s + a for s, a in zip(cron.stops, cron.archives)],
                    target="one stop command and one 7-Zip each",
                    met=service.stops == [1] and service.archives == [1] and
                    cron.stops == [1] and cron.archives == [1], digits=0))
    rows.add(Figure(f"wakeups (voluntary context switches, all threads), {pair.idle_seconds:.0f} "
                    "s idle", service.wakeups, cron.wakeups,
                    difference(service.wakeups, cron.wakeups),
                    f"≤ {pair.timer_firings} (its own timers' firings)",
                    max(service.wakeups) <= pair.timer_firings, 0))
    rows.add_ratio("CPU time in that span, ms", service.cpu_ms, cron.cpu_ms, 2)
    rows.add(Figure("Qt libraries mapped", [len(service.qt_libraries)], [len(cron.qt_libraries)],
                    target="none", met=not service.qt_libraries, digits=0))
    return "\n".join(rows.lines())
