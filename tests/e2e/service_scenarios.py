"""End-to-end scenarios of the system service on Linux: vesperkeep-service started exactly as its
unit says, with no display, no session bus, the scene's faked clock, its stand-in journal and its
logind stand-in on a private system bus, telling a socket of the scene's own what it would tell
systemd. service_scenarios.py NAME SERVICE UNIT TRAY runs one of them; --list names them."""
import os
import signal
import time

from scenarios import add_recorders, check_record, settings
from world.checks import check, wait_for
from world.journal import NOTICE, WARNING
from world.linux_program import TrayProgram
from world.linux_service import ServiceProgram
from world.recorders import ARCHIVE_ARGUMENT
from world.runner import main
from world.scene import Scene

# A minute is three real seconds.
SPEED = 20
# An archive long enough to be stopped in the middle: ten minutes, half a minute real.
LONG_ARCHIVE_S = 10 * 60
# The stop command runs a minute and 7-Zip half a minute, on the program's clock.
NIGHT_STOP_COMMAND_S = 60
NIGHT_ARCHIVE_S = 30


def ready(scene, service):
    """READY=1 with the status beside it, once the settings are loaded: the start record is
    written by then."""
    scene.wait_for("READY=1", lambda: service.told_lines("READY=1"), 30)
    # The clock started before the service was ready.
    service.clock.latest = time.time()
    check(service.status(), f"no STATUS= with READY=1: {service.told()}")
    check(scene.journal.records("started"), "READY=1 came before the settings were loaded")
    with open(f"/proc/{service.pid}/environ", "rb") as environ:
        names = {entry.split(b"=", 1)[0].decode() for entry in environ.read().split(b"\0")}
    desktop = names & {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                       "XDG_RUNTIME_DIR"}
    check(not desktop, f"the service runs with {desktop} from a desktop")


def service_night(scene):
    """The whole night with nobody signed in: READY=1 and a status naming the next backup; the
    stop command, then 7-Zip, each recorded; the watchdog told the loop is alive; the power-off
    asked of logind inside the shutdown window; and a status after the night that says how it
    ended and that no further backup comes until the next start."""
    scene.start_system_bus()
    journal = scene.start_journal()
    recorders = add_recorders(scene, "stop-database", "7z")
    archive, source = settings(scene, ["02:00:00", "02:05:00", "02:15:00"])
    zip_path = archive + ".zip"
    recorders.behave("stop-database", seconds=NIGHT_STOP_COMMAND_S)
    recorders.behave("7z", seconds=NIGHT_ARCHIVE_S, creates=ARCHIVE_ARGUMENT)
    service = scene.program
    service.start("01:58:30", speed=SPEED)

    ready(scene, service)
    check(service.status() == "Last night: none recorded. Next: backup today at 02:00:00.",
          f"the status at start: {service.status()!r}")
    stop = scene.wait_for("the stop command", lambda: recorders.launches("stop-database"), 60)[0]
    check(stop.args == ["--mode", "fast"] and
          os.path.realpath(stop.cwd) == os.path.realpath(scene.work),
          f"the stop command: {stop}")
    service.clock.calibrate(stop)
    scene.wait_for("a status while the night runs",
                   lambda: any("Tonight: " in line for line in service.told_lines("STATUS=")), 30)
    packing = scene.wait_for("7-Zip", lambda: recorders.launches("7z"), 60)[0]
    check(packing.args == ["a", "-tzip", zip_path + ".unfinished", source],
          f"7-Zip was given {packing.args}")
    stop = recorders.launches("stop-database")[0]
    check(stop.end is not None and stop.end.real_after < packing.real_before,
          f"7-Zip started before the stop command ended: {stop} {packing}")
    scene.wait_for("the power-off request", scene.bus.power_off_requests, 60)
    for when, method, _ in scene.bus.power_off_requests():
        service.clock.check_within(when, "02:05:00", "02:15:00", f"{method} was requested")
    check(service.told_lines("WATCHDOG=1"), "the service never told the watchdog it is alive")

    steps = journal.steps()
    check(steps[:8] == ["started", "space-checked", "stop-command-started", "stop-command-ended",
                        "archive-started", "archive-made", "archive-test-started",
                        "archive-tested"] and
          "power-off-requested" in steps[8:], f"the night's records: {steps}")
    check(all(record.pid == service.pid for record in journal.records()),
          f"records from another process: {journal.records()}")
    check_record(journal.one("archive-made"), NOTICE, contains=[zip_path],
                 VESPERKEEP_ARCHIVE=zip_path)
    status = service.status()
    check(status.startswith(f"Last night: The archive {zip_path} passed 7-Zip's test and took "
                            "its name: ") and
          "(2024-03-05 02:0" in status and
          status.endswith("Next: no further backup until the service starts again (one backup "
                          "each start)."), f"the status after the night: {status!r}")
    print(f"STATUS after the night: {status}")

    # The next morning's start (after the power-off) tells the same night from the state the
    # night wrote into $STATE_DIRECTORY.
    service.process.send_signal(signal.SIGTERM)
    check(service.wait_for_exit(30) == 0, "the service did not end on SIGTERM")
    service.after_close()
    morning = ServiceProgram(scene, service.path, scene.unit_path, label="vesperkeep-service-2")
    scene.other_programs.append(service)
    scene.program = morning
    morning.start("07:00:00", speed=SPEED)
    scene.wait_for("READY=1 in the morning", lambda: morning.told_lines("READY=1"), 30)
    check(morning.status().startswith(f"Last night: The archive {zip_path} passed 7-Zip's test "
                                      "and took its name: ") and
          morning.status().endswith("Next: backup tomorrow at 02:00:00."),
          f"the status the morning after: {morning.status()!r}")
    print(f"STATUS the morning after: {morning.status()}")


