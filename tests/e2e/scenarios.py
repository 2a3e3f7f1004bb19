"""End-to-end scenarios of vesperkeep: scenarios.py NAME PROGRAM runs one of them, scenarios.py
--list names them."""
import os
import re
import shlex
import time
import zipfile

from world.linux_program import make_scene
from world.checks import check, expect_between
from world.clock import STAMP, clock_text, day_seconds
from world.journal import INFO, NOTICE
from world.layout import FIELD_NAMES, MAIN_CAPTION
from world.night import QUIET_TIMES
from world.recorders import ARCHIVE_ARGUMENT, ShellRecorders
from world.runner import main

STOP_COMMAND = "stop-database --mode fast"

# Timer1 hides the window two seconds after start; a second early or thirteen late is the load of
# the machine, not the program.
HIDE_AFTER_S = (1.0, 15.0)
# The archive step fires five seconds after the stop command; each reading comes once its
# recorder has started, so a second early or two late is the load of the machine.
ARCHIVE_AFTER_S = (4.0, 7.0)
# The second double-click must come while the first one's archive step is still armed.
SECOND_DOUBLE_CLICK_BEFORE_S = 4.5
# Qt may fire a five-second timer a quarter of a second late.
FIVE_SECONDS_LATEST_S = 5.5
# How long the night's stop command and archiver run, on the program's clock.
NIGHT_STOP_COMMAND_S = 60
NIGHT_ARCHIVE_S = 30
# The archive starts as the stop command's end is reported: up to two real seconds (forty on the
# program's clock at twenty times the pace) is the load of the machine.
ARCHIVE_AFTER_STOP_ENDED_S = (0.0, 40.0)
# The seconds the record of a made archive gives: the recorder's own run, and up to twenty more
# (a real second) for starting it and learning of its end under load.
ARCHIVE_SECONDS_RECORDED = (NIGHT_ARCHIVE_S, NIGHT_ARCHIVE_S + 20)


def settings(scene, times, command=STOP_COMMAND):
    """Writes the settings file with the scene's backup folder and source; returns the archive
    name and the source the archiver is to be given. The folder's name holds what a command line
    would take for a quote, an escape and a word break. The night can work as set up: the stop
    command's program is a recorder unless the scenario has put one there, and 7z is found on
    PATH (the machine's or a recorder), so the program starts with no box."""
    backups = os.path.join(scene.dir, "bob's \\backups") + "/"
    source = os.path.join(scene.dir, "data")
    os.makedirs(backups)
    os.makedirs(source)
    scene.write_settings([command, backups, source, *times])
    if command == STOP_COMMAND and not os.path.exists(os.path.join(scene.bin, "stop-database")):
        add_recorders(scene, "stop-database")
    return backups + STAMP, source


def add_recorders(scene, *names):
    if scene.recorders is None:
        scene.recorders = ShellRecorders(scene.bin, scene.logs)
    scene.recorders.add(*names)
    return scene.recorders


def check_record(record, priority, contains=(), **fields):
    """Checks a record of the program's: from the program, with the given priority, each text in
    `contains` in its message, and the given fields (VESPERKEEP_ARCHIVE=...) as given."""
    what = f"the {record.step} record {dict(record)}"
    check(record.get("SYSLOG_IDENTIFIER") == "vesperkeep", f"{what} is not tagged vesperkeep")
    check(record.get("PRIORITY") == priority, f"{what} has not priority {priority}")
    check(record.get("VESPERKEEP_EVENT_ID", "").isdigit(), f"{what} has no event id")
    for text in contains:
        check(text in record.get("MESSAGE", ""), f"{what} does not say {text!r}")
    for name, value in fields.items():
        check(record.get(name) == value, f"{what} has not {name}={value}")


