"""End-to-end scenarios of the archive with the real 7z: tested before it takes its name, never
added to, the room checked before the database stops, and `vesperkeep --check` reading what the
night left. archive_scenarios.py NAME PROGRAM runs one of them, archive_scenarios.py --list names
them."""
import os
import re
import subprocess

from scenarios import add_recorders, check_archive_command, check_record, settings
from world import faketime
from world.checks import check
from world.clock import DAY, DAY_START_EPOCH, day_seconds
from world.journal import ERROR, INFO, NOTICE, WARNING
from world.linux_program import make_scene
from world.night import QUIET_TIMES
from world.runner import main

# A minute in three real seconds: the backup at 02:00:00 comes within a few seconds of a start
# at 01:59:30, and the shutdown window is never reached.
SPEED = 20
NIGHT = ["02:00:00", *QUIET_TIMES[1:]]
# The files the night packs.
FILES = {"orders.csv": b"1;widget;3\n2;gadget;5\n", "logs/ib_logfile0": bytes(range(256)) * 64}
# How long a real 7z and its test take at most on a loaded machine, in real seconds.
ARCHIVE_TIMEOUT_S = 90
# How long --check may take: it reads one small file.
CHECK_TIMEOUT_S = 20
HOUR = 3600


def write_sources(source):
    for name, content in FILES.items():
        path = os.path.join(source, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(content)


def start_night(scene, wrapper=None):
    """X, a tray, the stand-in journal, a recorder for the stop command, the settings, the source
    files, and the program started just before the backup time. With `wrapper`, a shell script
    named 7z on PATH in front of the real one. Returns the journal, the recorders, the archive
    name and its folder."""
    scene.start_x()
    scene.start_tray()
    journal = scene.start_journal()
    recorders = add_recorders(scene, "stop-database")
    archive, source = settings(scene, NIGHT)
    write_sources(source)
    if wrapper is not None:
        path = os.path.join(scene.bin, "7z")
        with open(path, "w") as out:
            out.write("#!/bin/sh\n" + wrapper)
        os.chmod(path, 0o755)
    return journal, recorders, archive, os.path.dirname(archive)


def run_night(scene, inside=()):
    scene.program.start("01:59:30", speed=SPEED, inside=inside)
    scene.program.main_window()


def wait_for_step(scene, journal, step, timeout=ARCHIVE_TIMEOUT_S):
    return scene.wait_for(f"the {step} record", lambda: journal.records(step), timeout)[0]


def folder_names(folder):
    return sorted(os.listdir(folder))


def run_check(scene, when, *arguments):
    """vesperkeep --check ARGUMENTS in the work folder, its clock at `when` on the test's day or
    a later one ("2024-03-08 03:00:00"), without a display: its exit code and output."""
    env = dict(scene.env)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"):
        env.pop(name, None)
    env.update(faketime.environment(f"@{when}", shared=False))
    done = subprocess.run([scene.program.path, "--check", *arguments], cwd=scene.work, env=env,
                          capture_output=True, timeout=CHECK_TIMEOUT_S)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def tested_night(scene):
    """A good night with the real 7z: the archive is written under its unfinished name, tested,
    and named; nothing is left under another name; the records say so in order. --check then
    reports it as OK that morning, CRITICAL three days later, UNKNOWN for a settings file with no
    night, and the same state for Prometheus."""
    journal, _recorders, archive, folder = start_night(scene)
    run_night(scene)
    zip_path = archive + ".zip"
    tested = wait_for_step(scene, journal, "archive-tested")
    scene.wait_for("7z to end", lambda: not scene.program.others_in_group(), 30)
    check(folder_names(folder) == [os.path.basename(zip_path)],
          f"the archive folder holds {folder_names(folder)}")
    done = subprocess.run(["/usr/bin/7z", "t", zip_path], capture_output=True, timeout=60)
    check(done.returncode == 0, f"7z t on the named archive: {done.stdout.decode()}")
    size = os.path.getsize(zip_path)
    check_record(tested, NOTICE, contains=[zip_path, f"{size} bytes"],
                 VESPERKEEP_ARCHIVE=zip_path, VESPERKEEP_EXIT_CODE="0")
    testing = journal.one("archive-test-started")
    check_record(testing, INFO, VESPERKEEP_ARCHIVE=zip_path)
    check_archive_command(testing, zip_path + ".unfinished", None, "t",
                          "7-Zip tests the archive: ")
    check_record(journal.one("space-checked"), INFO, contains=["no earlier archive"])
    steps = journal.steps()
    check(steps == ["started", "space-checked", "stop-command-started", "stop-command-ended",
                    "archive-started", "archive-made", "archive-test-started", "archive-tested"],
          f"the night's records: {steps}")

    # The night ran at about 02:01 on the test's day.
    code, out, err = run_check(scene, f"{DAY} 09:00:00")
    check(code == 0 and re.fullmatch(
        rf"VESPERKEEP OK - last tested archive {re.escape(zip_path)}, [0-9.]+ (?:kB|bytes), 6 h ago \| "
        rf"age=2[0-9]{{4}}s;93600;180000 size={size}B\n", out),
        f"--check that morning ended with {code}: {out!r} {err!r}")
    code, out, err = run_check(scene, "2024-03-08 09:00:00")
    check(code == 2 and out.startswith(f"VESPERKEEP CRITICAL - last tested archive {zip_path}"),
          f"--check three days later ended with {code}: {out!r} {err!r}")
    code, out, err = run_check(scene, "2024-03-05 09:00:00", "--warning", "2", "--critical", "8")
    check(code == 1 and out.startswith("VESPERKEEP WARNING - "),
          f"--check with a warning age of two hours ended with {code}: {out!r} {err!r}")
    other = os.path.join(scene.dir, "elsewhere", "dbbkcfg.txt")
    code, out, err = run_check(scene, f"{DAY} 09:00:00", "--settings", other)
    check(code == 3 and out == f"VESPERKEEP UNKNOWN - no night recorded yet for {other}\n",
          f"--check with no state ended with {code}: {out!r} {err!r}")
    code, out, err = run_check(scene, f"{DAY} 09:00:00", "--format", "prometheus")
    settings_path = os.path.join(os.path.realpath(scene.work), "dbbkcfg.txt")
    samples = dict(line.rsplit(" ", 1) for line in out.splitlines() if not line.startswith("#"))
    label = f'{{settings="{settings_path}"}}'
    check(code == 0 and samples.get("vesperkeep_last_tested_archive_size_bytes" + label) ==
          str(size) and samples.get("vesperkeep_last_night_success" + label) == "1" and
          out.count("# HELP ") == 3 and out.count("# TYPE ") == 3,
          f"--check --format prometheus ended with {code}: {out!r} {err!r}")
    stamp = int(samples.get("vesperkeep_last_tested_archive_timestamp_seconds" + label, "0"))
    check(0 <= stamp - (DAY_START_EPOCH + day_seconds("02:00:00")) < HOUR,
          f"the archive's time is {stamp}, not just after 02:00 on {DAY}")


def test_fails(scene):
    """A 7z whose archive comes out damaged (cut short after the real 7z wrote it): the real 7z
    test fails, no file carries the archive's name, the damaged one is kept under a name that
    says so, and the record and the box give 7-Zip's code; --check says CRITICAL."""
    wrapper = ('if [ "$1" = a ]; then /usr/bin/7z "$@" || exit; '
               '/usr/bin/truncate -s -200 "$3"; exit 0; fi\nexec /usr/bin/7z "$@"\n')
    journal, _recorders, archive, folder = start_night(scene, wrapper)
    run_night(scene)
    zip_path = archive + ".zip"
    failed = wait_for_step(scene, journal, "archive-test-failed")
    scene.wait_for("7z to end", lambda: not scene.program.others_in_group(), 30)
    kept = zip_path + ".test-failed"
    check(folder_names(folder) == [os.path.basename(kept)],
          f"the archive folder holds {folder_names(folder)}")
    check_record(failed, ERROR, contains=[zip_path, kept, "code 2"], VESPERKEEP_ARCHIVE=zip_path,
                 VESPERKEEP_EXIT_CODE="2")
    box = scene.wait_for("the box of the failed test", scene.program.message_boxes, 30)[0]
    text = " ".join(scene.program.message_text(box))
    check(kept in text and "code 2" in text, f"the box reads {text!r}")
    code, out, _ = run_check(scene, f"{DAY} 09:00:00")
    check(code == 2 and out.startswith("VESPERKEEP CRITICAL - last night failed: The archive "),
          f"--check after the failed test ended with {code}: {out!r}")


def name_taken(scene):
    """A night on a day whose archive exists already: that archive stays byte for byte as it
    was, and the night's goes to the -2 name, tested."""
    journal, _recorders, archive, folder = start_night(scene)
    zip_path = archive + ".zip"
    earlier = b"PK\x05\x06" + bytes(18)  # an empty zip, written by another night
    with open(zip_path, "wb") as out:
        out.write(earlier)
    run_night(scene)
    second = archive + "-2.zip"
    wait_for_step(scene, journal, "archive-tested")
    scene.wait_for("7z to end", lambda: not scene.program.others_in_group(), 30)
    with open(zip_path, "rb") as packed:
        check(packed.read() == earlier, f"{zip_path} was changed")
    check(folder_names(folder) == sorted([os.path.basename(zip_path), os.path.basename(second)]),
          f"the archive folder holds {folder_names(folder)}")
    check_record(journal.one("archive-name-taken"), WARNING, contains=[second],
                 VESPERKEEP_ARCHIVE=second)
    check_record(journal.one("archive-tested"), NOTICE, VESPERKEEP_ARCHIVE=second)


def no_room(scene):
    """Line 2's folder is a small file system (a tmpfs in the program's own mount namespace)
    holding an earlier archive larger than its free space: the stop command never runs, 7z
    never runs, and the not-enough-space record and a box give both figures."""
    journal, recorders, archive, folder = start_night(scene)
    add_recorders(scene, "7z")
    earlier = os.path.basename(archive).replace("20240305", "20240304") + ".zip"
    # The mount ends with the namespace, that is with the program.
    mount = ('/bin/mount -t tmpfs -o size=4m vesperkeep-archives "$0" && '
             '/usr/bin/head -c 3500000 /dev/zero > "$0/$1" && shift && exec "$@"')
    inside = ["/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", mount,
              folder, earlier]
    run_night(scene, inside)
    short = wait_for_step(scene, journal, "not-enough-space", 60)
    check_record(short, ERROR, contains=[folder, earlier, "3.5 MB (3500000 bytes)",
                                         "3.9 MB (3850000 bytes)", "not stopped"])
    box = scene.wait_for("the box of the short room", scene.program.message_boxes, 30)[0]
    text = " ".join(scene.program.message_text(box))
    check("Not enough space" in text and earlier in text, f"the box reads {text!r}")
    # Two more backup checks' time: nothing starts.
    scene.wait_for("02:03:00", lambda: scene.program.clock.surely_past("02:03:00"), 60)
    check(not recorders.launches("stop-database") and not recorders.launches("7z"),
          f"started after all: {recorders.launches('stop-database')} {recorders.launches('7z')}")
    check(not os.listdir(folder), f"the real folder under the tmpfs holds {os.listdir(folder)}")
    code, out, _ = run_check(scene, f"{DAY} 09:00:00")
    check(code == 2 and "Not enough space" in out, f"--check ended with {code}: {out!r}")


def no_state(scene):
    """--check where no night ever ran: UNKNOWN, exit code 3, no display needed and nothing
    written; Prometheus text with no samples, exit code 0."""
    before = sorted(os.listdir(scene.dir))
    code, out, err = run_check(scene, f"{DAY} 09:00:00")
    settings_path = os.path.join(os.path.realpath(scene.work), "dbbkcfg.txt")
    check(code == 3 and out == f"VESPERKEEP UNKNOWN - no night recorded yet for {settings_path}\n",
          f"--check ended with {code}: {out!r} {err!r}")
    code, out, err = run_check(scene, f"{DAY} 09:00:00", "--format", "prometheus")
    check(code == 0 and out.count("# TYPE ") == 3 and "{" not in out,
          f"--check --format prometheus ended with {code}: {out!r} {err!r}")
    code, out, err = run_check(scene, f"{DAY} 09:00:00", "--format", "json")
    check(code == 3 and out.startswith("VESPERKEEP UNKNOWN - --format is plugin or prometheus"),
          f"--check with a bad format ended with {code}: {out!r} {err!r}")
    check(sorted(os.listdir(scene.dir)) == before and not os.path.exists(
        os.path.join(scene.env["HOME"], ".local", "state")), "--check wrote something")


SCENARIOS = {scenario.__name__: scenario for scenario in (
    tested_night, test_fails, name_taken, no_room, no_state)}

if __name__ == "__main__":
    main(SCENARIOS, make_scene)
