"""scripts/side-by-side, with small shell commands as its parts: that they run at the same time
with their lines marked, how it ends when a part fails, and that ending it ends every process of
its parts.

Usage: side_by_side_test.py SOURCE_DIR
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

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
        marker = os.path.join(self.folder, "started")
        # A part whose own child outlives its shell unless something ends it.
        process = subprocess.Popen(
            [SCRIPT, "lasting", f"sleep 60 & touch {marker}; wait", "short", "true"],
            cwd=self.folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not os.path.exists(marker) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(os.path.exists(marker), "the part never started")
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(timeout=10), 143)
        left = subprocess.run(["pgrep", "-f", "^sleep 60$"], capture_output=True, text=True)
        self.assertEqual(left.stdout, "", "a part's process outlived the script")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
