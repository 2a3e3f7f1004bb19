"""scripts/install-deps against stand-ins for dpkg-query, apt-get, sudo and id on a PATH of its
own: which packages it asks apt for, with which environment, and what it says when it cannot
install. Nothing is installed; every call lands in a record file.

Usage: install_deps_test.py SOURCE_DIR
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(sys.argv[1], "scripts", "install-deps")
TOOLS = ("bash", "sed", "awk", "env", "mktemp", "cat", "grep", "rm", "dirname")

# A dpkg-query that knows the packages listed in $INSTALLED as installed.
DPKG_QUERY = """#!/bin/bash
name=${@: -1}
for p in $INSTALLED; do [ "$p" = "$name" ] && { printf 'ii '; exit 0; }; done
exit 1
"""
# An apt-get that records its arguments and DEBIAN_FRONTEND; `update` says and ends as told.
APT_GET = """#!/bin/bash
echo "apt-get $* frontend=${DEBIAN_FRONTEND:-unset}" >> "$RECORD"
if [ "$1" = update ]; then
  [ -n "${UPDATE_SAYS:-}" ] && echo "$UPDATE_SAYS" >&2
  exit ${UPDATE_EXIT:-0}
fi
exit 0
"""
# sudo resets the environment: only PATH and the record survive, as with env_reset.
SUDO = """#!/bin/bash
exec /usr/bin/env -i PATH="$PATH" RECORD="$RECORD" "$@"
"""
ID = """#!/bin/bash
echo "$UID_SEEN"
"""


class InstallDepsTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="install-deps-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.bin = os.path.join(self.folder, "bin")
        os.mkdir(self.bin)
        for tool in TOOLS:
            os.symlink(shutil.which(tool), os.path.join(self.bin, tool))
        self.record = os.path.join(self.folder, "record")
        self.list = os.path.join(self.folder, "list.txt")
        with open(self.list, "w") as packages:
            packages.write("# a comment\nalpha\n\nbeta  # why beta\ngamma\nalpha\n")

    def stub(self, name, text):
        path = os.path.join(self.bin, name)
        with open(path, "w") as out:
            out.write(text)
        os.chmod(path, stat.S_IRWXU)

    def run_script(self, **environment):
        self.stub("id", ID)
        env = {"PATH": self.bin, "RECORD": self.record, "UID_SEEN": "0", "INSTALLED": ""}
        env.update(environment)
        result = subprocess.run([SCRIPT, self.list], capture_output=True, text=True, env=env,
                                timeout=30)
        calls = []
        if os.path.exists(self.record):
            with open(self.record) as record:
                calls = record.read().splitlines()
        return result, calls

    def with_apt(self, sudo=True):
        # Each case of a table starts from no record and no sudo.
        for path in (self.record, os.path.join(self.bin, "sudo")):
            if os.path.exists(path):
                os.remove(path)
        self.stub("dpkg-query", DPKG_QUERY)
        self.stub("apt-get", APT_GET)
        if sudo:
            self.stub("sudo", SUDO)

    def test_installs_only_the_missing_packages_noninteractively(self):
        # The list's comments, blanks, trailing comments and repeats do not reach apt.
        # As root, and as a user through a sudo that drops the caller's environment.
        for uid in ("0", "1000"):
            with self.subTest(uid=uid):
                self.with_apt()
                result, calls = self.run_script(UID_SEEN=uid, INSTALLED="beta")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(calls, [
                    "apt-get update -qq frontend=noninteractive",
                    "apt-get install -y -qq --no-install-recommends alpha gamma "
                    "frontend=noninteractive"])

    def test_nothing_missing_asks_apt_nothing(self):
        self.with_apt()
        result, calls = self.run_script(INSTALLED="alpha beta gamma")
        self.assertEqual((result.returncode, calls), (0, []))

    def test_refusals(self):
        # (case, environment, with sudo, words the operator must read)
        cases = [
            ("update fails", {"UPDATE_EXIT": "100",
                              "UPDATE_SAYS": "E: The repository is not signed."}, True,
             ["could not reach its package sources"]),
            ("update warns and exits 0", {"UPDATE_SAYS": "W: Failed to fetch http://mirror/x"},
             True, ["Failed to fetch", "could not reach its package sources"]),
            ("no sudo for a user", {"UID_SEEN": "1000"}, False,
             ["not root and no sudo", "apt-get install --no-install-recommends alpha beta gamma"]),
        ]
        for case, environment, sudo, words in cases:
            with self.subTest(case):
                self.with_apt(sudo)
                result, calls = self.run_script(**environment)
                self.assertEqual(result.returncode, 1)
                for word in words:
                    self.assertIn(word, result.stderr)
                self.assertFalse([c for c in calls if c.startswith("apt-get install")], calls)

    def test_without_apt_names_the_packages_and_goes_on(self):
        result, calls = self.run_script()
        self.assertEqual((result.returncode, calls), (0, []))
        self.assertIn("no apt/dpkg", result.stderr)
        self.assertEqual([line.strip() for line in result.stderr.splitlines()[-3:]],
                         ["alpha", "beta", "gamma"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
