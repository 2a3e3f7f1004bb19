"""Processes that end with the test or the bench that started them: each starts in a session of
its own, with the parent's death as its SIGTERM, and is ended with its whole process group."""
import ctypes
import os
import signal
import subprocess

from world import faketime
from world.checks import Failure

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def end_with_parent():
    """A preexec_fn: a test killed outright still takes its X server, bus and program with it."""
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


def stop_group(process, grace=5.0):
    """Ends a process and its process group: a polite SIGTERM first, then SIGKILL; then SIGKILL
    once more for the children it left behind in its group (recorders, 7z)."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            pass
        try:
            process.wait(grace)
            break
        except subprocess.TimeoutExpired:
            continue
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def run_text(argv, env, timeout=60):
    """Runs a short command to its end and gives its CompletedProcess with text output."""
    return subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=timeout,
                          preexec_fn=end_with_parent)


class Processes:
    """The processes of one world: each logs to LOGS/LABEL.out; stop_all ends them last first,
    so nothing loses its X server while it runs."""

    def __init__(self, logs, env, cwd):
        self.logs, self.env, self.cwd = logs, env, cwd
        self.started = []

    def log_path(self, label):
        return os.path.join(self.logs, label + ".out")

    def start(self, label, argv, env=None, stdout=None, **options):
        with open(self.log_path(label), "ab") as out:
            process = subprocess.Popen(argv, env=env or self.env, cwd=options.pop("cwd", self.cwd),
                                       stdin=options.pop("stdin", subprocess.DEVNULL),
                                       stdout=stdout or out, stderr=out, start_new_session=True,
                                       preexec_fn=end_with_parent, **options)
        self.started.append(process)
        return process

    def stop(self, process):
        stop_group(process)

    def stop_all(self):
        for process in reversed(self.started):
            stop_group(process)


class ProgramPart:
    """What every program part of a scene has: its process, the reason a wait gives up once it
    has ended, its exit, and its icon in the notification area (`icons()` is the part's own)."""

    def __init__(self, scene):
        self.scene = scene
        self.process = None

    @property
    def x(self):
        return self.scene.x

    def ended(self):
        if self.process is not None and self.process.poll() is not None:
            return f"the program ended with status {self.process.returncode}"
        return None

    def wait_for_exit(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end within {timeout} s")

    def wait_icon(self, timeout=30):
        def docked_and_shown():
            icons = self.icons()
            return icons if icons and all(self.x.visible(w.id) for w in icons) else None

        return self.scene.wait_for("the icon in the notification area", docked_and_shown, timeout)

    def close(self):
        """Ends what the program's processes alone do not, before they are ended."""

    def after_close(self):
        """Tidies what the program's processes left, once they are ended: the faked clock's
        shared memory, which a killed program leaves behind."""
        if self.process is not None:
            faketime.remove_shared_memory(self.process.pid)

    def report(self):
        """Prints what the part knows beyond the logs, on failure."""
