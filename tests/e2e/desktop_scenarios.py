"""End-to-end scenarios of vesperkeep on modern desktops: the StatusNotifierItem tray on a
private session bus, a tray that comes late or restarts, and Wayland sessions.
desktop_scenarios.py NAME PROGRAM runs one of them, desktop_scenarios.py --list names them.
"""
import os
import time

from world import desktop_views
from world.linux_program import make_scene
from scenarios import HIDE_AFTER_S, hidden_by_itself, settings
from world.checks import check, expect_between
from world.desktop import start_session_bus, start_wayland
from world.layout import MAIN_CAPTION, TITLE
from world.night import QUIET_TIMES
from world.x import close_window
from world.runner import main

# A notification area that goes away leaves the window hidden for five seconds' grace; a two
# seconds early or ten late is the load of the machine.
TRAY_GRACE_S = (3.0, 15.0)


def start_watcher(scene, started=True):
    """A private session bus with the StatusNotifierWatcher stand-in and a host on it."""
    start_session_bus(scene.processes, scene.env, scene.dir)
    tray = desktop_views.Tray(scene)
    if started:
        tray.start()
    return tray


def check_item_shows_title(tray, item):
    title = str(tray.item_property(item, "Title"))
    tip = desktop_views.tooltip_title(tray.item_property(item, "ToolTip"))
    check(TITLE in (title, tip), f"the item's Title is {title!r} and its ToolTip {tip!r}")


def status_notifier(scene):
    """Where a desktop offers both a StatusNotifierWatcher and an XEmbed tray, the hide two
    seconds after start registers exactly one item and docks nothing; the item names the program;
    Activate and ContextMenu bring the window back; the item leaves with the program."""
    scene.start_x()
    scene.start_tray()
    tray = start_watcher(scene)
    settings(scene, QUIET_TIMES)
    scene.program.start("12:00:00")

    window = hidden_by_itself(scene, xembed_icon=False)
    check(scene.x.events("map", window), "the main window was never shown before it hid")
    items = tray.wait_items(1, "one item registered")
    registered = tray.events("item-registered")[0]["t"]
    shown_for = registered - scene.x.events("create", window)[0]["t"]
    check(shown_for >= HIDE_AFTER_S[0], f"the item was registered {shown_for:.1f} s after the "
          "window was made, before the hide")
    time.sleep(1.0)  # long enough for a second icon to turn up
    scene.program.barrier()
    check(len(tray.items()) == 1, f"items after the hide: {tray.items()}")
    check(not scene.program.icons(), f"an XEmbed icon besides the item: {scene.program.icons()}")
    item = items[0]
    check_item_shows_title(tray, item)

    for method in ("Activate", "ContextMenu"):
        tray.call(item, method, 0, 0)
        scene.x.wait_visible(window, f"the window after {method}")
        scene.program.hide()
        scene.x.wait_hidden(window, 'the window after "Hide"')
        check(tray.items() == [item], f'items after "Hide" with the item present: {tray.items()}')

    tray.call(item, "Activate", 0, 0)
    scene.x.wait_visible(window, "the window")
    scene.x.close_window(window)
    scene.program.check_exits_cleanly("closing its window")
    tray.wait_empty("the item to go with the program")


def late_watcher(scene):
    """With no tray at the hide two seconds after start the window is minimised; a watcher that
    comes five seconds after the program is used by the next "Hide"."""
    scene.start_x()
    tray = start_watcher(scene, started=False)
    settings(scene, QUIET_TIMES)
    scene.program.start("12:00:00")
    spawned = time.time()
    window = scene.program.main_window()
    scene.wait_for("a request to minimise the window", lambda: scene.x.iconify_requests(window),
                   30)
    check(not scene.x.events("unmap", window), "the window was hidden with no tray to restore it")

    time.sleep(max(0.0, spawned + 5 - time.time()))
    tray.start()
    check(not tray.items(), f"items before any hide found the tray: {tray.items()}")
    scene.program.hide()
    scene.x.wait_hidden(window, 'the window after "Hide" with a watcher')
    item = tray.wait_items(1, "one item registered")[0]
    check(not scene.program.icons(), f"an XEmbed icon: {scene.program.icons()}")
    check_item_shows_title(tray, item)
    tray.call(item, "Activate", 0, 0)
    scene.x.wait_visible(window, "the window after Activate")
    hints = scene.x.property_text(window, "WM_HINTS")
    check("Iconic State" not in hints, f"the restored window is still to be minimised: {hints}")


def watcher_restart(scene):
    """A watcher that restarts gets the item again, and Activate on it still works; while the
    watcher is away "Hide" minimises instead of hiding the window out of reach."""
    scene.start_x()
    tray = start_watcher(scene)
    settings(scene, QUIET_TIMES)
    scene.program.start("12:00:00")
    window = hidden_by_itself(scene, xembed_icon=False)
    tray.wait_items(1, "one item registered")

    # Restarted while the window is hidden: the item comes back by itself.
    tray.stop()
    tray.start()
    item = tray.wait_items(1, "the item registered with the new watcher")[0]
    check(not scene.x.visible(window), "the window came up while the tray restarted")
    tray.call(item, "Activate", 0, 0)
    scene.x.wait_visible(window, "the window after Activate on the new watcher")

    # Gone at the moment of "Hide": the window is minimised, never hidden.
    tray.stop()
    requests = len(scene.x.iconify_requests(window))
    unmaps = len(scene.x.events("unmap", window))
    scene.program.hide()
    scene.wait_for('a request to minimise the window on "Hide" with no tray',
                   lambda: len(scene.x.iconify_requests(window)) > requests, 15)
    check(len(scene.x.events("unmap", window)) == unmaps,
          "the window was hidden with no tray to restore it")

    # Back again: the item returns, and the next "Hide" hides into it.
    tray.start()
    item = tray.wait_items(1, "the item registered once the watcher is back")[0]
    scene.program.hide()
    scene.wait_for('the window to hide on "Hide"',
                   lambda: len(scene.x.events("unmap", window)) > unmaps, 15)
    tray.call(item, "ContextMenu", 0, 0)
    scene.x.wait_visible(window, "the window after ContextMenu")