def service_settings_not_set_up(scene):
    """The settings the package ships set nothing up: the service still gets ready, records at
    start what to write where, and records no error every minute after."""
    journal = scene.start_journal()
    scene.write_settings(["", "", "", "22:30:00", "23:00:00", "23:00:00"])
    service = scene.program
    service.start("12:00:00", speed=SPEED)
    ready(scene, service)
    path = os.path.join(os.path.realpath(scene.work), "dbbkcfg.txt")
    check_record(journal.one("night-cannot-work"), WARNING,
                 contains=["Nothing is set up yet", path])
    # Three minutes on its clock: three backup checks.
    scene.wait_for("three backup checks", lambda: service.clock.surely_past("12:03:30"), 30)
    steps = journal.steps()
    check(steps == ["started", "night-cannot-work"], f"the records: {steps}")
    check(service.status().endswith("Next: no backup, for line 1 (the stop command) is empty. "
                                    "The check at start found what keeps the night from "
                                    "working: see the records."),
          f"the status: {service.status()!r}")


def service_and_tray_on_one_file(scene):
    """One program per settings file, whichever kind: a tray program started on the service's
    settings file says Vesperkeep is already running for it and starts nothing; and a second
    service on the same file records the same, ends with status 2 (which its unit does not
    restart) and starts nothing either."""
    scene.start_x()
    journal = scene.start_journal()
    recorders = add_recorders(scene, "stop-database", "7z")
    settings(scene, ["02:00:00", "03:00:00", "04:00:00"])
    service = scene.program
    service.start("01:59:30", speed=SPEED)
    ready(scene, service)
    settings_path = os.path.join(os.path.realpath(scene.work), "dbbkcfg.txt")
    # The claim names the process that holds it: the service.
    expected = f"Vesperkeep is already running for {settings_path} (process {service.pid})."

    tray = TrayProgram(scene, scene.tray_path, label="vesperkeep-tray")
    scene.other_programs.append(tray)
    tray.start("01:59:30", speed=SPEED)
    box = scene.wait_for("the tray program's box", tray.message_boxes, 30)[0]
    text = tray.message_text(box)
    check(expected in text, f"the tray program's box reads {text}")
    tray.close_box(box.id)
    check(tray.wait_for_exit(15) == 1, "the tray program did not end with status 1")

    second = ServiceProgram(scene, service.path, scene.unit_path, label="vesperkeep-service-2")
    scene.other_programs.append(second)
    second.start("01:59:30", speed=SPEED)
    status = second.wait_for_exit(15)
    check(status == 2, f"the second service ended with status {status}")
    # The notification socket is read on a thread of its own: what the service sent just before
    # it ended may be taken in a moment after the end is seen.
    scene.wait_for("the second service's STOPPING=1", lambda: second.told_lines("STOPPING=1"), 5)
    check(second.status() == expected, f"the second service told systemd {second.told()}")
    refused = journal.records("already-running")
    check(len(refused) == 2 and {record.pid for record in refused} == {tray.pid, second.pid},
          f"the already-running records: {refused}")
    check_record(refused[0], WARNING, contains=[expected])

    stops = scene.wait_for("the service's stop command",
                           lambda: recorders.launches("stop-database"), 60)
    check([stop.parent for stop in stops] == [service.pid],
          f"stop commands {stops}, expected the service's alone (process {service.pid})")
    check(service.ended() is None, "the service ended with the others")


