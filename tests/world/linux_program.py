"""The Linux program as a part of a scene: started in the scene's working folder under a faked
clock, its windows on the scene's X server, and its end."""
import os
import time

from world import faketime
from world.checks import Failure, check
from world.clock import DAY, clock_text, day_seconds
from world.layout import MAIN_CAPTION, TITLE, qt_centre
from world.processes import ProgramPart
from world.scene import Scene
from world.x import check_one


class FakeClock:
    """The program's clock in day seconds: it starts at `start` when the program starts and runs
    `speed` times as fast as the real one. The exact real moment it starts is known only within
    bounds: after the program was spawned and before its main window was created, until a
    recorder's reading of the same clock pins it down."""

    def __init__(self, start_text, speed, spawned):
        self.start = day_seconds(start_text)
        self.speed = speed
        self.earliest = spawned
        self.latest = None

    def calibrate(self, launch):
        """Narrows the start to the moments that agree with a recorder's reading of the
        program's clock between its two readings of the real one."""
        offset = (launch.clock - self.start) / self.speed
        self.earliest, self.latest = launch.real_before - offset, launch.real_after - offset

    def bounds(self, real):
        """The earliest and the latest the program's clock can read at the real time `real`."""
        latest = self.latest if self.latest is not None else time.time()
        return (self.start + self.speed * (real - latest),
                self.start + self.speed * (real - self.earliest))

    def check_within(self, real, low_text, high_text, what, low_slack=0.0):
        """Checks low <= the program's time at `real` < high, whatever the start's uncertainty;
        with `low_slack`, that many seconds of the program's clock below low pass too, for what
        may come at low to the millisecond, closer than the start is known."""
        low, high = self.bounds(real)
        check(low >= day_seconds(low_text) - low_slack and high < day_seconds(high_text),
              f"{what} at program time {clock_text(low)} to {clock_text(high)}, "
              f"expected from {low_text} to before {high_text}")

    def surely_past(self, text):
        """True once the program's clock has passed `text` however early it started."""
        return self.bounds(time.time())[0] >= day_seconds(text)


