"""End-to-end scenarios of the watched night: what the program records in the journal (a stand-in
of the scene's own), waits for and tells when the archiver is missing or fails, when the stop
command does not end, when the archive runs into the shutdown window, and when a second copy
starts on the same settings file, also after a save by rename, and when the backup time does
not read. watch_scenarios.py NAME PROGRAM runs one of them,
watch_scenarios.py --list names them."""
import os
import signal

from world.linux_program import TrayProgram, make_scene
from scenarios import (STOP_COMMAND, add_recorders, check_archive_command, check_record,
                       settings)
from world.checks import check, expect_between, wait_for
from world.clock import clock_text, day_seconds
from world.journal import ERROR, INFO, WARNING
from world.layout import MAIN_CAPTION
from world.recorders import ARCHIVE_ARGUMENT
from world.runner import main

# The clock runs twenty times as fast in every scenario here: a minute is three real seconds.
SPEED = 20
# Times no scenario reaches: the shutdown window never opens.
NO_SHUTDOWN = ["03:00:00", "04:00:00"]
# The longest the archive waits for a stop command that does not end, on the program's clock;
# the recorders read that clock a few faked seconds after they start, and Qt may let each of the
# 120 firings of the five-second timer come a little late.
STOP_COMMAND_WAIT_S = (590.0, 660.0)
# A backup that outlasts two shutdown checks whatever the start-up took: the stop command runs
# three minutes and the archive seven.
LONG_STOP_COMMAND_S = 3 * 60
LONG_ARCHIVE_S = 7 * 60
# The longest between two shutdown checks: five minutes, which Qt may stretch by 5 %.
SHUTDOWN_CHECK_LATEST_S = 315.0
# What a failing 7z writes to its error output.
ARCHIVER_REASON = "ERROR: /srv/data/ibdata1 : No space left on device"
# A stop command that runs past the backup check that follows the double-click which started it.
DOUBLE_CLICKED_STOP_COMMAND_S = 8 * 60


def text_of_box(program, box):
    return " ".join(program.message_text(box))


def archiver_missing(scene):
    """With no 7z on PATH, the box at start names 7-Zip; the night runs under that box all the
    same: the stop command runs, and then the archiver-not-found record and a box naming the
    archive tell what was not made."""
    scene.start_x()
    scene.start_tray()
    journal = scene.start_journal()
    recorders = add_recorders(scene, "stop-database")
    archive, _source = settings(scene, ["02:00:00", *NO_SHUTDOWN])
    zip_path = archive + ".zip"
    program = scene.program
    program.start("01:59:00", speed=SPEED, env={"PATH": scene.bin})

    start_box = scene.wait_for("the box at start", program.message_boxes, 30)[0]
    text = text_of_box(program, start_box)
    settings_path = os.path.join(os.path.realpath(scene.work), "dbbkcfg.txt")
    check("7-Zip" in text and settings_path in text, f"the box at start reads {text!r}")
    check_record(journal.one("night-cannot-work"), WARNING, contains=["7-Zip", settings_path])

    # Nobody closes the box: the night goes on under it.
    scene.wait_for("the stop command", lambda: recorders.launches("stop-database"), 60)
    missing = scene.wait_for("the archiver-not-found record",
                             lambda: journal.records("archiver-not-found"), 30)
    check(len(missing) == 1, f"archiver-not-found recorded more than once: {missing}")
    check_record(missing[0], ERROR, contains=["7-Zip", zip_path], VESPERKEEP_ARCHIVE=zip_path)
    boxes = scene.wait_for_count("the box of the night's error", program.message_boxes, 2, 30)
    # The box at start holds the keyboard as long as it is open.
    program.close_box(start_box.id)
    night_box = [box for box in boxes if box.id != start_box.id][0]
    text = text_of_box(program, night_box)
    check("7-Zip" in text and zip_path in text, f"the night's error box reads {text!r}")
    steps = journal.steps()
    check(steps == ["started", "night-cannot-work", "space-checked", "stop-command-started",
                    "stop-command-ended", "archiver-not-found"], f"the night's records: {steps}")