def service_stopped_during_archive(scene):
    """SIGTERM while 7-Zip runs, as systemctl stop sends it with the unit's KillMode=mixed (to
    the service alone): the service records that it stops while 7-Zip (its process id named)
    makes the archive, tells systemd it is stopping, lets 7-Zip finish, records the archive and
    its own end with nothing left running, and ends with status 0."""
    scene.start_system_bus()
    journal = scene.start_journal()
    recorders = add_recorders(scene, "stop-database", "7z")
    archive, _source = settings(scene, ["02:00:00", "03:00:00", "04:00:00"])
    zip_path = archive + ".zip"
    recorders.behave("7z", seconds=LONG_ARCHIVE_S, creates=ARCHIVE_ARGUMENT)
    service = scene.program
    service.start("01:59:30", speed=SPEED)
    ready(scene, service)
    packing = scene.wait_for("7-Zip", lambda: recorders.launches("7z"), 60)[0]
    service.process.send_signal(signal.SIGTERM)
    stopping = scene.wait_for("the stop record", lambda: journal.records("service-stopping"),
                              30)[0]
    check_record(stopping, WARNING, contains=["signal 15", zip_path, "waits",
                                              f"7-Zip (process {packing.pid})"],
                 VESPERKEEP_ARCHIVE=zip_path, VESPERKEEP_SIGNAL="15",
                 VESPERKEEP_PID=str(packing.pid))
    scene.wait_for("STOPPING=1", lambda: service.told_lines("STOPPING=1"), 30)
    check(recorders.launches("7z")[0].end is None, "7-Zip ended before the service waited")
    # The archive and then 7-Zip's test of it, half a minute each.
    status = service.wait_for_exit(120)
    check(status == 0, f"the service ended with status {status}")
    packing = recorders.launches("7z")[0]
    check(packing.end is not None and packing.end.code == 0, f"7-Zip: {packing}")
    # The end record left before the service ended, but the stand-in may not have taken it in yet.
    wait_for("the ended record", lambda: journal.records("ended"), 10)
    steps = journal.steps()
    check(steps.index("service-stopping") < steps.index("archive-made") < steps.index("ended")
          and steps[-1] == "ended", f"the records: {steps}")
    check(os.path.exists(zip_path), "no archive")
    for record in journal.records()[-3:]:
        print(f"{record.step}: {record.get('MESSAGE')}")


def make_scene(name, service, unit, tray):
    scene = ServiceScene(name)
    scene.unit_path = unit
    scene.tray_path = tray
    scene.program = ServiceProgram(scene, service, unit)
    return scene


class ServiceScene(Scene):
    __slots__ = ("unit_path", "tray_path")


SCENARIOS = {scenario.__name__: scenario for scenario in (
    service_night, service_settings_not_set_up, service_and_tray_on_one_file,
    service_stopped_during_archive)}

if __name__ == "__main__":
    main(SCENARIOS, make_scene, tools=("UNIT", "TRAY"), program="SERVICE")