def tray_gone(kind):
    """A notification area that goes away while the window is hidden, and stays away: after a
    few seconds' grace the window comes back minimised, so it is never out of reach; once the
    notification area is back, the icon is too and brings the window up."""

    def scenario(scene):
        scene.start_x()
        if kind == "dbus":
            tray = start_watcher(scene)
            start, stop = tray.start, tray.stop
        else:
            processes = []

            def start():
                processes.append(scene.start_tray())

            def stop():
                scene.processes.stop(processes.pop())

            start()
        settings(scene, QUIET_TIMES)
        scene.program.start("12:00:00")
        window = hidden_by_itself(scene, xembed_icon=False)
        if kind == "dbus":
            tray.wait_items(1, "one item registered")
        else:
            scene.program.wait_icon()

        maps = len(scene.x.events("map", window))
        stop()
        gone = time.time()
        scene.wait_for("the window to come back with no tray",
                       lambda: len(scene.x.events("map", window)) > maps, 30)
        back = scene.x.events("map", window)[maps]["t"] - gone
        expect_between(back, *TRAY_GRACE_S, "the window came back after the tray went, in")
        hints = scene.x.property_text(window, "WM_HINTS")
        check("Iconic State" in hints, f"the window came back, but not minimised: {hints}")

        start()
        if kind == "dbus":
            item = tray.wait_items(1, "the item registered with the tray back")[0]
            tray.call(item, "Activate", 0, 0)
        else:
            scene.program.wait_icon()
            scene.program.press_icon(1)
        scene.wait_for("the window restored by the icon", lambda: "Iconic State" not in
                       scene.x.property_text(window, "WM_HINTS"), 15)

    scenario.__name__ = f"tray_gone_{kind}"
    return scenario


def wayland(scene):
    """In a Wayland session without XWayland the program runs on Wayland: the window maps, hides
    into the StatusNotifierItem tray two seconds after start, and Activate maps it again."""
    start_wayland(scene.processes, scene.env)
    tray = start_watcher(scene)
    settings(scene, QUIET_TIMES)
    scene.env["WAYLAND_DEBUG"] = "client"
    scene.program.start("12:00:00")
    scene.env.pop("WAYLAND_DEBUG")
    windows = desktop_views.WaylandWindows(os.path.join(scene.logs, "vesperkeep.out"), MAIN_CAPTION)

    scene.wait_for("the window to map on the Wayland compositor", lambda: windows.count("map"),
                   30)
    scene.wait_for("the window to hide by itself", lambda: windows.count("unmap"), 30)
    item = tray.wait_items(1, "one item registered")[0]
    check(windows.history() == ["map", "unmap"], f"the window went {windows.history()}")
    check_item_shows_title(tray, item)
    tray.call(item, "Activate", 0, 0)
    scene.wait_for("the window to map again after Activate", windows.mapped, 30)


def xwayland(scene):
    """In a Wayland session with XWayland the program runs on X11 of its own accord; an
    operator's QT_QPA_PLATFORM is followed."""
    display = start_wayland(scene.processes, scene.env, xwayland=True)
    tray = start_watcher(scene)
    settings(scene, QUIET_TIMES)
    scene.env["WAYLAND_DEBUG"] = "client"
    scene.program.start("12:00:00")
    log = os.path.join(scene.logs, "vesperkeep.out")

    def x_windows(visible_only=False):
        return desktop_views.x_windows(scene, MAIN_CAPTION, visible_only)

    scene.wait_for(f"the window on XWayland's display {display}", x_windows, 60)
    item = tray.wait_items(1, "one item registered")[0]
    check(not desktop_views.WaylandWindows(log, MAIN_CAPTION).history(),
          "the window was shown through Wayland as well")
    check_item_shows_title(tray, item)
    tray.call(item, "Activate", 0, 0)
    scene.wait_for("the window to be shown on XWayland", lambda: x_windows(visible_only=True),
                   30)
    # XWayland's display is no X server of the scene's own.
    close_window(scene.env, x_windows()[0])
    scene.program.check_exits_cleanly("closing its window")
    tray.wait_empty("the item to go with the program")

    scene.env["QT_QPA_PLATFORM"] = "wayland"
    scene.program.start("12:00:00")
    windows = desktop_views.WaylandWindows(log, MAIN_CAPTION)
    scene.wait_for("the window to map through Wayland, as the operator asked",
                   lambda: windows.count("map"), 30)
    check(not x_windows(), "the window went to XWayland against the operator's choice")


SCENARIOS = {scenario.__name__: scenario for scenario in (
    status_notifier, late_watcher, watcher_restart, tray_gone("dbus"), tray_gone("xembed"),
    wayland, xwayland)}

if __name__ == "__main__":
    main(SCENARIOS, make_scene)