def check_archive_command(record, archive, source, command="a", lead="The archive started: "):
    """Checks that the archive-started record (or the record whose message has the line after
    `lead`) gives the command line as a shell takes it back: the archiver found for 7z.exe, then
    `command` and -tzip, the archive name as one word and the source (none when None). The
    scenes' archive names hold an apostrophe, a backslash and a blank."""
    line = record.get("MESSAGE", "").split(lead, 1)[-1]
    try:
        words = shlex.split(line)
    except ValueError as error:
        words = [f"cannot be split: {error}"]
    expected = [command, "-tzip", archive] + ([source] if source is not None else [])
    check(os.path.basename(words[0]) == "7z" and words[1:] == expected,
          f"the record gives {line!r}, which a shell splits into {words}")


def check_started_in_work(scene, launch, args, what):
    check(launch.args == args, f"{what} was given {launch.args}, expected {args}")
    check(os.path.realpath(launch.cwd) == os.path.realpath(scene.work),
          f"{what} ran in {launch.cwd}, expected the program's working directory {scene.work}")


def check_clock(reading, low_text, high_text, what):
    """Checks low <= a reading of the program's clock (day seconds) < high."""
    check(day_seconds(low_text) <= reading < day_seconds(high_text),
          f"{what} at program time {clock_text(reading)}, expected from {low_text} to before "
          f"{high_text}")


def hidden_by_itself(scene, xembed_icon=True):
    """The main window, once it has been shown at start and then hidden unasked two seconds
    after start; with `xembed_icon`, into the one icon of the XEmbed notification area."""
    window = scene.program.main_window()
    scene.wait_for("the main window to hide by itself", lambda: scene.x.events("unmap", window),
                   30)
    check(scene.x.events("map", window), "the main window was never shown before it hid")
    if xembed_icon:
        scene.program.wait_one_icon()
    return window


def night(scene):
    """From start to power-off with the clock twenty times as fast: hiding, the backup in its
    two minutes, the archive once the stop command, which takes a minute, has ended, power-off
    requests inside the shutdown window only, and a record of each step in the journal, in
    order, with its fields. At this speed five seconds are a quarter of a second and five
    minutes fifteen, so gaps are checked by order and count here; stop_command measures the
    five seconds at the real pace."""
    scene.start_x()
    scene.start_tray()
    scene.start_system_bus()
    journal = scene.start_journal()
    recorders = add_recorders(scene, "stop-database", "7z")
    program = scene.program
    # Backup checks come at 01:59:30 (too early) and 02:00:30; shutdown checks at 02:03:30
    # (before the window, after the archive has ended), 02:08:30 and 02:13:30 (inside) and
    # 02:18:30 (after it). Each comes that much later as the program takes to create its
    # window, which starts the timers: at this speed a second of start-up (real) is twenty
    # seconds on its clock.
    archive, source = settings(scene, ["02:00:00", "02:05:00", "02:15:00"])
    zip_path = archive + ".zip"
    recorders.behave("stop-database", seconds=NIGHT_STOP_COMMAND_S)
    recorders.behave("7z", seconds=NIGHT_ARCHIVE_S, creates=ARCHIVE_ARGUMENT)
    program.start("01:58:30", speed=20)
    window = hidden_by_itself(scene)

    stop = scene.wait_for("the stop command", lambda: recorders.launches("stop-database"), 60)[0]
    # The recorders read the program's own clock. The check at 02:00:30 leaves 90 faked
    # seconds, 4.5 s real, for the program's start-up and the recorder's.
    check_clock(stop.clock, "02:00:00", "02:02:00", "the stop command ran")
    check_started_in_work(scene, stop, ["--mode", "fast"], "the stop command")
    packing = scene.wait_for("the archiver", lambda: recorders.launches("7z"), 30)[0]
    check_started_in_work(scene, packing, ["a", "-tzip", zip_path + ".unfinished", source],
                          "the archiver")
    # The archive waits for the stop command's end, and follows it at once.
    stop = recorders.launches("stop-database")[0]
    check(stop.clock < packing.clock, f"the archiver ran at {clock_text(packing.clock)}, "
          f"before the stop command at {clock_text(stop.clock)}")
    check(stop.end is not None and stop.end.real_after < packing.real_before,
          f"the archiver started before the stop command ended: {stop} {packing}")
    expect_between(packing.clock - stop.end.clock, *ARCHIVE_AFTER_STOP_ENDED_S,
                   "the archiver started after the stop command ended, on the program's clock,")

    # From here on real times convert to the program's time to within the recorder's two real
    # readings. Each bound below leaves the program's start-up and the lag of the X event log or
    # the logind stand-in's log: the hide comes at 01:58:32, 88 faked seconds (4.4 s real)
    # before its bound; the last request at 02:13:30, 90 faked seconds (4.5 s real) before its,
    # less the 5 % that Qt may add to a timer of five minutes (15 faked seconds).
    program.clock.calibrate(stop)
    program.clock.check_within(scene.x.events("unmap", window)[0]["t"], "01:58:30", "02:00:00",
                               "the main window hid")

    scene.wait_for("the shutdown check after the window",
                   lambda: program.clock.surely_past("02:20:30"), 120)
    # Whatever the checks until now were to start has been started and has ended.
    program.barrier()
    scene.wait_for("the started programs to end", lambda: not program.others_in_group(), 30)
    # 7z runs twice: it writes the archive, then tests it.
    check(len(recorders.launches("stop-database")) == 1 and len(recorders.launches("7z")) == 2,
          f"the backup ran again: {recorders.launches('stop-database')} "
          f"{recorders.launches('7z')}")
    requests = scene.bus.power_off_requests()
    check(len(requests) == 2, f"expected the power-off requests of 02:08:30 and 02:13:30, got "
          f"{[(clock_text(program.clock.bounds(t)[1]), m) for t, m, _ in requests]}")
    for when, method, _ in requests:
        program.clock.check_within(when, "02:05:00", "02:15:00", f"{method} was requested")
    check(not program.message_boxes(), "a message box came up during the night")
    check_night_records(scene, journal, archive, source)