def stop_command_stuck(scene):
    """A stop command that never ends: the archive starts all the same ten minutes after it,
    with the stop-command-still-running warning first; a 7z that then writes why to its error
    output and ends with code 2 leaves the archive-failed record with that code and its words,
    and a box naming the archive, the code and the reason."""
    scene.start_x()
    scene.start_tray()
    journal = scene.start_journal()
    recorders = add_recorders(scene, "stop-database", "7z")
    archive, source = settings(scene, ["02:00:00", *NO_SHUTDOWN])
    zip_path = archive + ".zip"
    recorders.behave("stop-database", seconds=None)
    recorders.behave("7z", code=2, says=ARCHIVER_REASON)
    program = scene.program
    program.start("01:59:00", speed=SPEED)

    stop = scene.wait_for("the stop command", lambda: recorders.launches("stop-database"), 60)[0]
    packing = scene.wait_for("the archiver after the longest wait",
                             lambda: recorders.launches("7z"), 60)[0]
    expect_between(packing.clock - stop.clock, *STOP_COMMAND_WAIT_S,
                   "the archiver started after the stop command, on the program's clock,")
    check(recorders.launches("stop-database")[0].end is None,
          "the stop command ended, though it was to run on")

    failed = scene.wait_for("the archive-failed record",
                            lambda: journal.records("archive-failed"), 30)[0]
    check_record(failed, ERROR, contains=[zip_path, ARCHIVER_REASON], VESPERKEEP_ARCHIVE=zip_path,
                 VESPERKEEP_EXIT_CODE="2", VESPERKEEP_ERROR_OUTPUT=ARCHIVER_REASON,
                 VESPERKEEP_PID=str(packing.pid))
    box = scene.wait_for("the box of the failed archive", program.message_boxes, 30)[0]
    text = text_of_box(program, box)
    check(zip_path in text and "code 2" in text and ARCHIVER_REASON in text,
          f"the failed archive's box reads {text!r}")
    steps = journal.steps()
    check(steps == ["started", "space-checked", "stop-command-started",
                    "stop-command-still-running", "archive-started", "archive-failed"],
          f"the night's records: {steps}")
    check_record(journal.one("stop-command-still-running"), WARNING, contains=["10 minutes"])
    check_archive_command(journal.one("archive-started"), archive + ".zip.unfinished", source)


def long_backup(scene):
    """A backup that runs into the shutdown window, a stop command of three minutes and an
    archive of seven: the shutdown checks while it runs put the power-off off, recorded once,
    and the first check after the archive has ended requests it, once."""
    scene.start_x()
    scene.start_tray()
    scene.start_system_bus()
    journal = scene.start_journal()
    recorders = add_recorders(scene, "stop-database", "7z")
    # The timers start with the window, at T a little after 01:57:00 on the program's clock:
    # backup checks each minute from then, the first inside the backup's two minutes at T+3 min
    # (T+2 min should the start-up take more than a minute of the program's clock), and shutdown
    # checks every five minutes: T+5 and T+10 min both fall in the backup, which runs ten
    # minutes, T+15 min requests the power-off, and T+20 min is after the window.
    archive, _source = settings(scene, ["02:00:00", "02:01:00", "02:16:00"])
    zip_path = archive + ".zip"
    recorders.behave("stop-database", seconds=LONG_STOP_COMMAND_S)
    recorders.behave("7z", seconds=LONG_ARCHIVE_S, creates=ARCHIVE_ARGUMENT)
    program = scene.program
    program.start("01:57:00", speed=SPEED)
    program.main_window()

    stop = scene.wait_for("the stop command", lambda: recorders.launches("stop-database"), 60)[0]
    program.clock.calibrate(stop)
    packing = scene.wait_for("the archiver", lambda: recorders.launches("7z"), 60)[0]
    stop = recorders.launches("stop-database")[0]
    check(stop.end is not None and stop.end.real_after < packing.real_before,
          f"the archiver started before the stop command ended: {stop} {packing}")
    scene.wait_for("the shutdown check after the window",
                   lambda: program.clock.surely_past("02:18:30"), 120)
    program.barrier()
    scene.wait_for("the started programs to end", lambda: not program.others_in_group(), 30)

    # The last run of 7z is the archive's test, which the power-off waits for as well.
    packing = recorders.launches("7z")[-1]
    check(packing.args[:1] == ["t"] and packing.end is not None and packing.end.code == 0,
          f"the archiver: {recorders.launches('7z')}")
    check(os.path.exists(zip_path), f"{zip_path} was not named")
    requests = scene.bus.power_off_requests()
    check(len(requests) == 1, f"expected one power-off request, got {requests}")
    check(requests[0][0] > packing.end.real_after,
          f"the power-off was requested while the archive ran: {requests} {packing}")

    put_off = journal.one("power-off-put-off")
    check_record(put_off, INFO)
    # What follows holds only if a second check came while the backup still ran.
    earliest, latest = program.clock.bounds(put_off.t)
    check(latest + SHUTDOWN_CHECK_LATEST_S < packing.end.clock,
          f"the power-off was put off at {clock_text(earliest)} to {clock_text(latest)}, too "
          f"late for a second check before the archive ended at {clock_text(packing.end.clock)}")
    steps = journal.steps()
    check(steps.index("stop-command-started") < steps.index("power-off-put-off")
          < steps.index("archive-tested") < steps.index("power-off-requested")
          and steps.count("power-off-requested") == 1, f"the night's records: {steps}")
    check(not program.message_boxes(), "a message box came up during the night")


