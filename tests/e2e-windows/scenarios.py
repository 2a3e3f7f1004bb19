"""End-to-end scenarios of vesperkeep.exe under Wine on Xvfb:
scenarios.py NAME PROGRAM RECORDER PROBE runs one of them, scenarios.py --list names them."""
import time

from wine import FASTEST_SPEED, field_ids, make_scene
from world.checks import Failure, check, expect_between
from world.clock import STAMP, clock_text, day_seconds
from world.layout import MAIN_CAPTION, TITLE
from world.runner import main
from world.x import check_one

STOP_COMMAND = "stop.exe --mode fast"
# An archive folder with a blank in it, and a source without one.
BACKUP_FOLDER = "C:\\My Backups\\"
SOURCE = "C:\\ProgramData\\MySQL\\data"
# Times no scenario at its clock reaches: backup, shutdown, not-shutdown-after.
QUIET_TIMES = ["03:00:00", "04:00:00", "05:00:00"]
# At the fastest clock Wine keeps up with a minute passes in three real seconds.
SPEED = FASTEST_SPEED

# Timer1 hides the window two seconds after start, and under Wine about two more: the window
# hides once Shell_NotifyIconA has returned, which waits while Wine's desktop process docks the
# icon in trayer.
HIDE_AFTER_S = (1.5, 6.0)
# WinExec returns once the program it started is ready for input, here: has ended; the archive
# step is armed after that and fires five seconds later.
ARCHIVE_AFTER_S = (4.9, 7.0)
# Error messages of a bad backup time come a minute apart, as the probe sees them within a few
# of its looks.
ERROR_EVERY_S = (52, 68)


def settings(scene, times, command=STOP_COMMAND):
    scene.write_settings([command, BACKUP_FOLDER, SOURCE, *times], ending="\r\n")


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
    settings(scene, QUIET_TIMES)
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
    """The stop command at the backup time, and five seconds later the archiver with the
    archive name and the source exactly as the line is built, the name quoted for its blank;
    each once."""
    settings(scene, ["02:00:00", "23:00:00", "01:00:00"])
    scene.recorders.add("stop.exe", "7z.exe")
    # Half the usual speed: the five seconds between the two are to be told from six.
    start_and_find(scene, "01:59:30", SPEED // 2)
    archive = scene.program.field_text("Edit4")
    source = scene.program.field_text("Edit3")
    check(archive == BACKUP_FOLDER + STAMP, f"Edit4 holds {archive!r}")
    check(source == SOURCE, f"Edit3 holds {source!r}")

    stop = scene.wait_for("the stop command", lambda: scene.recorders.launches("stop.exe"), 30)[0]
    check(stop.command_line == STOP_COMMAND, f"the stop command ran as {stop.command_line!r}")
    check(day_seconds("02:00:00") <= stop.created < day_seconds("02:01:00") + 5,
          f"the stop command ran at {clock_text(stop.created)}, not at the first check after "
          "02:00:00")
    packing = scene.wait_for("the archiver", lambda: scene.recorders.launches("7z.exe"), 30)[0]
    expected = f'7z.exe a -tzip "{archive}" {source}'
    check(packing.command_line == expected,
          f"the archiver ran as {packing.command_line!r}, expected {expected!r}")
    expect_between(packing.created - stop.clock, *ARCHIVE_AFTER_S,
                   f"the archiver ran after the stop command ({scene.recorders.launches()}), in")

    # The next backup check, still inside the two minutes, starts nothing.
    after = stop.created + 65
    scene.wait_for(clock_text(after), lambda: scene.program.probe.now() >= after, 30)
    check(len(scene.recorders.launches()) == 2, f"the backup ran again: {scene.recorders.launches()}")
    check(not scene.program.message_boxes(), "a message box came up during the night")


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


def bad_backup_time(scene):
    """A backup time that is no time brings its error once a minute; the boxes pile up while
    the program goes on: the icon still brings the window back, and after the boxes are closed
    the next one comes."""
    settings(scene, ["2:61", "23:00:00", "01:00:00"])
    scene.recorders.add("stop.exe", "7z.exe")
    _, x_window = start_and_find(scene, "01:58:00", SPEED)
    earliest, latest = made_between(scene, "01:58:00")

    seen = {}  # box -> the session's clock just after the probe first saw it

    def boxes(count):
        found = scene.program.message_boxes()
        now = scene.program.probe.now()
        for box in found:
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


def shutdown(scene):
    """The power-off ends the program and its Wine session at the first shutdown check inside
    the window, and not at the check before it."""
    # The window opens late enough that the first check falls before it even when Wine takes
    # ten seconds to make the window (over three minutes at this speed), and early enough that
    # the second check falls inside it.
    opens = "02:08:00"
    settings(scene, ["03:00:00", opens, "02:14:00"])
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


SCENARIOS = {scenario.__name__: scenario for scenario in (
    start, night, missing_settings, bad_backup_time, shutdown)}

if __name__ == "__main__":
    main(SCENARIOS, make_scene, ("RECORDER", "PROBE"))