def check_night_records(scene, journal, archive, source):
    """The records of a good night, all from the program, in order, each with its fields."""
    steps = journal.steps()
    check(steps == ["started", "space-checked", "stop-command-started", "stop-command-ended",
                    "archive-started", "archive-made", "archive-test-started", "archive-tested",
                    "power-off-requested", "power-off-requested"],
          f"the night's records: {steps}")
    check(all(record.pid == scene.program.pid for record in journal.records()),
          f"records from another process: {journal.records()}")
    check_record(journal.one("started"), INFO, contains=[
        f"started in {os.path.realpath(scene.work)}:", "backup at '02:00:00'",
        "from '02:05:00' to '02:15:00'"])
    check_record(journal.one("stop-command-started"), INFO, contains=[STOP_COMMAND])
    check_record(journal.one("stop-command-ended"), INFO, VESPERKEEP_EXIT_CODE="0")
    zip_path = archive + ".zip"
    packing = scene.recorders.launches("7z")[0]
    started = journal.one("archive-started")
    check_record(started, INFO, VESPERKEEP_ARCHIVE=zip_path, VESPERKEEP_PID=str(packing.pid))
    check_archive_command(started, zip_path + ".unfinished", source)
    made = journal.one("archive-made")
    check_record(made, NOTICE, contains=[zip_path], VESPERKEEP_ARCHIVE=zip_path,
                 VESPERKEEP_EXIT_CODE="0", VESPERKEEP_PID=str(packing.pid),
                 VESPERKEEP_SIZE=str(os.path.getsize(zip_path)))
    size = os.path.getsize(zip_path)
    figures = re.search(r"(\d+) bytes in (\d+) seconds", made["MESSAGE"])
    check(figures and int(figures.group(1)) == size,
          f"the record gives the size of the {size}-byte archive as {made['MESSAGE']!r}")
    expect_between(int(figures.group(2)), *ARCHIVE_SECONDS_RECORDED,
                   "the record gives the archive's time as", unit="seconds")
    check(made.get("VESPERKEEP_SECONDS") == figures.group(2),
          f"the seconds field and the message disagree: {made}")
    for request in journal.records("power-off-requested"):
        check_record(request, INFO)