def second_start(scene):
    """A second copy started on the same settings file, here through a link in another folder,
    says that Vesperkeep is already running for the file, runs no stop command even past the
    backup time, and ends with status 1 once its box is closed, while the first runs on. The
    second copy runs where no journal is, so its record goes to standard error."""
    scene.start_x()
    scene.start_tray()
    journal = scene.start_journal()
    recorders = add_recorders(scene, "stop-database", "7z")
    archive, _source = settings(scene, ["02:00:00", *NO_SHUTDOWN])
    recorders.behave("7z", creates=ARCHIVE_ARGUMENT)
    first = scene.program
    first.start("01:59:30", speed=SPEED)
    first.main_window()

    other = os.path.join(scene.dir, "other")
    os.makedirs(other)
    settings_path = os.path.join(os.path.realpath(scene.work), "dbbkcfg.txt")
    os.symlink(settings_path, os.path.join(other, "dbbkcfg.txt"))
    second = TrayProgram(scene, first.path, label="vesperkeep-second")
    scene.other_programs.append(second)
    second.start("01:59:30", speed=SPEED, cwd=other, journal=False)
    box = scene.wait_for("the second copy's box", second.message_boxes, 30)[0]
    second.date_clock(box.id)
    text = second.message_text(box)
    expected = f"Vesperkeep is already running for {settings_path} (process {first.pid})."
    check(expected in text, f"the second copy's box reads {text}")

    # The box stays open past the backup's two minutes on the second copy's clock.
    scene.wait_for("the second copy's clock past the backup time",
                   lambda: second.clock.surely_past("02:02:30"), 60)
    check(not second.top_levels(MAIN_CAPTION), "the second copy made its main window")
    stops = scene.wait_for("the first copy's stop command",
                           lambda: recorders.launches("stop-database"), 30)
    check([stop.parent for stop in stops] == [first.pid],
          f"stop commands {stops}, expected one of the first copy's (process {first.pid})")

    second.close_box(box.id)
    status = second.wait_for_exit(15)
    check(status == 1, f"the second copy ended with status {status}")
    with open(scene.processes.log_path(second.label), errors="replace") as log:
        lines = [line.rstrip("\n") for line in log if line.startswith("vesperkeep: ")]
    check(lines == [f"vesperkeep: {expected}"], f"the second copy wrote {lines} to stderr")

    check(first.ended() is None, "the first copy ended with the second")
    first.barrier()
    check(all(record.pid == first.pid for record in journal.records()),
          f"records from another process: {journal.records()}")
    check("already-running" not in journal.steps(), f"the first copy's records: "
          f"{journal.steps()}")
    check(STOP_COMMAND in journal.one("stop-command-started")["MESSAGE"],
          f"the first copy's records: {journal.records()}")


