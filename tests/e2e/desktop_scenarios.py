"""End-to-end scenarios of vesperkeep on modern desktops: the StatusNotifierItem tray on a
private session bus, a tray that comes late or restarts, and Wayland sessions.
desktop_scenarios.py NAME PROGRAM runs one of them.
"""
import os
import time

import desktop
from harness import HIDE_BUTTON, MAIN_CAPTION, TITLE, check, main
from scenarios import QUIET_TIMES, settings


def iconify_requests(scene, window):
    return [event for event in scene.events("message", window)
            if event["name"] == "WM_CHANGE_STATE" and event["data"][0] == 3]


def start_watcher(scene, started=True):
    """A private session bus with the StatusNotifierWatcher stand-in and a host on it."""
    desktop.start_session_bus(scene)
    tray = desktop.Tray(scene)
    if started:
        tray.start()
    return tray


def hidden_by_itself(scene):
    """The main window, once it has hidden unasked two seconds after start."""
    window = scene.main_window()
    scene.wait_for("the main window to hide by itself", lambda: scene.events("unmap", window), 30)
    return window


def check_item_shows_title(tray, item):
    title = str(tray.item_property(item, "Title"))
    tip = desktop.tooltip_title(tray.item_property(item, "ToolTip"))
    check(TITLE in (title, tip), f"the item's Title is {title!r} and its ToolTip {tip!r}")


def status_notifier(scene):
    """Where a desktop offers both a StatusNotifierWatcher and an XEmbed tray, the hide two
    seconds after start registers exactly one item and docks nothing; the item names the program;
    Activate and ContextMenu bring the window back; the item leaves with the program."""
    scene.start_x()
    scene.start_tray()
    tray = start_watcher(scene)
    settings(scene, QUIET_TIMES)
    scene.start_program("12:00:00")

    window = hidden_by_itself(scene)
    check(scene.events("map", window), "the main window was never shown before it hid")
    items = tray.wait_items(1, "one item registered")
    registered = tray.events("item-registered")[0]["t"]
    shown_for = registered - scene.events("create", window)[0]["t"]
    check(shown_for >= 1.0, f"the item was registered {shown_for:.1f} s after the window was made, "
          "before the hide")
    time.sleep(1.0)  # long enough for a second icon to turn up
    scene.barrier()
    check(len(tray.items()) == 1, f"items after the hide: {tray.items()}")
    check(not scene.icons(), f"an XEmbed icon besides the item: {scene.icons()}")
    item = items[0]
    check_item_shows_title(tray, item)

    for method in ("Activate", "ContextMenu"):
        tray.call(item, method, 0, 0)
        scene.wait_visible(window, f"the window after {method}")
        scene.click(window, HIDE_BUTTON)
        scene.wait_hidden(window, 'the window after "Hide"')
        check(tray.items() == [item], f'items after "Hide" with the item present: {tray.items()}')

    tray.call(item, "Activate", 0, 0)
    scene.wait_visible(window, "the window")
    scene.close_window(window)
    status = scene.wait_for_exit(15)
    check(status == 0, f"the program ended with status {status} on closing its window")
    tray.wait_empty("the item to go with the program")


def late_watcher(scene):
    """With no tray at the hide two seconds after start the window is minimised; a watcher that
    comes five seconds after the program is used by the next "Hide"."""
    scene.start_x()
    tray = start_watcher(scene, started=False)
    settings(scene, QUIET_TIMES)
    scene.start_program("12:00:00")
    spawned = time.time()
    window = scene.main_window()
    scene.wait_for("a request to minimise the window", lambda: iconify_requests(scene, window),
                   30)
    check(not scene.events("unmap", window), "the window was hidden with no tray to restore it")

    time.sleep(max(0.0, spawned + 5 - time.time()))
    tray.start()
    check(not tray.items(), f"items before any hide found the tray: {tray.items()}")
    scene.click(window, HIDE_BUTTON)
    scene.wait_hidden(window, 'the window after "Hide" with a watcher')
    item = tray.wait_items(1, "one item registered")[0]
    check(not scene.icons(), f"an XEmbed icon: {scene.icons()}")
    check_item_shows_title(tray, item)
    tray.call(item, "Activate", 0, 0)
    scene.wait_visible(window, "the window after Activate")
    hints = scene.property_text(window, "WM_HINTS")
    check("Iconic State" not in hints, f"the restored window is still to be minimised: {hints}")