def icon(scene):
    """A left or right press on the icon brings the window back, "Hide" hides it again with
    still one icon; moves and the middle button change nothing; closing the window ends the
    program."""
    scene.start_x()
    scene.start_tray()
    settings(scene, QUIET_TIMES)
    program = scene.program
    program.start("12:00:00")

    window = hidden_by_itself(scene)
    shown_for = scene.x.events("unmap", window)[0]["t"] - scene.x.events("create", window)[0]["t"]
    expect_between(shown_for, *HIDE_AFTER_S, "the window hid after it was made, in")

    scene.x.wiggle_and_middle_press(program.icons()[0].centre())
    program.barrier()
    check(not scene.x.visible(window), "a move or a middle press on the icon showed the window")

    for button in (1, 3, 1):
        program.press_icon(button)
        scene.x.wait_visible(window, f"the window after a press of button {button} on the icon")
        program.hide()
        scene.x.wait_hidden(window, 'the window after "Hide"')
        icons = program.icons()
        check(len(icons) == 1, f'after "Hide" with the icon present: icons {icons}')

    program.press_icon(1)
    scene.x.wait_visible(window, "the window")
    scene.x.close_window(window)
    program.check_exits_cleanly("closing its window")


def stop_command(scene):
    """A double-click on the stop command field runs it; the archiver follows five seconds
    after it, once. A second double-click while that backup runs is refused with a box and a
    record. The clock runs at the real pace, so the five seconds can be measured."""
    scene.start_x()
    scene.start_tray()
    recorders = add_recorders(scene, "stop-database", "7z")
    archive, source = settings(scene, QUIET_TIMES)
    program = scene.program
    program.start("12:00:00")
    window = hidden_by_itself(scene)
    program.press_icon(1)
    scene.x.wait_visible(window, "the window after a press on the icon")

    # A left double-click on a word of the source puts it into the X selection; a middle
    # double-click on the stop command neither pastes it there nor runs the command.
    program.click_control("Edit3", repeat=2)
    program.click_control("Edit6", button=2, repeat=2)
    time.sleep(1.5)  # long enough for a wrong reaction to show
    check(not recorders.launches("stop-database"),
          f"a middle double-click ran {recorders.launches('stop-database')}")
    command = program.field_text("Edit6")
    check(command == STOP_COMMAND, f"after a middle double-click the stop command reads {command!r}")

    program.click_control("Edit6", repeat=2)
    first = scene.wait_for("the stop command", lambda: recorders.launches("stop-database"), 15)[0]
    check_started_in_work(scene, first, ["--mode", "fast"], "the stop command")
    time.sleep(max(0.0, first.real_before + 3 - time.time()))
    # A second double-click while the first one's archive step is still armed starts nothing:
    # it says why in a box, and the one archive follows the first.
    program.click_control("Edit6", repeat=2)
    box = scene.wait_for("the box of the refused second backup", program.message_boxes, 15)[0]
    text = " ".join(program.message_text(box))
    check("A new backup was not started: the last one is still running" in text,
          f"the box of the second double-click reads {text!r}")
    packing = scene.wait_for("the archiver", lambda: recorders.launches("7z"), 15)[0]
    refused = scene.journal.one("backup-refused")
    check(refused.t - first.real_before < SECOND_DOUBLE_CLICK_BEFORE_S,
          f"the second double-click was refused {refused.t - first.real_before:.1f} s after the "
          "first, too late to test a double-click while the archive step is armed")
    check_started_in_work(scene, packing, ["a", "-tzip", archive + ".zip.unfinished", source],
                          "the archiver")
    expect_between(packing.real_before - first.real_before, *ARCHIVE_AFTER_S,
                   "the archiver started after the first double-click, in")
    program.close_box(box.id)

    # An archive step armed again by the second double-click would fire five seconds after it,
    # one that did not switch itself off five seconds after its first firing. Once both moments
    # have passed on the program's clock, the barrier makes sure the program has handled them,
    # and whatever they started has ended.
    time.sleep(max(0.0, refused.t + FIVE_SECONDS_LATEST_S - time.time(),
                   packing.real_before + FIVE_SECONDS_LATEST_S - time.time()))
    program.barrier()
    scene.wait_for("the started programs to end", lambda: not program.others_in_group(), 30)
    check(len(recorders.launches("7z")) == 1,
          f"the archiver ran more than once: {recorders.launches('7z')}")
    check(len(recorders.launches("stop-database")) == 1,
          f"the stop command ran more than once: {recorders.launches('stop-database')}")


