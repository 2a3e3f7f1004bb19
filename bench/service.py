"""The system service beside Debian's cron daemon, side by side in one world: each as its system
starts it (the service as its unit does, with a notification socket the bench drains as systemd
would and the unit's watchdog; cron in a mount namespace of its own where its one crontab runs
the same night at 02:00 and nothing of the machine's), first through a simulated day under
libfaketime, then idle on the real clock. The service has no window, so there is nothing else
to compare it with: cron is what an operator would otherwise run the night with."""
import math
import os
import shlex
import time
from dataclasses import dataclass, field

from bench_world import BenchError, activity, far_backup_time, settings_file, status
from day import BACKUP, SECONDS_A_DAY, START
from world import faketime
from world.clock import DAY, STAMP
from world.linux_service import SERVICE_PATH, NotifySocket
from world.processes import Processes
from world.recorders import add_shell_recorder, set_shell_behaviour, shell_launches

CRON = "/usr/sbin/cron"
# The unit's WatchdogSec: the service says it is alive every half of it.
WATCHDOG_S = 600
# The service's own timers while it idles: the backup check, the shutdown check, the watchdog.
TIMER_PERIODS_S = (60, 300, WATCHDOG_S / 2)


@dataclass
class Daemon:
    """One daemon's figures: RSS and its private part (KiB) at the end of the day, the backups
    its night ran, wakeups (voluntary context switches of all threads) and CPU time (ms) over the
    idle span, and the Qt libraries it mapped (by name)."""
    end_rss: list = field(default_factory=list)
    end_private: list = field(default_factory=list)
    stops: list = field(default_factory=list)
    archives: list = field(default_factory=list)
    wakeups: list = field(default_factory=list)
    cpu_ms: list = field(default_factory=list)
    qt_libraries: list = field(default_factory=list)


@dataclass
class ServiceBesideCron:
    speed: float
    idle_seconds: float
    timer_firings: int  # the service's own timer firings in the idle span, at most
    service: Daemon
    cron: Daemon


def private_kib(pid):
    """Memory no other process shares: the pages only this one maps."""
    total = 0
    with open(f"/proc/{pid}/smaps_rollup") as lines:
        for line in lines:
            if line.startswith(("Private_Clean:", "Private_Dirty:")):
                total += int(line.split()[1])
    return total


def qt_libraries(pid):
    with open(f"/proc/{pid}/maps") as lines:
        return sorted({line.split()[-1] for line in lines if "/libQt" in line})


def launches(folder, name):
    return len(shell_launches(name, os.path.join(folder, f"{name}.launches")))


