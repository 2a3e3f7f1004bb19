"""The bench's tables: one row a figure, vesperkeep beside the floor, each as median (min–max)
of its runs, with their ratio, the target the figure is held to and whether it was met."""
import statistics
from dataclasses import dataclass
from typing import Optional

HEADER_RULE = "|---|---|---|---|---|---|"
NONE = "—"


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