def missing_settings(scene):
    """Without a settings file the error comes first and the window only once it is closed, with
    every field empty. The timers run under the box: the hide of Timer1 happens there, and the
    window that opens afterwards stays."""
    scene.start_x()
    scene.start_tray()
    program = scene.program
    program.start("12:00:00")
    box = scene.wait_for("the error message", program.message_boxes, 30)[0]
    text = program.message_text(box)
    check("File not found." in text, f"the error message reads {text}")

    # Timer1, on since before the box, fires two seconds after start, under the box.
    scene.wait_for("the icon of the hide under the error message", program.docked, 15)
    check(not program.top_levels(MAIN_CAPTION), "the main window came with the error message")
    program.close_box(box.id)
    scene.wait_for("the error message to close", lambda: not program.message_boxes(), 15)
    closed = time.time()

    window = program.main_window()
    scene.x.wait_visible(window, "the main window")
    first_map = scene.x.events("map", window)[0]["t"]
    check(first_map >= closed - 0.5, "the main window was mapped before the error message closed")
    program.wait_one_icon("icon, that of the hide under the box")
    time.sleep(3)  # longer than Timer1's two seconds
    program.barrier()
    check(scene.x.visible(window), "the window hid again after the error message")
    for field in FIELD_NAMES:
        content = program.field_text(field)
        check(content == "", f"{field} holds {content!r} without a settings file")


def arguments(scene):
    """Options on the command line, Qt's own among them, change nothing: the program runs on its
    settings file alone."""
    scene.start_x()
    scene.start_tray()
    settings(scene, QUIET_TIMES)
    style = os.path.join(scene.dir, "style.qss")
    with open(style, "w") as out:
        out.write("* { background: red; }\n")
    program = scene.program
    program.start("12:00:00", arguments=[
        "-platform", "nosuchplatform", "-display", ":4242", "-qwindowtitle", "Wrong title",
        "-stylesheet", style, "-reverse", "dbbkcfg-other.txt"])
    window = hidden_by_itself(scene)
    program.press_icon(1)
    scene.x.wait_visible(window, "the window after a press on the icon")
    scene.x.close_window(window)
    program.check_exits_cleanly("closing its window")


def bad_backup_time(scene):
    """A backup time that is no time brings its error every minute while the program goes on
    with its other work."""
    scene.start_x()
    scene.start_tray()
    scene.start_system_bus()
    recorders = add_recorders(scene, "stop-database")
    settings(scene, ["2:61", "01:00:00", "03:00:00"])
    program = scene.program
    program.start("01:58:30", speed=20)
    # The check at start tells it first, and the window waits for that box; the checks run
    # behind it all the same.
    start_box = min(scene.wait_for("the box at start", program.message_boxes, 30),
                    key=lambda box: box.id)
    text = " ".join(program.message_text(start_box))
    check("Line 4, the backup time, '2:61', is not a time" in text,
          f"the box at start reads {text!r}")
    program.close_box(start_box.id)
    program.main_window()

    def checks_boxes():
        return [box for box in program.message_boxes() if box.id != start_box.id]

    boxes = scene.wait_for_count("three error messages", checks_boxes, 3, 60)
    for box in boxes:
        text = program.message_text(box)
        check("'2:61' is not a valid time." in text, f"the error message reads {text}")

    # The shutdown check still runs under the open messages, and closing them ends nothing.
    request = scene.wait_for("a power-off request", scene.bus.power_off_requests, 60)[0]
    # A minute is three real seconds at this speed, too short to measure under load: count
    # instead. The request comes with the check five minutes after start, when the backup
    # checks of the minutes one to four have each brought a message and the fifth may have;
    # a lag of up to two minutes (six real seconds) in logging either side still passes.
    shown = [event for event in scene.x.events("map")
             if event["window"] in {box.id for box in program.message_boxes()}]
    before = len([event for event in shown if event["t"] < request[0]])
    expect_between(before, 3, 5, "error messages before the shutdown check five minutes after "
                   "start (one a minute):", unit="")
    open_boxes = sorted(program.message_boxes(), key=lambda box: -box.id)
    for box in open_boxes:
        program.close_box(box.id)
    closed = {box.id for box in open_boxes}
    scene.wait_for("the error messages to close", lambda: not closed & {
        box.id for box in program.message_boxes()}, 15)
    scene.wait_for("the next error message", lambda: {
        box.id for box in program.message_boxes()} - closed, 30)
    check(not recorders.launches("stop-database"),
          "the stop command ran with no valid backup time")


