"""Recorder stand-ins for the programs the program starts (the stop command, the archiver), and
what they saw: one Launch a run. Two on-disk formats, each where its clock needs it: the shell
recorder on Linux reads the program's faked clock between two readings of the real one; the Win32
recorder under Wine (tests/e2e-windows/recorder.c) reads the Wine session's local clock as the
process was made and as it ran."""
import os
import shutil

from world.checks import check
from world.clock import DAY_START_EPOCH, clock_text, reading_seconds


class Launch:
    """One run of a recorder: `name`, the program's clock as it ran (`clock`, day seconds), and
    what else its format has: on Linux the real time before and after that reading
    (`real_before`, `real_after`), its working directory (`cwd`) and its arguments (`args`); under
    Wine the clock as the program's start made it (`created`) and the command line exactly as
    passed (`command_line`)."""

    def __init__(self, name, clock, **fields):
        self.name, self.clock = name, clock
        self.real_before = self.real_after = self.created = None
        self.cwd = self.command_line = None
        self.args = []
        self.__dict__.update(fields)

    def __repr__(self):
        shown = {key: value for key, value in vars(self).items()
                 if value not in (None, []) and key not in ("name", "clock")}
        return f"Launch({self.name}, clock={clock_text(self.clock)}, {shown})"


# Each run appends REAL_BEFORE <TAB> CLOCK <TAB> REAL_AFTER <TAB> CWD [<TAB> ARGUMENT]... to the
# log; CLOCK is the program's faked clock in seconds since the epoch (its TZ is UTC), which the
# recorder shares, the two others the real one.
_SHELL_RECORDER = """#!/bin/sh
real() {{ /usr/bin/env -u LD_PRELOAD -u FAKETIME /bin/date +%s.%N; }}
before=$(real)
clock=$(/bin/date +%s.%N)
after=$(real)
line="$before	$clock	$after	$(pwd -P)"
for argument in "$@"; do line="$line	$argument"; done
printf '%s\\n' "$line" >> "{log}"
"""


def add_shell_recorder(folder, name, log):
    """Puts a program `name` into `folder` that logs each run to `log`, a path or a shell word
    such as "$PWD/7z.launches" (each working folder its own log)."""
    path = os.path.join(folder, name)
    with open(path, "w") as out:
        out.write(_SHELL_RECORDER.format(log=log))
    os.chmod(path, 0o755)


def _lines(log, **open_options):
    if not os.path.exists(log):
        return []
    with open(log, **open_options) as lines:
        return [line.rstrip("\n") for line in lines if line.endswith("\n")]


def shell_launches(name, log):
    found = []
    for line in _lines(log):
        fields = line.split("\t")
        real_before, clock, real_after = (float(field) for field in fields[:3])
        found.append(Launch(name, clock - DAY_START_EPOCH, real_before=real_before,
                            real_after=real_after, cwd=fields[3], args=fields[4:]))
    return found


class ShellRecorders:
    """The Linux recorders of one scene: on PATH in `folder`, logging to LOGS/NAME.launches."""

    def __init__(self, folder, logs):
        self.folder, self.logs = folder, logs

    def add(self, *names):
        for name in names:
            add_shell_recorder(self.folder, name, self._log(name))

    def _log(self, name):
        return os.path.join(self.logs, name + ".launches")

    def launches(self, name):
        return shell_launches(name, self._log(name))


class WineRecorders:
    """The Win32 recorder copied under each name into the working folder, where the program's
    start finds it; all of them log to launches.log there, as NAME <TAB> CREATED <TAB> NOW <TAB>
    COMMAND LINE, and their ends to ends.log, as NAME <TAB> NOW <TAB> CODE."""

    def __init__(self, recorder, work):
        self.recorder, self.work = recorder, work

    def add(self, *names, **options):
        """`options` (seconds=, exit=, write=) apply to every recorder added here."""
        for name in names:
            shutil.copy(self.recorder, os.path.join(self.work, name))
            if options:
                base = os.path.splitext(name)[0]
                with open(os.path.join(self.work, base + ".options"), "w") as out:
                    out.writelines(f"{key}={value}\n" for key, value in options.items())

    def ends(self, name=None):
        """(name, clock, exit code) of each recorder that has ended, in the order they ended."""
        found = []
        for line in _lines(os.path.join(self.work, "ends.log"), newline="\n"):
            fields = line.split("\t")
            check(len(fields) == 3, f"a recorder wrote {line!r}")
            found.append((fields[0], reading_seconds(fields[1]), int(fields[2])))
        return [end for end in found if name is None or end[0] == name]

    def launches(self, name=None):
        found = []
        for line in _lines(os.path.join(self.work, "launches.log"), newline="\n"):
            fields = line.split("\t")
            check(len(fields) == 4, f"a recorder wrote {line!r}")
            found.append(Launch(fields[0], reading_seconds(fields[2]),
                                created=reading_seconds(fields[1]), command_line=fields[3]))
        return [launch for launch in found if name is None or launch.name == name]
