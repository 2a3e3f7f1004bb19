"""End-to-end scenarios of vesperkeep.exe under Wine on Xvfb:
scenarios.py NAME PROGRAM RECORDER PROBE runs one of them."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from wine import (EDITS, HIDE_BUTTON, MAIN_CAPTION, TITLE, Failure, WineScene,  # noqa: E402
                  check, clock_text, day_seconds, harness)

STOP_COMMAND = "stop.exe --mode fast"
# An archive folder with a blank in it, and a source without one.
BACKUP_FOLDER = "C:\\My Backups\\"
SOURCE = "C:\\ProgramData\\MySQL\\data"
STAMP = "MySQL20240305"
# Times no scenario at its clock reaches: backup, shutdown, not-shutdown-after.
QUIET_TIMES = ["03:00:00", "04:00:00", "05:00:00"]
# The fastest clock Wine keeps up with; at it a minute passes in three real seconds.
SPEED = 20


def settings(scene, times, command=STOP_COMMAND):
    scene.write_settings([command, BACKUP_FOLDER, SOURCE, *times])


def start_and_find(scene, clock, speed):
    """Starts the program and the probe; returns the main window's handle and its X window."""
    scene.start_x()
    scene.start_tray()
    scene.start_program(clock, speed)
    x_window = scene.x_window(MAIN_CAPTION)
    scene.start_probe()
    return scene.find_main(), x_window


def made_between(scene, clock):
    """The earliest and the latest time on the session's clock at which the main window can
    have been made: not before the clock started, and not after the probe found it. (At twenty
    times the real speed its two seconds on screen are over before the probe is up.)"""
    return day_seconds(clock), scene.probe.now()


def icon_centre(scene):
    icons = scene.wait_icon()
    check(len(icons) == 1, f"expected one icon in the notification area, found {icons}")
    return icons[0].centre()