def backup_time_told_at_start(scene):
    """A backup time written as another system writes one: the box at start quotes line 4 and
    shows how this system writes a time, and the same text is recorded at night-cannot-work,
    where those who watch for warnings see it."""
    scene.start_x()
    scene.start_tray()
    journal = scene.start_journal()
    settings(scene, ["02.00.00", *NO_SHUTDOWN])
    program = scene.program
    # At the real pace the first backup check, and its own box, come a minute after start.
    program.start("01:00:00", env={"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
    box = scene.wait_for("the box at start", program.message_boxes, 30)[0]
    told = ("Line 4, the backup time, '02.00.00', is not a time as this system's regional "
            "settings write one (23:30:00)")
    text = text_of_box(program, box)
    check(told in text, f"the box at start reads {text!r}")
    check_record(journal.one("night-cannot-work"), WARNING, contains=[told])
    check(journal.steps() == ["started", "night-cannot-work"],
          f"the start's records: {journal.steps()}")


def second_start_after_save_by_rename(scene):
    """The settings file saved as many editors save it, a new file renamed over the old one,
    while a copy runs: a second copy on it is still refused, names the first one's process, and
    records that at already-running."""
    scene.start_x()
    scene.start_tray()
    journal = scene.start_journal()
    settings(scene, ["02:00:00", *NO_SHUTDOWN])
    first = scene.program
    first.start("01:00:00", speed=SPEED)
    first.main_window()

    settings_path = os.path.join(os.path.realpath(scene.work), "dbbkcfg.txt")
    with open(settings_path) as old:
        lines = old.read()
    saved = settings_path + ".new"
    with open(saved, "w") as new:
        new.write(lines)
    old_inode = os.stat(settings_path).st_ino
    os.rename(saved, settings_path)
    check(os.stat(settings_path).st_ino != old_inode, "the save by rename kept the file")

    second = TrayProgram(scene, first.path, label="vesperkeep-second")
    scene.other_programs.append(second)
    second.start("01:00:00", speed=SPEED)
    box = scene.wait_for("the second copy's box", second.message_boxes, 30)[0]
    text = text_of_box(second, box)
    expected = f"Vesperkeep is already running for {settings_path} (process {first.pid})."
    check(expected in text, f"the second copy's box reads {text!r}")
    second.close_box(box.id)
    status = second.wait_for_exit(15)
    check(status == 1, f"the second copy ended with status {status}")
    refused = journal.records("already-running", pid=second.pid)
    check(len(refused) == 1, f"the second copy's records: {journal.records(pid=second.pid)}")
    check_record(refused[0], WARNING, contains=[expected])
    check(first.ended() is None, "the first copy ended with the second")


def check_meets_double_click(scene):
    """A backup double-clicked at 01:56 whose stop command still runs at the 02:00 check: the
    check starts no second stop command and no second 7z, and records the refusal with the
    running stop command's process id, with no box; a second double-click is refused with a
    box."""
    scene.start_x()
    scene.start_tray()
    journal = scene.start_journal()
    recorders = add_recorders(scene, "stop-database", "7z")
    archive, _source = settings(scene, ["02:00:00", *NO_SHUTDOWN])
    recorders.behave("stop-database", seconds=DOUBLE_CLICKED_STOP_COMMAND_S)
    recorders.behave("7z", creates=ARCHIVE_ARGUMENT)
    program = scene.program
    program.start("01:56:00", speed=SPEED)
    window = program.main_window()
    scene.wait_for("the main window to hide by itself", lambda: scene.x.events("unmap", window),
                   30)
    program.press_icon(1)
    scene.x.wait_visible(window, "the window after a press on the icon")
    program.click_control("Edit6", repeat=2)
    stop = scene.wait_for("the double-clicked stop command",
                          lambda: recorders.launches("stop-database"), 30)[0]
    program.clock.calibrate(stop)
    check(stop.clock < day_seconds("02:00:00"),
          f"the double-click came at {clock_text(stop.clock)}, too late to meet the check")

    refused = scene.wait_for("the check's refusal", lambda: journal.records("backup-refused"),
                             60)[0]
    check_record(refused, WARNING, contains=["the stop command", STOP_COMMAND],
                 VESPERKEEP_PID=str(stop.pid))
    # Qt lays a minute timer on whole seconds, and the faked clock starts on one: the check may
    # come at 02:00:00 to the millisecond. The one before comes a minute earlier.
    program.clock.check_within(refused.t, "02:00:00", "02:02:00", "the check refused the backup",
                               low_slack=1)
    check(not program.message_boxes(), "the check's refusal showed a box")
    program.click_control("Edit6", repeat=2)
    box = scene.wait_for("the box of the double-click's refusal", program.message_boxes, 30)[0]
    check("A new backup was not started" in text_of_box(program, box),
          f"the double-click's box reads {text_of_box(program, box)!r}")
    program.close_box(box.id)

    packing = scene.wait_for("the archiver", lambda: recorders.launches("7z"), 60)[0]
    scene.wait_for("the archive-tested record", lambda: journal.records("archive-tested"), 30)
    program.barrier()
    # 7z twice: it writes the archive, then tests it.
    check(len(recorders.launches("stop-database")) == 1 and len(recorders.launches("7z")) == 2,
          f"stop commands {recorders.launches('stop-database')}, archivers "
          f"{recorders.launches('7z')}")
    check(packing.real_before > recorders.launches("stop-database")[0].end.real_after,
          "the archiver started before the stop command ended")
    steps = journal.steps()
    check(steps == ["started", "space-checked", "stop-command-started", "backup-refused",
                    "backup-refused", "stop-command-ended", "archive-started", "archive-made",
                    "archive-test-started", "archive-tested"],
          f"the night's records: {steps}")


def hung_stop_command(scene):
    """A stop command that never ends and a 7z that ends at once: the power-off is held while
    the stop command runs before the archive, and no longer once 7z has ended, so it comes inside
    the window while the stop command still runs."""
    scene.start_x()
    scene.start_tray()
    scene.start_system_bus()
    journal = scene.start_journal()
    recorders = add_recorders(scene, "stop-database", "7z")
    # The stop command at the first check, near 02:00; the archive ten minutes later, near
    # 02:10, and 7z done within a minute. Shutdown checks come every five minutes from a little
    # after 01:59: one or two inside the window hold the power-off while the stop command runs
    # before the archive, and one near 02:14 or 02:19 after 7z has ended requests it.
    archive, _source = settings(scene, ["02:00:00", "02:05:00", "02:40:00"])
    recorders.behave("stop-database", seconds=None)
    recorders.behave("7z", seconds=30, creates=ARCHIVE_ARGUMENT)
    program = scene.program
    program.start("01:59:00", speed=SPEED)
    program.main_window()

    stop = scene.wait_for("the stop command", lambda: recorders.launches("stop-database"), 60)[0]
    program.clock.calibrate(stop)
    # Its test too: the power-off waits for both.
    scene.wait_for("the archiver to end", lambda: len([launch for launch in recorders.launches("7z")
                                                       if launch.end]) == 2, 120)
    requests = scene.wait_for("the power-off request", scene.bus.power_off_requests, 60)
    packing = recorders.launches("7z")[-1]
    check(requests[0][0] > packing.end.real_after,
          f"the power-off was requested while 7z ran: {requests} {packing}")
    program.clock.check_within(requests[0][0], "02:05:00", "02:40:00",
                               "the power-off was requested")
    check(recorders.launches("stop-database")[0].end is None, "the stop command ended")
    steps = journal.steps()
    check(steps[:6] == ["started", "space-checked", "stop-command-started", "power-off-put-off",
                        "stop-command-still-running", "archive-started"]
          and "power-off-requested" in steps, f"the night's records: {steps}")


def terminated(scene):
    """SIGTERM during a long archive: the program ends with status 0, once it has recorded its
    end with the signal and 7z's process id; 7z is left running."""
    scene.start_x()
    scene.start_tray()
    journal = scene.start_journal()
    recorders = add_recorders(scene, "stop-database", "7z")
    archive, _source = settings(scene, ["02:00:00", *NO_SHUTDOWN])
    recorders.behave("7z", seconds=None)
    program = scene.program
    program.start("01:59:00", speed=SPEED)
    program.main_window()
    started = scene.wait_for("the archive-started record",
                             lambda: journal.records("archive-started"), 60)[0]
    packing = scene.wait_for("the archiver", lambda: recorders.launches("7z"), 30)[0]
    check(started.get("VESPERKEEP_PID") == str(packing.pid),
          f"the archive-started record {dict(started)} does not name 7z's process {packing.pid}")

    os.kill(program.pid, signal.SIGTERM)
    status = program.wait_for_exit(15)
    check(status == 0, f"the program ended with status {status} on SIGTERM")
    # The record left before the program ended, but the stand-in may not have taken it in yet.
    wait_for("the ended-during-backup record", lambda: journal.records("ended-during-backup"), 10)
    ended = journal.one("ended-during-backup")
    check_record(ended, WARNING, contains=["SIGTERM", archive + ".zip"],
                 VESPERKEEP_PID=str(packing.pid), VESPERKEEP_SIGNAL="15")
    with open(f"/proc/{packing.pid}/stat") as stat:
        state = stat.read().rsplit(")", 1)[1].split()[0]
    check(state != "Z", "7z was ended with the program")


SCENARIOS = {scenario.__name__: scenario for scenario in (
    archiver_missing, stop_command_stuck, long_backup, second_start, check_meets_double_click,
    hung_stop_command, terminated, backup_time_told_at_start, second_start_after_save_by_rename)}

if __name__ == "__main__":
    main(SCENARIOS, make_scene)