class TrayProgram(ProgramPart):
    """vesperkeep on the scene's X server."""

    def __init__(self, scene, path, label="vesperkeep"):
        super().__init__(scene)
        self.path = os.path.abspath(path)
        self.label = label
        self.clock = None
        self.main_id = None
        self.pings = 0

    def start(self, clock, speed=1, arguments=(), cwd=None, env=None, journal=True, inside=()):
        """Starts the program in the work folder, or `cwd`, with its clock at `clock` on the
        test's day, running `speed` times as fast as the real one, with `arguments` on its
        command line and `env` over the scene's environment. Its records go to the scene's
        stand-in journal, or, with `journal` false, it runs where no journal is. Only the
        program and what it starts run on the faked clock. `inside`: a command that runs the
        rest as its arguments (each step execs the next), such as a mount namespace of the
        scenario's own."""
        program_env = dict(self.scene.env)
        program_env.update(env or {})
        clock_env = faketime.environment(f"@{DAY} {clock}", speed)
        argv = self.scene.start_journal().run_inside(
            [*inside, "/usr/bin/env", *(f"{name}={value}" for name, value in clock_env.items()),
             self.path, *arguments], journal)
        spawned = time.time()
        self.process = self.scene.processes.start(self.label, argv, env=program_env,
                                                  cwd=cwd or self.scene.work)
        self.clock = FakeClock(clock, speed, spawned)

    @property
    def pid(self):
        return self.process.pid

    def check_exits_cleanly(self, what, timeout=15):
        status = self.wait_for_exit(timeout)
        check(status == 0, f"the program ended with status {status} on {what}")

    def others_in_group(self):
        """Processes still running in the program's process group besides the program."""
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == self.pid:
                continue
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if fields[0] != "Z" and int(fields[2]) == self.pid:
                found.append(int(entry))
        return found

    # --- windows ------------------------------------------------------------------------------

    def top_levels(self, name=None, visible_only=False):
        return self.x.top_levels(self.pid, name, visible_only)

    def docked(self):
        """The program's windows below something other than the root: before the main window
        exists, its icon."""
        ids = self.x.window_ids(self.pid)
        return [w for w in self.x.tree().values() if w.id in ids and w.parent != self.x.root]

    def icons(self):
        """The program's windows docked somewhere below the root: its notification-area icons."""
        windows = self.x.tree()
        owner_class = windows[self.main_id].wm_class if self.main_id in windows else None
        return [w for w in windows.values()
                if w.parent != self.x.root and w.wm_class and w.wm_class == owner_class]

    def main_window(self, timeout=30):
        """Waits for the main window to exist and returns its id; it also dates the start of the
        program's clock, which lies before the window's creation."""
        def find():
            found = self.top_levels(MAIN_CAPTION)
            return found[0].id if found else None

        try:
            self.main_id = self.scene.wait_for(f'a window captioned "{MAIN_CAPTION}"', find,
                                               timeout)
        except Failure:
            names = [w.name for w in self.top_levels()]
            raise Failure(f'no window captioned "{MAIN_CAPTION}"; the program\'s windows: '
                          f"{names}")
        self.date_clock(self.main_id)
        return self.main_id

    def date_clock(self, window):
        """Dates the start of the program's clock, which lies before the creation of any of
        its windows, by one of them."""
        created = self.x.events("create", window)
        self.clock.latest = created[0]["t"] if created else time.time()

    def wait_one_icon(self, what="icon"):
        return check_one(self.wait_icon(), what)

    def press_icon(self, button):
        icon = check_one(self.icons(), "icon to press")
        self.x.press_at(icon.centre(), button)

    def barrier(self):
        """Returns once the program has acted on every X event sent to it and every timer that
        expired before the call, and the X server has seen what it did: the barrier after which
        a reaction that must not happen is looked for. The program answers a ping from its event
        loop, but acts on input read in the same pass only after that, so a second ping is sent
        once the first is answered; the second answer follows the reactions on the X connection
        they share."""
        for _ in range(2):
            self.pings += 1
            token = self.pings

            def answered():
                return [event for event in self.x.events("message")
                        if event["name"] == "WM_PROTOCOLS" and event["data"][1] == token
                        and event["data"][2] == self.main_id]

            self.x.ping(self.main_id, token)
            self.scene.wait_for(f"the program to answer ping {token}", answered, 30)

    def message_boxes(self):
        return self.top_levels(TITLE, visible_only=True)

    def message_text(self, box):
        """The text a message box shows, through the copy it puts on the clipboard on Ctrl+C."""
        self.x.focus(box.id)
        self.x.keys("ctrl+c")
        return [line for line in self.x.clipboard().splitlines()
                if line and not line.startswith("-----")]

    def close_box(self, box_id):
        self.x.focus(box_id)
        self.x.keys("Return")

    def click_control(self, name, button=1, repeat=1):
        """Clicks the main window's control `name` where the Qt form puts it."""
        self.x.click(self.main_id, qt_centre(name), button, repeat)

    def hide(self):
        """Presses "Hide"."""
        self.click_control("SpeedButton1")

    def field_text(self, field):
        """A field's text: a marker is typed after it, the whole line copied, the marker taken
        off again."""
        self.x.focus(self.main_id)
        self.click_control(field)
        self.x.keys("End")
        self.x.type("qz")
        self.x.keys("ctrl+a", "ctrl+c", "End", "BackSpace", "BackSpace")
        text = self.x.clipboard()
        check(text.endswith("qz"), f"copying {field} gave {text!r}")
        return text[:-2]


def make_scene(name, program):
    """A scene whose program is vesperkeep at `program`; the scenario adds the other parts."""
    scene = Scene(name)
    scene.program = TrayProgram(scene, program)
    return scene
