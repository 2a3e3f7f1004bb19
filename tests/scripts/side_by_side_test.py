"""scripts/side-by-side, with small shell commands as its parts: that they run at the same time
with their lines marked, how it ends when a part fails, that ending it ends every process of its
parts, and that it refuses a name without a command.

Usage: side_by_side_test.py SOURCE_DIR
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

from world.checks import wait_for

SCRIPT = os.path.join(sys.argv[1], "scripts", "side-by-side")


class SideBySideTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="side-by-side-")
        self.addCleanup(shutil.rmtree, self.folder)

    def run_parts(self, *arguments):
        return subprocess.run([SCRIPT, *arguments], cwd=self.folder, capture_output=True,
                              text=True, timeout=30)

    def test_parts_run_at_once_with_their_lines_marked(self):
        # Each part waits for the other's file: one after the other, neither would end.
        wait_for = "for _ in $(seq 100); do [ -e {0} ] && break; sleep 0.1; done; [ -e {0} ]"
        result = self.run_parts(
            "first", "touch a; " + wait_for.format("b") + " && echo one && echo two",
            "second", "touch b; " + wait_for.format("a") + " && echo three >&2")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(result.stdout.splitlines()),
                         ["first | one", "first | two", "second | three"])

    def test_a_failure_ends_it_with_the_first_failures_status_once_all_ended(self):
        result = self.run_parts("quick", "exit 3", "slow", "sleep 0.5; echo done",
                                "late", "sleep 0.2; exit 5")
        self.assertEqual(result.returncode, 3)
        self.assertIn("slow | done", result.stdout.splitlines())
        self.assertEqual(result.stderr.splitlines(),
                         ["side-by-side: quick failed (3)", "side-by-side: late failed (5)"])

    def test_ended_from_outside_it_ends_what_its_parts_started(self):
        # A part whose own child, named by its process ID, outlives the part's shell unless
        # something ends it.
        started = os.path.join(self.folder, "started")
        process = subprocess.Popen(
            [SCRIPT, "lasting", f"sleep 60 & echo $! > {started}.new; mv {started}.new {started}; "
             "wait", "short", "true"],
            cwd=self.folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the part to start", lambda: os.path.exists(started), 10)
        with open(started) as pid_file:
            child = int(pid_file.read())
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(timeout=10), 143)
        # Ended, it may still wait a moment to be reaped by its new parent.
        wait_for("the part's own process to end", lambda: not alive(child), 5)

    def test_a_name_without_a_command_is_refused_before_anything_runs(self):
        result = self.run_parts("first", "touch ran", "second")
        self.assertEqual(result.returncode, 2)
        self.assertIn("usage: scripts/side-by-side", result.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.folder, "ran")))


def alive(pid):
    """True while the process runs, not once it has ended and only waits to be reaped."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
