"""Wine for the end-to-end tests, the bench and the Windows leg: a quiet environment, a prefix of
a world's own, and the end of its Wine server. scripts/test-windows takes the leg's settings from
here: `python3 -m world.wine PREFIX DEBUG` prints them as shell exports."""
import os
import re
import shlex
import shutil
import subprocess
import sys

# A zone away from UTC, so a reading of the UTC clock cannot pass for the local one.
ZONE = "VKT-5:45"


def environment(prefix, debug="-all"):
    return {
        "WINEPREFIX": prefix,
        "WINEDEBUG": debug,
        # No Mono or Gecko installer, no menu entries on the host.
        "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
        "WINEARCH": "win64",
        # libfaketime would date the prefix's files too, and Wine would then rebuild the prefix.
        "NO_FAKE_STAT": "1",
    }


# The prefix's big folders of system libraries, which nothing here writes: linked, not copied.
SHARED_FOLDERS = ("drive_c/windows/system32", "drive_c/windows/syswow64",
                  "drive_c/windows/winsxs")


def made_prefix(path):
    return bool(path) and os.path.exists(os.path.join(path, "system.reg"))


def copy_prefix(source, target):
    """A copy of a made prefix, sharing the system libraries' files by hard links."""
    for folder, subfolders, files in os.walk(source):
        relative = os.path.relpath(folder, source)
        into = os.path.join(target, relative)
        os.makedirs(into, exist_ok=True)
        shared = any(relative == part or relative.startswith(part + os.sep)
                     for part in SHARED_FOLDERS)
        for entry in subfolders + files:
            path = os.path.join(folder, entry)
            if os.path.islink(path):
                os.symlink(os.readlink(path), os.path.join(into, entry))
                if entry in subfolders:
                    subfolders.remove(entry)
            elif entry in files:
                if shared:
                    os.link(path, os.path.join(into, entry))
                else:
                    shutil.copy2(path, os.path.join(into, entry))


def windows_path(path):
    """A Linux path as a Windows program sees it, through Wine's Z: drive."""
    return "Z:" + path.replace("/", "\\")


def end_server(env, timeout=30):
    """Ends every process of the prefix's session and its Wine server."""
    try:
        subprocess.run(["wineserver", "-k"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=timeout)
    except (OSError, subprocess.TimeoutExpired):
        pass


def major_version():
    """The major version of the Wine on PATH: 10 for "wine-10.0 (Debian 10.0~repack-6)"."""
    text = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout
    match = re.match(r"wine-(\d+)", text)
    return int(match.group(1)) if match else 0


def x_monitor_options():
    """With no window manager, Wine 10 sends a top-level window's next map or unmap only once
    its WM_STATE answered the last one (docs/windows.md), so the event monitor gives those
    answers. Wine 8 waits for none, and answers it does not wait for upset its showing of a
    hidden window."""
    return ("wm-state",) if major_version() >= 10 else ()


def leg_exports(prefix, debug):
    """The Windows leg's environment as "export NAME=VALUE" lines: the one above in the zone
    away from UTC."""
    settings = {**environment(prefix, debug), "TZ": ZONE}
    return "".join(f"export {name}={shlex.quote(value)}\n" for name, value in settings.items())


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: python3 -m world.wine PREFIX DEBUG")
    sys.stdout.write(leg_exports(*sys.argv[1:]))