def no_tray(scene):
    """Without a notification area "Hide" minimises, so the window is never out of reach;
    once one appears the next "Hide" uses it."""
    scene.start_x()
    settings(scene, QUIET_TIMES)
    program = scene.program
    program.start("12:00:00")
    window = program.main_window()
    scene.x.wait_visible(window, "the main window")

    request = scene.wait_for("a request to minimise the window",
                             lambda: scene.x.iconify_requests(window), 30)[0]
    shown_for = request["t"] - scene.x.events("create", window)[0]["t"]
    expect_between(shown_for, *HIDE_AFTER_S, "the window was minimised after it was made, in")
    program.barrier()
    check(not scene.x.events("unmap", window), "the window was hidden with no icon to restore it")
    check(not program.icons(), f"icons without a notification area: {program.icons()}")

    scene.start_tray()
    program.hide()
    scene.x.wait_hidden(window, 'the window after "Hide" with a notification area')
    program.wait_one_icon()
    requests = len(scene.x.iconify_requests(window))
    program.press_icon(1)
    scene.x.wait_visible(window, "the window after a press on the icon")
    hints = scene.x.property_text(window, "WM_HINTS")
    check("Iconic State" not in hints and len(scene.x.iconify_requests(window)) == requests,
          f"the restored window is still to be minimised: {hints}")


def real_archiver(scene):
    """With the real 7z the dated zip holds the source files."""
    scene.start_x()
    scene.start_tray()
    recorders = add_recorders(scene, "stop-database")
    archive, source = settings(scene, ["02:00:00", "03:00:00", "04:00:00"])
    files = {"orders.csv": b"1;widget;3\n2;gadget;5\n", "logs/ib_logfile0": bytes(range(256)) * 8}
    for name, content in files.items():
        os.makedirs(os.path.dirname(os.path.join(source, name)), exist_ok=True)
        with open(os.path.join(source, name), "wb") as out:
            out.write(content)
    program = scene.program
    program.start("01:59:30", speed=20)
    program.main_window()
    scene.wait_for("the stop command", lambda: recorders.launches("stop-database"), 60)

    zip_path = archive + ".zip"
    scene.wait_for(f"{zip_path} to be written",
                   lambda: os.path.exists(zip_path) and not program.others_in_group(), 60)
    with zipfile.ZipFile(zip_path) as packed:
        check(packed.testzip() is None, f"{zip_path} is damaged")
        for name, content in files.items():
            stored = "data/" + name
            check(stored in packed.namelist(), f"{stored} is not in {packed.namelist()}")
            check(packed.read(stored) == content, f"{stored} holds other bytes")


SCENARIOS = {scenario.__name__: scenario for scenario in (
    night, icon, stop_command, missing_settings, arguments, bad_backup_time, no_tray,
    real_archiver)}

if __name__ == "__main__":
    main(SCENARIOS, make_scene)