def watcher_restart(scene):
    """A watcher that restarts gets the item again, and Activate on it still works; while the
    watcher is away "Hide" minimises instead of hiding the window out of reach."""
    scene.start_x()
    tray = start_watcher(scene)
    settings(scene, QUIET_TIMES)
    scene.start_program("12:00:00")
    window = hidden_by_itself(scene)
    tray.wait_items(1, "one item registered")

    # Restarted while the window is hidden: the item comes back by itself.
    tray.stop()
    tray.start()
    item = tray.wait_items(1, "the item registered with the new watcher")[0]
    check(not scene.visible(window), "the window came up while the tray restarted")
    tray.call(item, "Activate", 0, 0)
    scene.wait_visible(window, "the window after Activate on the new watcher")

    # Gone at the moment of "Hide": the window is minimised, never hidden.
    tray.stop()
    requests = len(iconify_requests(scene, window))
    unmaps = len(scene.events("unmap", window))
    scene.click(window, HIDE_BUTTON)
    scene.wait_for('a request to minimise the window on "Hide" with no tray',
                   lambda: len(iconify_requests(scene, window)) > requests, 15)
    check(len(scene.events("unmap", window)) == unmaps,
          "the window was hidden with no tray to restore it")

    # Back again: the item returns, and the next "Hide" hides into it.
    tray.start()
    item = tray.wait_items(1, "the item registered once the watcher is back")[0]
    scene.click(window, HIDE_BUTTON)
    scene.wait_for('the window to hide on "Hide"',
                   lambda: len(scene.events("unmap", window)) > unmaps, 15)
    tray.call(item, "ContextMenu", 0, 0)
    scene.wait_visible(window, "the window after ContextMenu")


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
                scene.stop(processes.pop())

            start()
        settings(scene, QUIET_TIMES)
        scene.start_program("12:00:00")
        window = hidden_by_itself(scene)
        if kind == "dbus":
            tray.wait_items(1, "one item registered")
        else:
            scene.wait_icon()

        maps = len(scene.events("map", window))
        stop()
        gone = time.time()
        scene.wait_for("the window to come back with no tray",
                       lambda: len(scene.events("map", window)) > maps, 30)
        back = scene.events("map", window)[maps]["t"] - gone
        check(3.0 <= back <= 15.0, f"the window came back {back:.1f} s after the tray went, "
              "not after the five seconds' grace")
        hints = scene.property_text(window, "WM_HINTS")
        check("Iconic State" in hints, f"the window came back, but not minimised: {hints}")

        start()
        if kind == "dbus":
            item = tray.wait_items(1, "the item registered with the tray back")[0]
            tray.call(item, "Activate", 0, 0)
        else:
            scene.wait_icon()
            scene.press_icon(1)
        scene.wait_for("the window restored by the icon", lambda: "Iconic State" not in
                       scene.property_text(window, "WM_HINTS"), 15)

    scenario.__name__ = f"tray_gone_{kind}"
    return scenario


def wayland(scene):
    """In a Wayland session without XWayland the program runs on Wayland: the window maps, hides
    into the StatusNotifierItem tray two seconds after start, and Activate maps it again."""
    desktop.start_wayland(scene)
    tray = start_watcher(scene)
    settings(scene, QUIET_TIMES)
    scene.env["WAYLAND_DEBUG"] = "client"
    scene.start_program("12:00:00")
    scene.env.pop("WAYLAND_DEBUG")
    windows = desktop.WaylandWindows(os.path.join(scene.logs, "vesperkeep.out"), MAIN_CAPTION)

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
    display = desktop.start_wayland(scene, xwayland=True)
    tray = start_watcher(scene)
    settings(scene, QUIET_TIMES)
    scene.env["WAYLAND_DEBUG"] = "client"
    scene.start_program("12:00:00")
    log = os.path.join(scene.logs, "vesperkeep.out")

    def x_windows(visible_only=False):
        return desktop.x_windows(scene, MAIN_CAPTION, visible_only)

    scene.wait_for(f"the window on XWayland's display {display}", x_windows, 60)
    item = tray.wait_items(1, "one item registered")[0]
    check(not desktop.WaylandWindows(log, MAIN_CAPTION).history(),
          "the window was shown through Wayland as well")
    check_item_shows_title(tray, item)
    tray.call(item, "Activate", 0, 0)
    scene.wait_for("the window to be shown on XWayland", lambda: x_windows(visible_only=True),
                   30)
    scene.close_window(x_windows()[0])
    status = scene.wait_for_exit(15)
    check(status == 0, f"the program ended with status {status} on closing its window")
    tray.wait_empty("the item to go with the program")

    scene.env["QT_QPA_PLATFORM"] = "wayland"
    scene.start_program("12:00:00")
    windows = desktop.WaylandWindows(log, MAIN_CAPTION)
    scene.wait_for("the window to map through Wayland, as the operator asked",
                   lambda: windows.count("map"), 30)
    check(not x_windows(), "the window went to XWayland against the operator's choice")


SCENARIOS = {scenario.__name__: scenario for scenario in (
    status_notifier, late_watcher, watcher_restart, tray_gone("dbus"), tray_gone("xembed"),
    wayland, xwayland)}

if __name__ == "__main__":
    main(SCENARIOS)
