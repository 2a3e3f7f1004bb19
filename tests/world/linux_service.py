"""The Linux service as a part of a scene: started exactly as its systemd unit says (the program
its ExecStart names, with no argument, in the folder standing for its WorkingDirectory), with the
environment systemd gives a service and nothing from a desktop: no DISPLAY, no WAYLAND_DISPLAY,
no session bus, no runtime folder. NOTIFY_SOCKET names a datagram socket of the scene's own,
where the part reads what the service tells systemd."""
import os
import shlex
import socket
import threading
import time

from world import faketime
from world.checks import check
from world.clock import DAY
from world.linux_program import FakeClock
from world.processes import ProgramPart

# The PATH systemd gives a system service, after the scene's recorders.
SERVICE_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
# A watchdog short enough for a scenario to see the service say it is alive.
WATCHDOG_S = 4


def unit_settings(path):
    """The unit's [Service] settings, each name with its values in order."""
    settings, section = {}, None
    with open(path) as unit:
        for line in unit:
            line = line.strip()
            if line.startswith("["):
                section = line
            elif line and not line.startswith("#") and section == "[Service]":
                name, _, value = line.partition("=")
                settings.setdefault(name, []).append(value)
    return settings


class NotifySocket:
    """The datagram socket at `path` where a service tells systemd how it is (NOTIFY_SOCKET),
    read at once, as systemd reads it: sd_notify blocks once ten messages wait unread."""

    def __init__(self, path):
        self.path = path
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.bind(path)
        self.socket.settimeout(0.2)
        self.lock = threading.Lock()
        self.read = []
        self.open = True
        self.thread = threading.Thread(target=self._listen, daemon=True)
        self.thread.start()

    def _listen(self):
        while self.open:
            try:
                message = self.socket.recv(65536)
            except socket.timeout:
                continue
            with self.lock:
                self.read.append(message.decode().split("\n"))

    def messages(self):
        """Every message read so far, each as its lines."""
        with self.lock:
            return list(self.read)

    def close(self):
        self.open = False
        self.thread.join()
        self.socket.close()


class ServiceProgram(ProgramPart):
    """vesperkeep-service as its unit starts it, with what it tells systemd."""

    def __init__(self, scene, path, unit, label="vesperkeep-service"):
        super().__init__(scene)
        self.path = os.path.abspath(path)
        self.unit = unit_settings(unit)
        self.label = label
        self.clock = None
        self.notify_path = os.path.join(scene.dir, f"{label}.notify")
        self.state = os.path.join(scene.dir, "state")
        self.notify = None

    def command(self):
        """ExecStart's words with the installed program's path replaced by the built one of the
        same name; checks that the unit gives it no argument."""
        words = shlex.split(self.unit["ExecStart"][0])
        check(os.path.basename(words[0]) == os.path.basename(self.path) and len(words) == 1,
              f"the unit starts {words}, not the program {self.path} alone")
        check(self.unit["WorkingDirectory"] == ["/etc/vesperkeep"],
              f"the unit's working folder is {self.unit['WorkingDirectory']}")
        return [self.path]

    def start(self, clock, speed=1):
        """Starts the service in the scene's work folder, which stands for /etc/vesperkeep, with
        its clock at `clock` on the test's day running `speed` times as fast as the real one."""
        self.notify = NotifySocket(self.notify_path)
        os.makedirs(self.state, exist_ok=True)
        env = {
            "PATH": f"{self.scene.bin}:{SERVICE_PATH}",
            "LANG": "C.UTF-8",
            "TZ": "UTC",
            "NOTIFY_SOCKET": self.notify_path,
            "WATCHDOG_USEC": str(WATCHDOG_S * 1_000_000 * speed),
            "STATE_DIRECTORY": self.state,
            "INVOCATION_ID": "0123456789abcdef0123456789abcdef",
        }
        if "DBUS_SYSTEM_BUS_ADDRESS" in self.scene.env:
            env["DBUS_SYSTEM_BUS_ADDRESS"] = self.scene.env["DBUS_SYSTEM_BUS_ADDRESS"]
        clock_env = faketime.environment(f"@{DAY} {clock}", speed)
        argv = self.scene.start_journal().run_inside(
            ["/usr/bin/env", *(f"{name}={value}" for name, value in clock_env.items()),
             *self.command()])
        spawned = time.time()
        self.process = self.scene.processes.start(self.label, argv, env=env, cwd=self.scene.work)
        self.clock = FakeClock(clock, speed, spawned)

    @property
    def pid(self):
        return self.process.pid

    def told(self):
        """Every message the service has sent to systemd so far, each as its lines."""
        return self.notify.messages() if self.notify is not None else []

    def told_lines(self, prefix):
        return [line for message in self.told() for line in message if line.startswith(prefix)]

    def status(self):
        """The last STATUS= the service sent, or None."""
        found = self.told_lines("STATUS=")
        return found[-1][len("STATUS="):] if found else None

    def close(self):
        if self.notify is not None:
            self.notify.close()
