"""The machine the bench ran on, and how loaded it was: the figures of a shared machine mean
little without them."""
import os
import platform
import subprocess
from dataclasses import dataclass


@dataclass
class Machine:
    nproc: int
    cpu: str
    debian: str
    kernel: str
    qt: str
    compiler: str


@dataclass
class Load:
    """The load average (1, 5, 15 min) before the bench, after the start-up phase and after the
    rest, and how busy all CPUs were (per cent) during the start-up phase and the rest."""
    before: str
    after_start_up: str = ""
    after: str = ""
    busy_start_up: float = 0.0
    busy_rest: float = 0.0


def machine():
    model = "?"
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break

    def text(argv):
        try:
            return subprocess.run(argv, capture_output=True, text=True).stdout.strip()
        except OSError:
            return "?"

    with open("/etc/debian_version") as version:
        debian = version.read().strip()
    return Machine(os.cpu_count(), model, debian, platform.release(),
                   text(["dpkg-query", "-W", "-f=${Version}", "libqt6core6"]),
                   "g++ " + text(["g++", "-dumpfullversion"]))


def load():
    with open("/proc/loadavg") as average:
        return " ".join(average.read().split()[:3])


class Busy:
    """How busy every CPU of the machine was over a span, from /proc/stat, in per cent."""

    def __init__(self):
        self.begin = self._read()

    @staticmethod
    def _read():
        with open("/proc/stat") as stat:
            fields = [int(value) for value in stat.readline().split()[1:]]
        idle = fields[3] + fields[4]
        return sum(fields), idle

    def percent(self):
        total, idle = self._read()
        spent = total - self.begin[0]
        return 100.0 * (spent - (idle - self.begin[1])) / spent if spent else 0.0