class World:
    """The folder and processes of the pair; the service's records go to its log, since the
    bench's namespace has no journal."""

    def __init__(self, folder, service_program):
        self.folder = folder
        self.service_program = service_program
        self.logs = os.path.join(folder, "logs")
        self.bin = os.path.join(folder, "bin")
        for path in (self.logs, self.bin):
            os.makedirs(path, exist_ok=True)
        self.processes = Processes(self.logs, {"PATH": "/usr/bin:/bin"}, folder)
        add_shell_recorder(self.bin, "stop-database", "$PWD/stop-database.launches")
        add_shell_recorder(self.bin, "7z", "$PWD/7z.launches")
        # Each night finds its archive where it looks for it, in its own working folder.
        set_shell_behaviour(self.bin, "7z", creates=f"{STAMP}.zip")

    def night_folder(self, name):
        path = os.path.join(self.folder, name)
        os.makedirs(path, exist_ok=True)
        return path

    def start_service(self, label, clock, backup_time):
        work = settings_file(self.night_folder(label), backup_time)
        notify = NotifySocket(os.path.join(self.folder, f"{label}.notify"))
        env = {"PATH": f"{self.bin}:{SERVICE_PATH}", "LANG": "C.UTF-8", "TZ": "UTC",
               "NOTIFY_SOCKET": notify.path,
               "WATCHDOG_USEC": str(WATCHDOG_S * 1_000_000),
               "STATE_DIRECTORY": self.night_folder(f"{label}-state"),
               "DBUS_SYSTEM_BUS_ADDRESS": f"unix:path={self.folder}/no-system-bus"}
        argv = [self.service_program]
        if clock:
            argv = ["/usr/bin/env", *(f"{k}={v}" for k, v in clock.items()), *argv]
        process = self.processes.start(label, argv, env=env, cwd=work)
        return process, work, notify

    def start_cron(self, label, clock, backup_time):
        """cron -f with one crontab: at the backup time the stop command, five seconds later
        7-Zip, as the night runs them. Its own /etc/crontab, /etc/cron.d and spool hide the
        machine's jobs."""
        work = self.night_folder(label)
        hours, minutes, _ = backup_time.split(":")
        crontab = os.path.join(work, "crontab")
        with open(crontab, "w") as out:
            out.write('MAILTO=""\n'
                      f"PATH={self.bin}:/usr/bin:/bin\n"
                      f"{int(minutes)} {int(hours)} * * * root cd {shlex.quote(work)} && "
                      "stop-database now; sleep 5; 7z a -tzip archive dbbkcfg.txt\n")
        os.chmod(crontab, 0o644)
        empty = self.night_folder(f"{label}-empty")
        mounts = (f"mount --bind {shlex.quote(crontab)} /etc/crontab && "
                  f"mount --bind {shlex.quote(empty)} /etc/cron.d && "
                  f"mount --bind {shlex.quote(empty)} /var/spool/cron/crontabs && ")
        clock_words = " ".join(shlex.quote(f"{k}={v}") for k, v in (clock or {}).items())
        argv = ["/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                mounts + f"exec /usr/bin/env {clock_words} {CRON} -f"]
        process = self.processes.start(label, argv, env={"PATH": "/usr/bin:/bin",
                                                         "LANG": "C.UTF-8", "TZ": "UTC"},
                                       cwd=work)
        return process, work

    def close(self):
        self.processes.stop_all()


def measure(folder, service_program, idle_seconds, speed, log):
    world = World(folder, service_program)
    figures = {"service": Daemon(), "cron": Daemon()}
    notifies = []
    try:
        length = SECONDS_A_DAY / speed
        log(f"bench: the service beside cron, a simulated day in {length:.0f} s")
        clock = faketime.environment(f"@{DAY} {START}", speed, shared=False)
        service, service_work, notify = world.start_service("service-day", clock, BACKUP)
        notifies.append(notify)
        cron, cron_work = world.start_cron("cron-day", clock, BACKUP)
        time.sleep(length - 1.0)
        for name, process, work in (("service", service, service_work),
                                    ("cron", cron, cron_work)):
            check_running(process, name, world)
            figures[name].end_rss.append(status(process.pid)["VmRSS"])
            figures[name].end_private.append(private_kib(process.pid))
            figures[name].qt_libraries.extend(qt_libraries(process.pid))
            figures[name].stops.append(launches(work, "stop-database"))
            figures[name].archives.append(launches(work, "7z"))
        world.processes.stop(service)
        world.processes.stop(cron)

        log(f"bench: the service beside cron, idle for {idle_seconds:.0f} s")
        service, _, notify = world.start_service("service-idle", None, far_backup_time())
        notifies.append(notify)
        cron, _ = world.start_cron("cron-idle", None, far_backup_time())
        time.sleep(15.0)
        before = {"service": activity(service.pid), "cron": activity(cron.pid)}
        time.sleep(idle_seconds)
        for name, process in (("service", service), ("cron", cron)):
            check_running(process, name, world)
            after = activity(process.pid)
            figures[name].wakeups.append(after["voluntary"] - before[name]["voluntary"])
            figures[name].cpu_ms.append((after["cpu_ns"] - before[name]["cpu_ns"]) / 1e6)
            figures[name].qt_libraries.extend(qt_libraries(process.pid))
    finally:
        world.close()
        for notify in notifies:
            notify.close()
    firings = sum(math.ceil(idle_seconds / period) for period in TIMER_PERIODS_S)
    return ServiceBesideCron(speed, idle_seconds, firings, figures["service"], figures["cron"])


def check_running(process, name, world):
    if process.poll() is not None:
        raise BenchError(f"{name} ended with status {process.returncode}; see {world.logs}")