def start(scene):
    """The window comes, hides into the docked icon about two seconds later, a left or right
    press on the icon brings it back and "Hide" puts it away again with still one icon; moves
    and the middle button change nothing; closing the window ends the program and takes the
    icon with it."""
    settings(scene, QUIET_TIMES)
    main, x_window = start_and_find(scene, "12:00:00", 1)
    scene.wait_for("the main window to hide by itself",
                   lambda: scene.events("unmap", x_window), 30)
    check(scene.events("map", x_window), "the main window was never shown before it hid")
    shown_for = scene.events("unmap", x_window)[0]["t"] - scene.events("map", x_window)[0]["t"]
    # Two seconds, and under Wine about two more: the window hides once Shell_NotifyIconA has
    # returned, which waits while Wine's desktop process docks the icon in trayer.
    check(1.5 <= shown_for <= 6, f"the window was shown for {shown_for:.1f} s, not about 2 "
          "(4 under Wine)")
    check(not scene.main_visible(), "the window is hidden on X but not for the program")
    x, y = icon_centre(scene)

    scene.xdotool("mousemove", x - 4, y - 4, "sleep", 0.2, "mousemove", x + 4, y + 4, "click", 2)
    time.sleep(1.5)  # long enough for a wrong reaction to show
    check(not scene.visible(x_window), "a move or a middle press on the icon showed the window")

    left, top, right, bottom = scene.probe.rect(hide_button(scene, main))
    for button in (1, 3):
        scene.xdotool("mousemove", x, y, "click", button)
        scene.wait_visible(x_window, f"the window after a press of button {button} on the icon")
        check(scene.main_visible(), "the window is shown on X but not for the program")
        scene.xdotool("mousemove", (left + right) // 2, (top + bottom) // 2, "click", 1)
        scene.wait_hidden(x_window, 'the window after "Hide"')
        x, y = icon_centre(scene)

    scene.xdotool("mousemove", x, y, "click", 1)
    scene.wait_visible(x_window, "the window")
    scene.close_window(x_window)
    scene.wait_for_exit(15)
    scene.wait_for("the icon to leave with the program", lambda: not scene.icons(), 15)


def hide_button(scene, main):
    for child in scene.probe.children(main):
        if child["id"] == HIDE_BUTTON:
            return child["handle"]
    raise Failure('the window has no "Hide" button')


def night(scene):
    """The stop command at the backup time, and five seconds later the archiver with the
    archive name and the source exactly as the line is built, the name quoted for its blank;
    each once."""
    settings(scene, ["02:00:00", "23:00:00", "01:00:00"])
    scene.add_stand_ins("stop.exe", "7z.exe")
    # Half the usual speed: the five seconds between the two are to be told from six.
    main, _ = start_and_find(scene, "01:59:30", SPEED // 2)
    archive = scene.probe.text(main, EDITS["Edit4"])
    source = scene.probe.text(main, EDITS["Edit3"])
    check(archive == BACKUP_FOLDER + STAMP, f"Edit4 holds {archive!r}")
    check(source == SOURCE, f"Edit3 holds {source!r}")

    stop = scene.wait_for("the stop command", lambda: scene.launches("stop.exe"), 30)[0]
    check(stop.command_line == STOP_COMMAND, f"the stop command ran as {stop.command_line!r}")
    check(day_seconds("02:00:00") <= stop.created < day_seconds("02:01:00") + 5,
          f"the stop command ran at {clock_text(stop.created)}, not at the first check after "
          "02:00:00")
    packing = scene.wait_for("the archiver", lambda: scene.launches("7z.exe"), 30)[0]
    expected = f'7z.exe a -tzip "{archive}" {source}'
    check(packing.command_line == expected,
          f"the archiver ran as {packing.command_line!r}, expected {expected!r}")
    # WinExec returns once the program it started is ready for input, here: has ended; the
    # archive step is armed after that.
    delay = packing.created - stop.ran
    check(4.9 <= delay <= 7, f"the archiver ran {delay:.1f} s after the stop command, not 5: "
          f"{scene.launches()}")

    # The next backup check, still inside the two minutes, starts nothing.
    after = stop.created + 65
    scene.wait_for(clock_text(after), lambda: scene.probe.now() >= after, 30)
    check(len(scene.launches()) == 2, f"the backup ran again: {scene.launches()}")
    check(not scene.message_boxes(), "a message box came up during the night")


def missing_settings(scene):
    """Without a settings file the "File not found." box comes first, and the window only once
    it is closed, with every field empty."""
    scene.start_x()
    scene.start_tray()
    scene.start_program("12:00:00", 1)
    box_window = scene.x_window(TITLE)
    scene.start_probe()
    boxes = scene.wait_for("the error message", scene.message_boxes, 30)
    check(len(boxes) == 1, f"expected one message box, found {boxes}")
    box = boxes[0]
    check(scene.box_text(box) == "File not found.", f"the message reads {scene.box_text(box)!r}")
    check(scene.box_has_icon(box), "the error message has no error icon")

    # The program's thread has answered a message sent now: it waits in the box, and what it
    # did before it opened the box is done. The window must not be up.
    scene.probe.sync(box)
    main = scene.find_main()
    check(not scene.main_visible(), "the main window is shown while the error message is open")
    main_x = [w.id for w in scene.top_levels(MAIN_CAPTION)]
    check(not any(scene.events("map", wid) for wid in main_x),
          "the main window was mapped while the error message was open")

    scene.probe.click(box, 1)
    x_window = scene.x_window(MAIN_CAPTION)
    # Mapped, though perhaps hidden again by now if the box was closed within two seconds.
    scene.wait_for("the main window after the error message",
                   lambda: scene.events("map", x_window), 30)
    closed = scene.events("unmap", box_window)
    check(closed and closed[0]["t"] <= scene.events("map", x_window)[0]["t"],
          "the main window was mapped before the error message was closed")
    for field, control in EDITS.items():
        text = scene.probe.text(main, control)
        check(text == "", f"{field} holds {text!r} without a settings file")


def bad_backup_time(scene):
    """A backup time that is no time brings its error once a minute; the boxes pile up while
    the program goes on: the icon still brings the window back, and after the boxes are closed
    the next one comes."""
    settings(scene, ["2:61", "23:00:00", "01:00:00"])
    scene.add_stand_ins("stop.exe", "7z.exe")
    _, x_window = start_and_find(scene, "01:58:00", SPEED)
    earliest, latest = made_between(scene, "01:58:00")

    seen = {}  # box -> the session's clock just after the probe first saw it

    def boxes(count):
        found = scene.message_boxes()
        now = scene.probe.now()
        for box in found:
            seen.setdefault(box, now)
        return len(seen) >= count

    scene.wait_for("two error messages", lambda: boxes(2), 30)
    x, y = icon_centre(scene)
    scene.xdotool("mousemove", x, y, "click", 1)
    scene.wait_visible(x_window, "the window after a press on the icon under the messages")
    scene.wait_for("a third error message", lambda: boxes(3), 30)

    shown = sorted(seen.items(), key=lambda item: item[1])
    for (_, earlier), (_, later) in zip(shown, shown[1:]):
        check(52 <= later - earlier <= 68, f"error messages {later - earlier:.0f} s apart, "
              "not a minute")
    for number, (box, when) in enumerate(shown, start=1):
        # Seen within a few looks of the probe after the backup check that opened it.
        due = (earliest + 60 * number, latest + 60 * number + 8)
        check(due[0] <= when <= due[1], f"error message {number} was seen at "
              f"{clock_text(when)}, expected from {clock_text(due[0])} to {clock_text(due[1])}")
        check(scene.box_text(box) == "'2:61' is not a valid time.",
              f"error message {number} reads {scene.box_text(box)!r}")
        check(scene.box_has_icon(box), f"error message {number} has no error icon")

    for box in list(seen):
        scene.probe.click(box, 1)
    scene.wait_for("the error messages to close",
                   lambda: not set(seen) & set(scene.message_boxes()), 15)
    scene.wait_for("the next error message", lambda: boxes(4), 30)
    check(scene.main_visible(), "the window went away")
    check(not scene.launches(), f"a command ran with no valid backup time: {scene.launches()}")


def shutdown(scene):
    """The power-off ends the program and its Wine session at the first shutdown check inside
    the window, and not at the check before it."""
    settings(scene, ["03:00:00", "02:05:30", "02:12:00"])
    start_and_find(scene, "01:59:00", SPEED)
    earliest, latest = made_between(scene, "01:59:00")
    # Shutdown checks come five minutes after the window was made, and every five minutes.
    first, second = latest + 300, (earliest + 600, latest + 600)
    check(first < day_seconds("02:05:30") - 5 < second[0] - 10,
          f"the window was made by {clock_text(latest)}: too late for its first shutdown check "
          "to fall before 02:05:30")

    last = scene.probe.now()
    while True:
        reading = scene.probe.reading()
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
    scene.wait_for_exit(15)


SCENARIOS = {scenario.__name__: scenario for scenario in (
    start, night, missing_settings, bad_backup_time, shutdown)}

if __name__ == "__main__":
    harness.main(SCENARIOS, WineScene, ("RECORDER", "PROBE"))
