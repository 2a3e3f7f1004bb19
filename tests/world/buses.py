"""Private D-Bus buses from the one configuration file, and the logind stand-in on a system bus:
python3-dbusmock's logind template, answering PowerOffWithFlags as Debian 12's logind does."""
import os
import re
import select
import subprocess

from world.checks import Failure

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"
BUS_CONFIG = os.path.join(HERE, "bus.conf")
# The code the stand-in runs for PowerOffWithFlags where it is to answer like systemd 252, which
# knows only the flags 0x01 and 0x02; the logind tests in C++ read the same file.
OLD_LOGIND_POWER_OFF = os.path.join(HERE, "old-logind-power-off.rule")


def start_bus(processes, label, socket_path):
    """Starts a private bus listening on `socket_path` and returns its address."""
    bus = processes.start(label, [
        "dbus-daemon", "--nofork", "--config-file=" + BUS_CONFIG,
        "--address=unix:path=" + socket_path, "--print-address=1"], stdout=subprocess.PIPE)
    if not select.select([bus.stdout], [], [], 30)[0]:
        raise Failure(f"the {label} gave no address")
    address = bus.stdout.readline().decode().strip()
    if not address:
        raise Failure(f"the {label} ended before it gave an address")
    return address


def old_logind_power_off():
    with open(OLD_LOGIND_POWER_OFF) as rule:
        return rule.read()


class SystemBus:
    """A system bus of the world's own with the logind stand-in on it; the environment's
    DBUS_SYSTEM_BUS_ADDRESS points at it."""

    def __init__(self, processes, env, folder, logs, wait):
        self.calls_log = os.path.join(logs, "logind-calls.log")
        address = start_bus(processes, "system-bus", os.path.join(folder, "system_bus_socket"))
        env["DBUS_SYSTEM_BUS_ADDRESS"] = address
        processes.start("logind", [PYTHON, "-B", "-m", "dbusmock", "--system", "--template",
                                   "logind", "-l", self.calls_log])

        import dbus  # python3-dbus, which python3-dbusmock needs anyway
        connection = dbus.bus.BusConnection(address)
        try:
            wait("the logind stand-in on the system bus",
                 lambda: connection.name_has_owner("org.freedesktop.login1"), 30)
            manager = connection.get_object("org.freedesktop.login1", "/org/freedesktop/login1")
            # The template predates PowerOffWithFlags.
            manager.AddMethod("org.freedesktop.login1.Manager", "PowerOffWithFlags", "t", "",
                              old_logind_power_off(), dbus_interface="org.freedesktop.DBus.Mock")
        finally:
            connection.close()

    def power_off_requests(self):
        """The power-off calls the logind stand-in accepted, as (real time, method, arguments)."""
        if not os.path.exists(self.calls_log):
            return []
        calls = []
        with open(self.calls_log) as log:
            for line in log:
                match = re.match(
                    r"^(\d+\.\d+) (PowerOffWithFlags|PowerOff)( raised:)?((?: .*)?)$",
                    line.rstrip("\n"))
                if not match:
                    continue
                if match.group(3):
                    calls.pop()  # the call just before it was refused
                else:
                    calls.append((float(match.group(1)), match.group(2), match.group(4).strip()))
        return calls
