"""End-to-end scenarios of vesperkeep.exe under Wine on Xvfb:
wine_scenarios.py NAME PROGRAM RECORDER PROBE runs one of them, wine_scenarios.py --list names
them."""
import os
import re
import stat
import subprocess
import time

from world.checks import Failure, check, expect_between
from world.clock import STAMP, clock_text, day_seconds
from world.event_log import CUT, record_matches, records_match
from world.layout import MAIN_CAPTION, TITLE
from world.night import (ARCHIVE, ARCHIVE_FILE, BACKUP_FOLDER, QUIET_TIMES, SOURCE, STOP_COMMAND,
                         write_night)
from world.runner import main
from world.wine import end_server, windows_path
from world.wine_program import FASTEST_SPEED, field_ids, make_scene
from world.x import check_one

# At the fastest clock Wine keeps up with a minute passes in three real seconds.
SPEED = FASTEST_SPEED
# How long the stop command of the good night runs on the session's clock: long enough that a
# window that waited for it would not answer the probe's ten-second barrier, at half the fastest
# clock.
LONG_STOP_S = 150
# How long its archiver runs.
ARCHIVER_S = 10

# A start of the check program in a running Wine session takes a second or two.
CHECK_TIMEOUT_S = 60

# Timer1 hides the window two seconds after start, and under Wine about two more: the window
# hides once Shell_NotifyIconA has returned, which waits while Wine's desktop process docks the
# icon in trayer.
HIDE_AFTER_S = (1.5, 6.0)
# The archive starts five seconds after the stop command started, or as soon as the message loop
# hears that the stop command ended, whichever is later: within a few seconds of the session's
# clock at half the fastest speed.
ARCHIVE_AFTER_END_S = (0, 6.0)
# Error messages of a bad backup time come a minute apart, as the probe sees them within a few
# of its looks.
ERROR_EVERY_S = (52, 68)


def make_backup_folder(scene):
    """BACKUP_FOLDER in the scene's prefix, where the archiver stand-in writes the archive."""
    scene.program.make_prefix()
    folder = os.path.join(scene.program.prefix, "drive_c", BACKUP_FOLDER[3:].strip("\\"))
    os.makedirs(folder, exist_ok=True)
    return os.path.join(folder, STAMP + ".zip")


def run_check(scene, *arguments):
    """vesperkeep-check.exe, from beside the program, in the working folder and on the session's
    clock, as a monitoring agent runs it: its exit code and output."""
    checker = os.path.join(os.path.dirname(scene.program.path), "vesperkeep-check.exe")
    env = dict(scene.env)
    env.update(scene.program.clock_env)
    done = subprocess.run(["wine", checker, *arguments], cwd=scene.work, env=env,
                          capture_output=True, timeout=CHECK_TIMEOUT_S)
    return done.returncode, done.stdout.decode(errors="replace").replace("\r\n", "\n")


def box_with(scene, what, predicate, timeout=30):
    """The program's message box whose text satisfies `predicate`."""
    def find():
        for box in scene.program.message_boxes():
            if predicate(scene.program.box_text(box)):
                return box
        return None

    return scene.wait_for(what, find, timeout)


def start_and_find(scene, clock, speed):
    """Starts the program and the probe; returns the main window's handle and its X window."""
    scene.start_x()
    scene.start_tray()
    scene.program.start(clock, speed)
    x_window = scene.program.x_window(MAIN_CAPTION)
    scene.program.start_probe()
    return scene.program.find_main(), x_window


def made_between(scene, clock):
    """The earliest and the latest time on the session's clock at which the main window can
    have been made: not before the clock started, and not after the probe found it. (At twenty
    times the real speed its two seconds on screen are over before the probe is up.)"""
    return day_seconds(clock), scene.program.probe.now()


def icon_centre(scene):
    return check_one(scene.program.wait_icon(), "icon in the notification area").centre()


