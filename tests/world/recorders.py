"""Recorder stand-ins for the programs the program starts (the stop command, the archiver), and
what they saw: one Launch a run. Two on-disk formats, each where its clock needs it: the shell
recorder on Linux reads the program's faked clock between two readings of the real one, as it
starts and as it ends, and runs as long and ends with the code its scenario sets; the Win32
recorder under Wine (tests/e2e-windows/recorder.c) reads the Wine session's local clock as the
process was made and as it ran."""
import os
import shlex
import shutil

from world.checks import check
from world.clock import DAY_START_EPOCH, clock_text, reading_seconds


class Launch:
    """One run of a recorder: `name`, the program's clock as it ran (`clock`, day seconds), and
    what else its format has: on Linux the real time before and after that reading
    (`real_before`, `real_after`), its process id and its parent's (`pid`, `parent`), its
    working directory (`cwd`), its arguments (`args`) and, once it has ended by itself, its
    `end`; under Wine the clock as the program's start made it (`created`) and the command line
    exactly as passed (`command_line`)."""

    def __init__(self, name, clock, **fields):
        self.name, self.clock = name, clock
        self.real_before = self.real_after = self.created = None
        self.pid = self.parent = self.cwd = self.command_line = self.end = None
        self.args = []
        self.__dict__.update(fields)

    def __repr__(self):
        shown = {key: value for key, value in vars(self).items()
                 if value not in (None, []) and key not in ("name", "clock")}
        return f"Launch({self.name}, clock={clock_text(self.clock)}, {shown})"


class End:
    """How a shell recorder's run ended: the program's clock then (`clock`, day seconds), the
    real time before and after that reading, and the exit code it ended with."""

    def __init__(self, clock, real_before, real_after, code):
        self.clock, self.real_before, self.real_after, self.code = (
            clock, real_before, real_after, code)

    def __repr__(self):
        return f"End(clock={clock_text(self.clock)}, code={self.code})"


# Each run appends a line START <TAB> REAL_BEFORE <TAB> CLOCK <TAB> REAL_AFTER <TAB> PID <TAB>
# PARENT <TAB> CWD [<TAB> ARGUMENT]... to the log as it starts, and END <TAB> REAL_BEFORE <TAB>
# CLOCK <TAB> REAL_AFTER <TAB> PID <TAB> CODE as it ends by itself; CLOCK is the program's faked
# clock in seconds since the epoch (its TZ is UTC), which the recorder shares, the two others the
# real one. What a run does between the two is read from the recorder's behaviour file, a shell
# fragment that may set `seconds` (how long it runs on the program's clock, which libfaketime's
# speed-up makes shorter in real time; "forever" runs until it is ended), `code` (its exit code),
# `creates` (a file it writes before it ends, or ARCHIVE_ARGUMENT: the archive `7z a -tzip NAME`
# names, as 7z writes it, while `7z t` writes nothing and passes at once) and `says` (a line it
# writes to its standard error as it starts, as 7z writes why it fails). Every command is
# named by its full path: a scenario may run the program with a PATH of the recorders alone.
ARCHIVE_ARGUMENT = "@archive"
_SHELL_RECORDER = """#!/bin/sh
real() {{ /usr/bin/env -u LD_PRELOAD -u FAKETIME /bin/date +%s.%N; }}
reading() {{
  before=$(real)
  clock=$(/bin/date +%s.%N)
  after=$(real)
}}
reading
line="start	$before	$clock	$after	$$	$PPID	$(pwd -P)"
for argument in "$@"; do line="$line	$argument"; done
printf '%s\n' "$line" >> "{log}"
seconds=0 code=0 creates= says=
if [ -f {behaviour} ]; then . {behaviour}; fi
if [ "$creates" = "{archive}" ] && [ "$1" = t ]; then seconds=0; fi
if [ -n "$says" ]; then printf '%s\n' "$says" >&2; fi
if [ "$seconds" = forever ]; then
  while :; do /bin/sleep 3600; done
fi
/bin/sleep "$seconds"
if [ "$creates" = "{archive}" ]; then
  if [ "$1" = a ]; then printf 'an archive that a recorder wrote\n' > "$3"; fi
elif [ -n "$creates" ]; then
  printf 'an archive that a recorder wrote\n' > "$creates"
fi
reading
printf 'end\t%s\t%s\t%s\t%s\t%s\n' "$before" "$clock" "$after" "$$" "$code" >> "{log}"
exit "$code"
"""


def add_shell_recorder(folder, name, log):
    """Puts a program `name` into `folder` that logs each run to `log`, a path or a shell word
    such as "$PWD/7z.launches" (each working folder its own log). Its behaviour file is
    FOLDER/NAME.behaviour."""
    path = os.path.join(folder, name)
    with open(path, "w") as out:
        out.write(_SHELL_RECORDER.format(log=log, behaviour=shlex.quote(path + ".behaviour"),
                                         archive=ARCHIVE_ARGUMENT))
    os.chmod(path, 0o755)


def set_shell_behaviour(folder, name, seconds=0, code=0, creates=None, says=None):
    """Sets how the recorder `name` in `folder` runs from its next start on: it writes `says`, if
    given, to its standard error, runs `seconds` on the program's clock (None: until it is
    ended), then writes `creates` if given and ends with `code`."""
    with open(os.path.join(folder, name + ".behaviour"), "w") as out:
        out.write("seconds=forever\n" if seconds is None else f"seconds={seconds:g}\n")
        out.write(f"code={int(code)}\n")
        if creates is not None:
            out.write(f"creates={shlex.quote(creates)}\n")
        if says is not None:
            out.write(f"says={shlex.quote(says)}\n")


def _lines(log, **open_options):
    if not os.path.exists(log):
        return []
    with open(log, **open_options) as lines:
        return [line.rstrip("\n") for line in lines if line.endswith("\n")]


def shell_launches(name, log):
    found = []
    running = {}
    for line in _lines(log):
        fields = line.split("\t")
        real_before, clock, real_after = (float(field) for field in fields[1:4])
        if fields[0] == "start":
            launch = Launch(name, clock - DAY_START_EPOCH, real_before=real_before,
                            real_after=real_after, pid=int(fields[4]), parent=int(fields[5]),
                            cwd=fields[6], args=fields[7:])
            running[launch.pid] = launch
            found.append(launch)
        else:
            check(fields[0] == "end" and int(fields[4]) in running,
                  f"the recorder {name} wrote {line!r}")
            running.pop(int(fields[4])).end = End(clock - DAY_START_EPOCH, real_before,
                                                  real_after, int(fields[5]))
    return found


class ShellRecorders:
    """The Linux recorders of one scene: on PATH in `folder`, logging to LOGS/NAME.launches."""

    def __init__(self, folder, logs):
        self.folder, self.logs = folder, logs

    def add(self, *names):
        for name in names:
            add_shell_recorder(self.folder, name, self._log(name))

    def behave(self, name, seconds=0, code=0, creates=None, says=None):
        """How `name` runs from its next start on (set_shell_behaviour)."""
        set_shell_behaviour(self.folder, name, seconds, code, creates, says)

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
