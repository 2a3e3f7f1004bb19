"""The Windows service under Wine: a Wine session kept up by a persistent Wine server under the
scene's faked clock, `net start` and `net stop`, the service's state, and its records.

Once only system processes are left in a Wine session, its server ends after a few seconds and
takes the service with it: the server is started first with -p and ended with `wineserver -k`.
A service keeps the real speed under libfaketime, so its night runs at x1. Its debug output (the
event log's strings and the power-off call) goes to the output of the Wine program that brought
up the session's services, the first `net start` here.
"""
import re
import subprocess

from world import faketime
from world.checks import check
from world.clock import DAY
from world.event_log import WINE_DEBUG, event_log_records
from world.wine import end_server

# (comment, timeout, force, reboot, reason) as Wine 8's stub prints them.
_SHUTDOWN = re.compile(r'fixme:advapi:InitiateSystemShutdownExA \S+ "(.*)" (\d+) (\d+) (\d+) '
                       r'(0x[0-9a-f]+)')
SESSION_LABEL = "services"


class WineService:
    """The service `name` in the prefix of `machine` (a world with `wine(...)`, `scene` and
    `registry_value`)."""

    def __init__(self, machine, name):
        self.machine, self.name = machine, name
        self.scene = machine.scene
        self.env = None  # the session's environment, once it is up

    def start_session(self, clock):
        """A persistent Wine server on a faked clock that starts at `clock` ("22:59:40" on the
        test's day) at the real speed, with the debug channels the checks read."""
        end_server(self.scene.env)
        # The event log's channels show the stub of InitiateSystemShutdownExA too, which prints
        # its arguments as a "fixme" of advapi.
        env = dict(self.scene.env, WINEDEBUG=WINE_DEBUG)
        env.update(faketime.environment(f"@{DAY} {clock}"))
        server = self.scene.processes.start("wineserver", ["wineserver", "-f", "-p"], env=env)
        # Every later process reads the server's clock, so the night is on one clock.
        env["FAKETIME_SHARED"] = faketime.shared_clock(server.pid)
        self.env = env
        self.server = server

    def net(self, verb, label=None, timeout=60):
        """`net VERB NAME` in the session; its status. `label` keeps its output, and with it the
        output of the services it brings up, in the scene's logs under that name."""
        process = self.scene.processes.start(label or f"net-{verb}", ["wine", "net", verb,
                                                                      self.name], env=self.env)
        return process.wait(timeout)

    def already_running(self):
        """Whether the first `net start` found the service running, started with the session."""
        with open(self.scene.processes.log_path(SESSION_LABEL), errors="replace") as log:
            return "Service already running." in log.read()

    def state(self):
        """RUNNING, STOPPED, … as `sc query` gives it; None where there is no such service."""
        status, output = self.machine.wine("sc", "query", self.name, env=self.env)
        match = re.search(r"STATE\s*:\s*\d+\s+(\w+)", output)
        return match.group(1) if status == 0 and match else None

    def records(self):
        """(kind, text) of what the service has recorded in the event log so far."""
        return event_log_records(self.scene.processes.log_path(SESSION_LABEL))

    def shutdown_requests(self):
        """(comment, timeout, force, reboot, reason) of each InitiateSystemShutdownExA call."""
        with open(self.scene.processes.log_path(SESSION_LABEL), errors="replace") as log:
            return [(m.group(1), int(m.group(2)), int(m.group(3)), int(m.group(4)),
                     int(m.group(5), 16)) for m in map(_SHUTDOWN.search, log) if m]

    def end_session(self):
        end_server(self.scene.env)
        faketime.remove_shared_memory(self.server.pid)
        try:
            self.server.wait(15)
        except subprocess.TimeoutExpired:
            check(False, "the persistent Wine server did not end")
