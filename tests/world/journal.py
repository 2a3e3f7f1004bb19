"""A stand-in for the systemd journal, and the program run where it is the only journal: a
datagram socket of the world's own that takes the journal's native protocol
(journal_server.py), bound over /run/systemd/journal in a private mount namespace of the
program's, so the program's records reach the stand-in and never the machine's journal. What it
received goes to LOGS/journal.records, and `records()` reads it back."""
import json
import os

from world.checks import Failure, check

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"
SERVER = os.path.join(HERE, "journal_server.py")
# Where libsystemd looks for the journal's socket ("socket" in this folder).
JOURNAL_FOLDER = "/run/systemd/journal"
# What runs in the private mount namespace before the program: where the machine has no journal
# folder (no systemd, a container, a bare root), a tmpfs over /run/systemd, or /run where that is
# missing too, gives the namespace one, so nothing is made on the machine itself.
_BIND_JOURNAL = (
    f'[ -d {JOURNAL_FOLDER} ] || {{ base=/run/systemd; [ -d "$base" ] || base=/run; '
    f'/bin/mount -t tmpfs -o mode=0755 vesperkeep-run "$base" && /bin/mkdir -p {JOURNAL_FOLDER}; }} '
    f'&& /bin/mount --bind "$0" {JOURNAL_FOLDER} && exec "$@"')
# The journal's priorities (PRIORITY=) as the records carry them.
ERROR, WARNING, NOTICE, INFO = "3", "4", "5", "6"


class Record(dict):
    """One record: its fields by name, the real time the stand-in got it (`t`) and the sender's
    process id (`pid`)."""

    def __init__(self, fields, t, pid):
        super().__init__(fields)
        self.t, self.pid = t, pid

    @property
    def step(self):
        return self.get("VESPERKEEP_STEP")

    def __repr__(self):
        return f"Record(pid {self.pid}, {dict(self)})"


class Journal:
    """The stand-in journal of one scene: its folder, which a program's mount namespace sees as
    /run/systemd/journal, with the socket in it."""

    def __init__(self, processes, folder, logs, wait):
        self.folder = os.path.join(folder, "journal")
        self.empty_folder = os.path.join(folder, "no-journal")
        for path in (self.folder, self.empty_folder):
            os.makedirs(path, exist_ok=True)
        self.socket = os.path.join(self.folder, "socket")
        self.log = os.path.join(logs, "journal.records")
        processes.start("journal", [PYTHON, "-B", SERVER, self.socket, self.log])
        wait("the stand-in journal's socket", lambda: os.path.exists(self.socket), 30)

    def run_inside(self, argv, journal=True):
        """The command that runs `argv` where /run/systemd/journal is the stand-in's folder, or,
        with `journal` false, an empty folder: a machine with no journal."""
        return with_journal_folder(argv, self.folder if journal else self.empty_folder)

    def records(self, step=None, pid=None):
        """The records received so far, oldest first; with `step`, those of that step, with
        `pid`, those a given process sent. A datagram the stand-in could not read fails."""
        if not os.path.exists(self.log):
            return []
        found = []
        with open(self.log) as lines:
            for line in lines:
                if not line.endswith("\n"):
                    continue
                entry = json.loads(line)
                if "malformed" in entry:
                    raise Failure(f"the stand-in journal got a datagram it cannot read: "
                                  f"{entry['malformed']}")
                found.append(Record(entry["fields"], entry["t"], entry["pid"]))
        return [record for record in found
                if (step is None or record.step == step) and (pid is None or record.pid == pid)]

    def steps(self, pid=None):
        return [record.step for record in self.records(pid=pid)]

    def one(self, step):
        """The one record of `step`; fails when there is none, or more than one."""
        found = self.records(step)
        check(len(found) == 1, f"expected one {step} record, got {found}")
        return found[0]


def with_journal_folder(argv, folder):
    """The command that runs `argv` in a private mount namespace where /run/systemd/journal is
    `folder`: the stand-in's, or an empty one, where the program writes its records to standard
    error. The namespace and its mounts end with the program, which keeps the process id of the
    command (each step execs the next). It needs root, as the tests run."""
    return ["/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
            _BIND_JOURNAL, folder, *argv]