def start(scene):
    """The window comes, hides into the docked icon about two seconds later, a left or right
    press on the icon brings it back and "Hide" puts it away again with still one icon; moves
    and the middle button change nothing; closing the window ends the program and takes the
    icon with it."""
    write_night(scene, QUIET_TIMES)
    # Programs the start check finds, so that no box tells of a night that cannot work.
    scene.recorders.add("stop.exe", "7z.exe")
    _, x_window = start_and_find(scene, "12:00:00", 1)
    scene.wait_for("the main window to hide by itself",
                   lambda: scene.x.events("unmap", x_window), 30)
    check(scene.x.events("map", x_window), "the main window was never shown before it hid")
    shown_for = scene.x.events("unmap", x_window)[0]["t"] - scene.x.events("map", x_window)[0]["t"]
    # Two seconds, and under Wine about two more: the window hides once Shell_NotifyIconA has
    # returned, which waits while Wine's desktop process docks the icon in trayer.
    expect_between(shown_for, *HIDE_AFTER_S, "the window was shown for")
    check(not scene.program.main_visible(), "the window is hidden on X but not for the program")
    x, y = icon_centre(scene)

    scene.x.wiggle_and_middle_press((x, y))
    time.sleep(1.5)  # long enough for a wrong reaction to show
    check(not scene.x.visible(x_window), "a move or a middle press on the icon showed the window")

    hide_button = scene.program.hide_button_centre()
    for button in (1, 3):
        scene.x.press_at((x, y), button)
        scene.x.wait_visible(x_window, f"the window after a press of button {button} on the icon")
        check(scene.program.main_visible(), "the window is shown on X but not for the program")
        scene.x.press_at(hide_button)
        scene.x.wait_hidden(x_window, 'the window after "Hide"')
        x, y = icon_centre(scene)

    scene.x.press_at((x, y))
    scene.x.wait_visible(x_window, "the window")
    scene.x.close_window(x_window)
    scene.program.wait_for_exit(15)
    scene.wait_for("the icon to leave with the program", lambda: not scene.program.icons(), 15)


