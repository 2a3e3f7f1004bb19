"""The probe program (tests/e2e-windows/probe.c) in a scene's Wine session, which reads the
session's windows and clock from inside it for the test."""
from world.checks import Failure, check
from world.clock import reading_seconds


class Probe:
    """The probe program, running in the scene's Wine session: one command a line in, its answer
    ending in a line "." out."""

    def __init__(self, process):
        self.process = process
        self.ask_raw("")  # its greeting

    def ask_raw(self, command):
        if command:
            try:
                self.process.stdin.write(command + "\n")
                self.process.stdin.flush()
            except (BrokenPipeError, OSError):
                return None
        lines = []
        while True:
            line = self.process.stdout.readline()
            if not line:
                return None  # the probe ended with its Wine session
            line = line.rstrip("\n")
            if line == ".":
                return lines
            lines.append(line)

    def ask(self, command):
        lines = self.ask_raw(command)
        if lines is None:
            raise Failure(f"the probe ended while asked {command!r}")
        return lines

    def now(self):
        """The faked local time in the Wine session, in day seconds."""
        return reading_seconds(self.ask("now")[0])

    def reading(self):
        """now(), or None once the probe has ended with its Wine session."""
        lines = self.ask_raw("now")
        return None if lines is None else reading_seconds(lines[0])

    def top_levels(self):
        """(handle, visible, class, caption) of every top-level window of the session."""
        windows = []
        for line in self.ask("top"):
            handle, visible, kind, caption = line.split("\t", 3)
            windows.append((handle, visible == "1", kind, caption))
        return windows

    def children(self, handle):
        found = []
        for line in self.ask(f"children {handle}"):
            child, number, visible, kind, text = line.split("\t", 4)
            found.append({"handle": child, "id": int(number), "visible": visible == "1",
                          "class": kind, "text": text})
        return found

    def text(self, handle, control):
        answer = self.ask(f"text {handle} {control}")
        check(answer and answer[0].startswith("ok "), f"reading control {control}: {answer}")
        return answer[0][3:]

    def sync(self, handle):
        answer = self.ask(f"sync {handle}")
        check(answer == ["ok"], f"the window {handle} did not answer a sent message: {answer}")

    def click(self, handle, control):
        answer = self.ask(f"click {handle} {control}")
        check(answer == ["ok"], f"pressing control {control} of {handle}: {answer}")

    def rect(self, handle):
        answer = self.ask(f"rect {handle}")
        check(answer and not answer[0].startswith("error"), f"no rectangle of {handle}")
        return tuple(int(value) for value in answer[0].split())