def night(scene):
    """A good night: the stop command at the backup time; it runs long, and the window answers
    meanwhile; the archiver with the archive name and the source exactly as the line is built,
    the name quoted for its blank, five seconds after the stop command started or once it has
    ended, whichever is later; each once. The event log tells each step: the start, the stop
    command started and ended, the archive started with its line and made, with its full path
    and its size; and no box comes up."""
    write_night(scene)
    archive_file = make_backup_folder(scene)
    scene.recorders.add("stop.exe", seconds=LONG_STOP_S)
    # 7-Zip writes under the unfinished name; its test writes the same file again and passes.
    unfinished = ARCHIVE_FILE + ".unfinished"
    scene.recorders.add("7z.exe", seconds=ARCHIVER_S, write=unfinished)
    # Half the usual speed: the five seconds between the two are to be told from six.
    start_and_find(scene, "01:59:30", SPEED // 2)
    archive = scene.program.field_text("Edit4")
    source = scene.program.field_text("Edit3")
    check(archive == ARCHIVE, f"Edit4 holds {archive!r}")
    check(source == SOURCE, f"Edit3 holds {source!r}")

    stop = scene.wait_for("the stop command", lambda: scene.recorders.launches("stop.exe"), 30)[0]
    check(stop.command_line == STOP_COMMAND, f"the stop command ran as {stop.command_line!r}")
    check(day_seconds("02:00:00") <= stop.created < day_seconds("02:01:00") + 5,
          f"the stop command ran at {clock_text(stop.created)}, not at the first check after "
          "02:00:00")
    # While it runs, the window answers at once: nothing waits for it.
    scene.program.probe.sync(scene.program.main)
    check(not scene.recorders.ends("stop.exe"),
          f"the stop command ended before the window was asked: {scene.recorders.ends()}")

    packing = scene.wait_for("the archiver", lambda: scene.recorders.launches("7z.exe"),
                             LONG_STOP_S / (SPEED // 2) + 30)[0]
    expected = f'7z.exe a -tzip "{unfinished}" {source}'
    check(packing.command_line == expected,
          f"the archiver ran as {packing.command_line!r}, expected {expected!r}")
    stop_ended = scene.recorders.ends("stop.exe")
    check(stop_ended, "the archiver ran while the stop command was still running")
    expect_between(packing.created - stop_ended[0][1], *ARCHIVE_AFTER_END_S,
                   f"the archiver ran after the stop command ended ({scene.recorders.launches()}),"
                   " in")
    check(packing.created - stop.created >= 4.9,
          f"the archiver ran {packing.created - stop.created:.1f} s after the stop command")

    tested = scene.wait_for("the record of the archive tested",
                            lambda: [r for r in scene.program.records()
                                     if "passed 7-Zip's test and took its name" in r[1]],
                            2 * ARCHIVER_S / (SPEED // 2) + 30)[0]
    testing = scene.recorders.launches("7z.exe")[1]
    check(testing.command_line == f'7z.exe t -tzip "{unfinished}"',
          f"the archive was tested as {testing.command_line!r}")
    check(os.path.exists(archive_file) and not os.path.exists(archive_file + ".unfinished"),
          f"the archive folder holds {os.listdir(os.path.dirname(archive_file))}")
    size = os.path.getsize(archive_file)
    tested_text = re.fullmatch(
        rf"The archive {re.escape(ARCHIVE_FILE)} passed 7-Zip's test and took its name: {size} "
        r"bytes, written in (\d+) seconds and tested in (\d+) seconds\.", tested[1])
    check(tested[0] == "information" and tested_text,
          f"the archive was recorded as {tested}, expected its path {ARCHIVE_FILE} and {size} "
          "bytes")
    expect_between(int(tested_text.group(1)), ARCHIVER_S, ARCHIVER_S + 5, "the archive took")
    made = [r for r in scene.program.records()
            if r[1].startswith(f"The archive {unfinished} was made: ")][0]
    # The stand-in's test writes the file again, with its own shorter line: the size written is
    # the one the record gives.
    made_text = re.fullmatch(rf"The archive {re.escape(unfinished)} was made: (\d+) bytes in "
                             r"(\d+) seconds\. .*", made[1])
    check(made[0] == "information" and made_text, f"the archive was recorded as {made}")
    # Its fields follow the whole text as insertion strings, and the record names the user.
    report = [r for r in scene.program.reports() if r.text == made[1]][0]
    check(report.event_id == 23 and report.has_user and report.count == 9
          and ARCHIVE_FILE in report.strings[1:] and made_text.group(1) in report.strings[1:]
          and made_text.group(2) in report.strings[1:],
          f"the archive-made report: {report}")
    stop_ended = [r for r in scene.program.records() if r[1].startswith("The stop command ended")]
    check(stop_ended and re.fullmatch(rf"The stop command ended with code 0 after \d+ seconds: "
                                      rf"{re.escape(STOP_COMMAND)}", stop_ended[0][1]),
          f"the stop command's end was recorded as {stop_ended}")
    folder = windows_path(scene.work)
    # Each record of the night as (kind, how its text begins).
    expected_records = [
        ("information", f"Vesperkeep started in {folder}: backup at '02:00:00', shutdown window "
                        "from '23:00:00' to '01:00:00'."),
        ("information", f"{BACKUP_FOLDER[:-1]} has "),
        ("information", f"The stop command started: {STOP_COMMAND}"),
        stop_ended[0],
        ("information", f"The archive started: {expected}"),
        ("information", f"The archive {unfinished} was made: "),
        ("information", f"7-Zip tests the archive: 7z.exe t -tzip \"{unfinished}\""),
        tested,
    ]
    records = scene.program.records()
    check(len(records) == len(expected_records) and all(
        kind == expected_kind and text.startswith(start)
        for (kind, text), (expected_kind, start) in zip(records, expected_records)),
          f"the event log holds {records}, expected {expected_records}")

    # The morning's check, from the console program beside the window program.
    code, out = run_check(scene)
    check(code == 0 and out.startswith(f"VESPERKEEP OK - last tested archive {ARCHIVE_FILE}, ")
          and f"size={size}B" in out, f"the check ended with {code}: {out!r}")
    code, out = run_check(scene, "--format", "prometheus")
    check(code == 0 and "vesperkeep_last_tested_archive_size_bytes{settings=" in out and
          out.rstrip().endswith("vesperkeep_last_night_success{settings=\"" +
                                windows_path(os.path.join(scene.work, "dbbkcfg.txt"))
                                .replace("\\", "\\\\") + "\"} 1"),
          f"the check for Prometheus ended with {code}: {out!r}")

    # The next backup check, still inside the two minutes, starts nothing.
    after = stop.created + 65
    scene.wait_for(clock_text(after), lambda: scene.program.probe.now() >= after, 30)
    check(len(scene.recorders.launches()) == 3, f"the backup ran again: {scene.recorders.launches()}")
    check(not scene.program.message_boxes(), "a message box came up during the night")


def failed_night_and_second_start(scene):
    """7-Zip missing at start: a box says so, and the event log with it; the night still runs
    while the box stands open. A second start on the same settings file says that Vesperkeep is
    already running for it, records that, ends with 1 and starts nothing. 7-Zip, installed
    meanwhile, ends with code 2 at night: the event log has the error, and a box names the archive
    and the code."""
    write_night(scene)
    scene.recorders.add("stop.exe")
    start_and_find(scene, "01:57:00", SPEED // 2)
    not_ready = box_with(scene, "the box of a night that cannot work",
                         lambda text: text.startswith("The night's backup will not work"))
    settings_file = windows_path(os.path.join(scene.work, "dbbkcfg.txt"))
    expected = (f"The night's backup will not work as set up in {settings_file}: - 7-Zip (7z.exe) "
                "cannot be found, so no archive can be made: install 7-Zip and put its folder on "
                "the search path (PATH).")
    # The probe shows the box's line ends as blanks.
    check(scene.program.box_text(not_ready) == expected,
          f"the box reads {scene.program.box_text(not_ready)!r}, expected {expected!r}")
    check(scene.program.box_has_icon(not_ready), "the box has no error icon")
    records = scene.program.records()
    check(len(records) == 2 and
          record_matches(records[1], ("warning", expected.replace(": - 7-Zip", ":\n- 7-Zip"))),
          f"the event log holds {records}")

    # 7-Zip comes before the night: the box stopped nothing, so the night finds it.
    scene.recorders.add("7z.exe", exit=2)
    second = scene.program.start_second()
    running = box_with(scene, "the second program's box",
                       lambda text: text.startswith("Vesperkeep is already running"))
    expected = f"Vesperkeep is already running for {settings_file}."
    check(scene.program.box_text(running) == expected,
          f"the second program's box reads {scene.program.box_text(running)!r}, expected "
          f"{expected!r}")
    check(scene.program.box_has_icon(running), "the second program's box has no error icon")
    windows = [w for w in scene.program.probe.top_levels() if w[3] == MAIN_CAPTION]
    check(len(windows) == 1, f"the second program made a window of its own: {windows}")
    scene.program.probe.click(running, 1)
    try:
        status = second.wait(30)
    except Exception:
        raise Failure("the second program did not end once its box was closed")
    check(status == 1, f"the second program ended with {status}, not 1")
    second_records = scene.program.records("vesperkeep-second")
    check(records_match(second_records, [("warning", expected)]),
          f"the second program recorded {second_records}")

    packing = scene.wait_for("the archiver", lambda: scene.recorders.launches("7z.exe"), 60)[0]
    check(len(scene.recorders.launches("stop.exe")) == 1,
          f"the stop commands ran as {scene.recorders.launches('stop.exe')}")
    expected = f"The archive {ARCHIVE_FILE} was not made: 7-Zip ended with code 2"
    failed = box_with(scene, "the box of the failed archive", lambda text: text.startswith(
        "The archive"))
    check(scene.program.box_text(failed) == expected + ".",
          f"the box reads {scene.program.box_text(failed)!r}, expected {expected + '.'!r}")
    check(scene.program.box_has_icon(failed), "the failed archive's box has no error icon")
    check(any(record_matches(record, ("error", expected)) for record in scene.program.records()),
          f"no error record of the failed archive in {scene.program.records()}")
    check(not_ready in scene.program.message_boxes(), "the box of the start went away by itself")
    check(packing.created > day_seconds("02:00:00"), "the archiver ran before the night")
    code, out = run_check(scene)
    check(code == 2 and out.startswith(f"VESPERKEEP CRITICAL - last night failed: {expected}"),
          f"the check after the failed night ended with {code}: {out!r}")


def missing_settings(scene):
    """Without a settings file the "File not found." box comes first, and the window only once
    it is closed, with every field empty."""
    scene.start_x()
    scene.start_tray()
    scene.program.start("12:00:00", 1)
    # The taskbar entry's window bears the title too, but stays unmapped while the box holds
    # the main window back: the box is the one on screen.
    box_window = scene.program.x_window(TITLE, visible_only=True)
    scene.program.start_probe()
    boxes = scene.wait_for("the error message", scene.program.message_boxes, 30)
    check(len(boxes) == 1, f"expected one message box, found {boxes}")
    box = boxes[0]
    check(scene.program.box_text(box) == "File not found.", f"the message reads {scene.program.box_text(box)!r}")
    check(scene.program.box_has_icon(box), "the error message has no error icon")
    records = scene.program.records()
    settings_file = windows_path(os.path.join(scene.work, "dbbkcfg.txt"))
    expected = [("information", f"Vesperkeep started in {windows_path(scene.work)}, but its "
                 "settings could not be read: File not found"),
                # An error, so that a subscription to warnings and worse sees it.
                ("error", f"The settings file {settings_file} could not be read (File not "
                 "found), so nothing is set up: no backup and no power-off will run until it can "
                 "be read and Vesperkeep is started again.")]
    check(records_match(records, expected),
          f"the event log holds {records}, expected {expected}")

    # The program's thread has answered a message sent now: it waits in the box, and what it
    # did before it opened the box is done. The window must not be up.
    scene.program.probe.sync(box)
    scene.program.find_main()
    check(not scene.program.main_visible(), "the main window is shown while the error message is open")
    main_x = [w.id for w in scene.program.x_top_levels(MAIN_CAPTION)]
    check(not any(scene.x.events("map", wid) for wid in main_x),
          "the main window was mapped while the error message was open")

    scene.program.probe.click(box, 1)
    x_window = scene.program.x_window(MAIN_CAPTION)
    # Mapped, though perhaps hidden again by now if the box was closed within two seconds.
    scene.wait_for("the main window after the error message",
                   lambda: scene.x.events("map", x_window), 30)
    closed = scene.x.events("unmap", box_window)
    check(closed and closed[0]["t"] <= scene.x.events("map", x_window)[0]["t"],
          "the main window was mapped before the error message was closed")
    for field in field_ids():
        text = scene.program.field_text(field)
        check(text == "", f"{field} holds {text!r} without a settings file")


def marked_settings(scene):
    """A settings file that starts with a UTF-8 byte-order mark, as PowerShell 5.1's
    `Set-Content -Encoding UTF8` writes it, runs its stop command as written at the backup time:
    the mark is no part of line 1."""
    write_night(scene)
    path = os.path.join(scene.work, "dbbkcfg.txt")
    with open(path, "rb") as plain:
        text = plain.read()
    with open(path, "wb") as marked:
        marked.write(b"\xef\xbb\xbf" + text)
    scene.recorders.add("stop.exe", "7z.exe")
    start_and_find(scene, "01:59:30", SPEED // 2)
    command = scene.program.field_text("Edit6")
    check(command == STOP_COMMAND, f"Edit6 holds {command!r}, not {STOP_COMMAND!r}")
    stop = scene.wait_for("the stop command", lambda: scene.recorders.launches("stop.exe"), 30)[0]
    check(stop.command_line == STOP_COMMAND, f"the stop command ran as {stop.command_line!r}")
    check(not scene.program.message_boxes(), "a message box came up for the marked file")


def settings_others_may_change(scene):
    """A settings file every user may write (Wine keeps that as the others' write bit, and gives
    it back as a grant to Everyone) is refused before anything is read: the box says who may
    change what and how to mend it, an error record says the same, every field stays empty and
    the backup time passes with nothing started."""
    write_night(scene)
    path = os.path.join(scene.work, "dbbkcfg.txt")
    os.chmod(path, os.stat(path).st_mode | stat.S_IWOTH)
    scene.recorders.add("stop.exe", "7z.exe")
    scene.start_x()
    scene.start_tray()
    scene.program.start("01:59:30", SPEED // 2)
    scene.program.start_probe()
    box = box_with(scene, "the refusal", lambda text: "may be changed by other users" in text)
    settings_file, work = windows_path(path), windows_path(scene.work)
    lines = [f"dbbkcfg.txt may be changed by other users: Everyone may write, append to and "
             f"delete {settings_file}. As an administrator, run:",
             f'icacls "{work}" /setowner *S-1-5-32-544',
             f'icacls "{work}" /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F '
             "*S-1-5-32-544:(OI)(CI)F *S-1-5-32-545:(OI)(CI)RX",
             f'icacls "{work}" /remove:g *S-1-1-0',
             f'icacls "{settings_file}" /setowner *S-1-5-32-544',
             f'icacls "{settings_file}" /reset',
             "Then start Vesperkeep again"]
    # The probe shows the box's line ends as blanks.
    text = scene.program.box_text(box)
    check(text == " ".join(lines) + ".", f"the box reads {text!r}, expected {lines}")
    check(scene.program.box_has_icon(box), "the refusal has no error icon")
    check_refusal_record(scene.program.reports(), [
        f"Vesperkeep started in {work}, but refused its settings: {lines[0]}", *lines[1:]])
    scene.program.probe.click(box, 1)
    scene.program.find_main()
    for field in field_ids():
        value = scene.program.field_text(field)
        check(value == "", f"{field} holds {value!r} from a refused file")
    scene.wait_for("the clock past two backup checks",
                   lambda: scene.program.probe.now() >= day_seconds("02:02:10"), 60)
    check(not scene.recorders.launches(), f"a refused file started {scene.recorders.launches()}")


def check_refusal_record(reports, lines):
    """One error whose whole text is `lines` and whose insertion strings are all empty, as far
    as Wine shows them. Wine writes some 300 characters of a string at most: Wine 8 writes the
    whole text as one string, cut, and then the eight empty ones; Wine 10 writes each line of a
    string on its own, nothing for an empty string, and a cut line hides its line break, so the
    lines after a cut first line come as a string of their own."""
    found = [(report.kind, report.strings) for report in reports]
    if len(reports) != 1 or reports[0].kind != "error":
        raise Failure(f"the event log holds {found}, expected one error of the lines {lines}")
    shown, after = reports[0].text, "".join(reports[0].strings[1:])
    # Enough of a cut text to tell whose rights are wrong on which file, wherever the cut falls
    # (it moves with the length of the folder's name).
    enough = lines[0][:lines[0].index(" may write") + len(" may write")]
    whole = shown == "\n".join(lines) and after == ""
    cut = (shown.endswith(CUT) and shown.startswith(enough) and
           lines[0].startswith(shown[:-len(CUT)]) and after in ("", "\n".join(lines[1:])))
    check(whole or cut, f"the event log holds {found}, expected one error of the lines {lines}")


def bad_backup_time(scene):
    """A backup time that is no time brings its error once a minute; the boxes pile up while
    the program goes on: the icon still brings the window back, and after the boxes are closed
    the next one comes."""
    write_night(scene, ["2:61", "23:00:00", "01:00:00"])
    scene.recorders.add("stop.exe", "7z.exe")
    _, x_window = start_and_find(scene, "01:58:00", SPEED)
    earliest, latest = made_between(scene, "01:58:00")
    # The check at start tells it first; that box stays open behind the checks' own.
    at_start = box_with(scene, "the box at start",
                        lambda text: text.startswith("The night's backup will not work"))
    text = scene.program.box_text(at_start)
    check("- Line 4, the backup time, '2:61', is not a time" in text,
          f"the box at start reads {text!r}")

    seen = {}  # box -> the session's clock just after the probe first saw it

    def boxes(count):
        found = scene.program.message_boxes()
        now = scene.program.probe.now()
        for box in found:
            if box != at_start:
                seen.setdefault(box, now)
        return len(seen) >= count

    scene.wait_for("two error messages", lambda: boxes(2), 30)
    x, y = icon_centre(scene)
    scene.x.press_at((x, y))
    scene.x.wait_visible(x_window, "the window after a press on the icon under the messages")
    scene.wait_for("a third error message", lambda: boxes(3), 30)

    shown = sorted(seen.items(), key=lambda item: item[1])
    for (_, earlier), (_, later) in zip(shown, shown[1:]):
        expect_between(later - earlier, *ERROR_EVERY_S, "error messages apart by")
    for number, (box, when) in enumerate(shown, start=1):
        # Seen within a few looks of the probe after the backup check that opened it.
        due = (earliest + 60 * number, latest + 60 * number + 8)
        check(due[0] <= when <= due[1], f"error message {number} was seen at "
              f"{clock_text(when)}, expected from {clock_text(due[0])} to {clock_text(due[1])}")
        check(scene.program.box_text(box) == "'2:61' is not a valid time.",
              f"error message {number} reads {scene.program.box_text(box)!r}")
        check(scene.program.box_has_icon(box), f"error message {number} has no error icon")

    for box in list(seen):
        scene.program.probe.click(box, 1)
    scene.wait_for("the error messages to close",
                   lambda: not set(seen) & set(scene.program.message_boxes()), 15)
    scene.wait_for("the next error message", lambda: boxes(4), 30)
    check(scene.program.main_visible(), "the window went away")
    check(not scene.recorders.launches(), f"a command ran with no valid backup time: {scene.recorders.launches()}")


def trace_exit_windows(scene):
    """Has Wine's relay trace show the arguments of each ExitWindowsEx call in the program's
    output, and no other call's."""
    scene.program.make_prefix()
    with open(os.path.join(scene.logs, "reg.out"), "wb") as out:
        status = subprocess.run(["wine", "reg", "add", "HKCU\\Software\\Wine\\Debug", "/v",
                                 "RelayInclude", "/t", "REG_SZ", "/d", "user32.ExitWindowsEx",
                                 "/f"], env=scene.env, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=out, timeout=120).returncode
    check(status == 0, "reg add of Wine's RelayInclude failed")
    end_server(scene.env)  # the program's own server starts under its clock
    scene.env["WINEDEBUG"] += ",+relay"


def shutdown(scene):
    """The power-off ends the program and its Wine session at the first shutdown check inside
    the window, and not at the check before it. It asks for a forced power-off
    (EWX_POWEROFF | EWX_FORCE, 12) that is planned, for an application's maintenance
    (0x80040001), as Wine's relay trace of ExitWindowsEx shows."""
    trace_exit_windows(scene)
    # The window opens late enough that the first check falls before it even when Wine takes
    # ten seconds to make the window (over three minutes at this speed), and early enough that
    # the second check falls inside it.
    opens = "02:08:00"
    write_night(scene, ["03:00:00", opens, "02:14:00"])
    scene.recorders.add("stop.exe", "7z.exe")
    start_and_find(scene, "01:59:00", SPEED)
    earliest, latest = made_between(scene, "01:59:00")
    # Shutdown checks come five minutes after the window was made, and every five minutes.
    first, second = latest + 300, (earliest + 600, latest + 600)
    check(first < day_seconds(opens) - 5 < second[0] - 10,
          f"the window was made by {clock_text(latest)}: too late for its first shutdown check "
          f"to fall before {opens}")

    last = scene.program.probe.now()
    while True:
        reading = scene.program.probe.reading()
        if reading is None:
            break  # the probe ended with the session
        last = reading
        if last > second[1] + 30:
            raise Failure(f"the program still runs at {clock_text(last)}, after the shutdown "
                          f"check of {clock_text(second[1])} inside the shutdown window")
        time.sleep(0.05)
    check(last >= first + 5, f"the session ended after {clock_text(last)}, at the shutdown "
          f"check of {clock_text(first)} before the window")
    # The last reading comes within a few looks of the probe before the end, and Wine takes a
    # moment to end a session.
    check(second[0] - 8 <= last <= second[1] + 10, f"the session ended after "
          f"{clock_text(last)}, not at the shutdown check between {clock_text(second[0])} and "
          f"{clock_text(second[1])}")
    scene.program.wait_for_exit(15)
    with open(scene.processes.log_path("vesperkeep"), errors="replace") as output:
        calls = [(int(flags, 16), int(reason, 16)) for flags, reason in re.findall(
            r"Call user32\.ExitWindowsEx\((\w+),(\w+)\)", output.read())]
    # EWX_POWEROFF | EWX_FORCE, and SHTDN_REASON_FLAG_PLANNED | SHTDN_REASON_MAJOR_APPLICATION |
    # SHTDN_REASON_MINOR_MAINTENANCE.
    check(calls == [(0x8 | 0x4, 0x80000000 | 0x00040000 | 0x00000001)],
          f"ExitWindowsEx was called with {calls}, not once with 0xc, 0x80040001")


def times_of_another_region(scene):
    """The installed example's times, written with ":", on a system whose regional settings
    write a time with "." (Finnish): the box at start quotes the backup time and shows how this
    system writes one, and the event log has the same warning, not only the boxes of the
    checks."""
    write_night(scene)
    scene.recorders.add("stop.exe", "7z.exe")
    scene.env["LC_ALL"] = "fi_FI.UTF-8"
    start_and_find(scene, "12:00:00", 1)
    settings_file = windows_path(os.path.join(scene.work, "dbbkcfg.txt"))
    told = ("Line 4, the backup time, '02:00:00', is not a time as this system's regional "
            "settings write one (23.30.00): every backup check shows an error and no backup "
            "runs. Write the time in that form.")
    box = box_with(scene, "the box at start",
                   lambda text: text.startswith("The night's backup will not work"))
    text = scene.program.box_text(box)
    check(text.startswith(f"The night's backup will not work as set up in {settings_file}: - "
                          + told), f"the box at start reads {text!r}")
    beginning = f"The night's backup will not work as set up in {settings_file}:\n- " + told
    warnings = [text for kind, text in scene.program.records() if kind == "warning"]
    check(len(warnings) == 1 and begins_with(warnings[0], beginning),
          f"the event log's warnings are {warnings}, expected one beginning {beginning!r}")


def begins_with(record, beginning):
    """Whether a record read back begins with `beginning`, as far as Wine wrote it."""
    if record.endswith(CUT):
        written = record[:-len(CUT)]
        return written.startswith(beginning) or beginning.startswith(written)
    return record.startswith(beginning)


SCENARIOS = {scenario.__name__: scenario for scenario in (
    start, night, failed_night_and_second_start, missing_settings, marked_settings,
    settings_others_may_change, bad_backup_time, shutdown, times_of_another_region)}

if __name__ == "__main__":
    main(SCENARIOS, make_scene, ("RECORDER", "PROBE"))
