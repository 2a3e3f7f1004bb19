"""The Windows Installer package under Wine's msiexec, each scene in a Wine prefix of its own:
installer.py NAME MSI UPGRADE_MSI RECORDER PROBE MESSAGES runs one scene, installer.py --list
names them. UPGRADE_MSI is the same program packaged with a higher version; MESSAGES reads a
program's message table (messages.c).

A scene is the Wine suite's, with the program where the package installs it, and one part more:
the machine the packages go onto (`scene.machine`), which is the scene's Wine prefix; the working
folder is the installed settings folder.
"""
import glob
import ntpath
import os
import re
import struct
import subprocess
import xml.etree.ElementTree as ElementTree

from world.wine_program import WineProgram
from world import faketime
from world.checks import check
from world.clock import clock_text, day_seconds
from world.night import ARCHIVE_FILE, BACKUP_FOLDER, SOURCE, STOP_COMMAND, write_night
from world.processes import end_with_parent
from world.recorders import WineRecorders
from world.runner import main
from world.scene import Scene
from world.wine import end_server, windows_path, x_monitor_options
from world.wine_service import SESSION_LABEL, WineService

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_ROOT = os.path.join(HERE, "..", "..")
EXAMPLE = os.path.join(SOURCE_ROOT, "examples", "windows", "dbbkcfg.txt")
README = os.path.join(SOURCE_ROOT, "examples", "windows", "README.txt")
# What the installer makes dbbkcfg.txt from: nothing set up yet.
BLANK_SETTINGS = os.path.join(SOURCE_ROOT, "installer", "dbbkcfg.blank.txt")
# The event ids the program reports, from their one definition.
NIGHT_LOG = os.path.join(SOURCE_ROOT, "scheduler", "NightLog.h")
PROGRAM = "C:\\Program Files\\Vesperkeep\\vesperkeep.exe"
CHECK_PROGRAM = "C:\\Program Files\\Vesperkeep\\vesperkeep-check.exe"
# The service's program, and the service's key, which holds its program and its account.
SERVICE_PROGRAM = "C:\\Program Files\\Vesperkeep\\vesperkeep-service.exe"
SERVICE_NAME = "Vesperkeep"
SERVICE_KEY = "HKLM\\System\\CurrentControlSet\\Services\\" + SERVICE_NAME
# Where the package remembers how the night runs (STARTUP) for the next upgrade or repair.
PACKAGE_KEY = "HKLM\\SOFTWARE\\Vesperkeep"
# The README beside the program, and the name of its Start menu entry beside the program's.
INSTALLED_README = "C:\\Program Files\\Vesperkeep\\README.txt"
README_ENTRY = "Vesperkeep README"
# The logon task's definition, which the package writes beside the program from the template it
# installs there, and registers.
TASK_DEFINITION = "C:\\Program Files\\Vesperkeep\\logon-task.xml"
SETTINGS_FOLDER = "C:\\ProgramData\\Vesperkeep"
# Where INSTALLFOLDER puts the program instead, with a blank in it.
ELSEWHERE = "C:\\Tools\\Vesper Keep"
# A Unix user who is not the one Wine runs as: Wine shows the owner of such a file as
# ANONYMOUS LOGON, neither Administrators nor SYSTEM.
PLANTER_UID = 4321
SEVEN_ZIP_FOLDER = "C:\\Program Files\\7-Zip\\"
# Where a setup that writes Path64 only put 7-Zip, apart from the other, so the two cannot mix.
SEVEN_ZIP_FOLDER_64 = "C:\\Tools\\7-Zip\\"
ENVIRONMENT_KEY = "HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment"
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
EVENT_SOURCE_KEY = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Vesperkeep"
# Where the Task Scheduler keeps the definition of the task "Vesperkeep", Wine's as Windows'.
TASKS_FOLDER = "C:\\windows\\system32\\tasks"
TASK_NAMESPACE = {"t": "http://schemas.microsoft.com/windows/2004/02/mit/task"}
ADMINISTRATORS = "S-1-5-32-544"
# What the Task Scheduler's %ProgramFiles% and %ProgramData% are on 64-bit Windows.
TASK_VARIABLES = {"%programfiles%": "C:\\Program Files", "%programdata%": "C:\\ProgramData"}
# Windows' error for a failed install. Wine hands msiexec's status to Linux, which keeps its low
# eight bits only.
ERROR_INSTALL_FAILURE = 1603 & 0xFF
# The night is the Wine scenarios' (world.night), here run by the installed program, with 7z.exe
# found through PATH.
# The program's clock starts at 01:59:30; the stop command runs at the first backup check from
# 02:00:00 on, and the checks come a minute apart.
STOP_RUNS_FROM, STOP_RUNS_BEFORE = "02:00:00", "02:01:05"
# The service's night, at the real speed (a service under Wine keeps it): started at
# SERVICE_START, its first backup check a minute later runs the stop command, 7-Zip follows five
# seconds after, and its first shutdown check, five minutes after the start, falls inside the
# window, which opens after the backup time (the check at start refuses a backup time inside it).
SERVICE_START = "22:59:40"
SERVICE_NIGHT = ["23:00:00", "23:01:00", "23:30:00"]
# InitiateSystemShutdownExA's arguments as Wine prints them: the comment, no warning, forced, no
# restart, and the planned "Application: Maintenance" reason.
SERVICE_POWER_OFF = ("Vesperkeep switches the computer off in its shutdown window", 0, 1, 0,
                     0x80000000 | 0x00040000 | 0x00000001)
# The blank settings' backup time is 22:30:00: a start just before it, and a clock past the two
# backup checks that follow it.
FRESH_START, FRESH_PAST = "22:29:40", "22:32:10"


def read_shortcut(path):
    """Target and "Start in" folder of a shell link (.lnk): the target from its LinkInfo's local
    path, the folder from its string data."""
    with open(path, "rb") as link:
        data = link.read()
    check(data[:4] == b"\x4c\0\0\0", f"{path} is no shell link")
    flags = struct.unpack_from("<I", data, 0x14)[0]
    unicode = flags & 0x80
    position = 0x4C
    if flags & 0x01:  # an item id list
        position += 2 + struct.unpack_from("<H", data, position)[0]
    target = None
    if flags & 0x02:  # LinkInfo
        size, _header, info_flags, _volume, base, _network, suffix = struct.unpack_from(
            "<7I", data, position)
        info = data[position:position + size]
        if info_flags & 0x01:
            def text_at(offset):
                return info[offset:info.index(b"\0", offset)].decode("latin-1")
            target = text_at(base) + text_at(suffix)
        position += size
    strings = {}
    for bit, name in ((0x04, "name"), (0x08, "relative path"), (0x10, "start in"),
                      (0x20, "arguments"), (0x40, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, position)[0]
            position += 2
            width = 2 if unicode else 1
            raw = data[position:position + count * width]
            # Wine counts the terminating NUL in, where Windows leaves it out.
            strings[name] = raw.decode("utf-16-le" if unicode else "latin-1").rstrip("\0")
            position += count * width
    return target, strings.get("start in")


class Machine:
    """The Windows machine the packages go onto: the scene's Wine prefix, in which msiexec and
    reg run to their end, its drive C: seen from Linux, and what 7-Zip's setup would leave
    there."""

    def __init__(self, scene, msi, upgrade_msi, recorder, messages):
        self.scene = scene
        self.msi = os.path.abspath(msi)
        self.upgrade_msi = os.path.abspath(upgrade_msi)
        self.recorder = os.path.abspath(recorder)
        self.messages = os.path.abspath(messages)
        self.drive = os.path.join(scene.program.prefix, "drive_c")
        self.seven_zip = None  # the 7z.exe stand-in, once 7-Zip is installed

    def unix(self, windows_path):
        check(windows_path.upper().startswith("C:\\"), f"{windows_path} is not on drive C:")
        return os.path.join(self.drive, *windows_path[3:].rstrip("\\").split("\\"))

    def wine(self, *args, timeout=120, env=None):
        """Runs a Wine program to its end; its status and output. The output goes through a
        file: the Wine server a first program starts keeps a pipe open long after."""
        out_path = os.path.join(self.scene.logs, "wine-command.out")
        with open(out_path, "wb") as out:
            status = subprocess.run(["wine", *args], env=env or self.scene.env, cwd=self.scene.dir,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                    timeout=timeout, preexec_fn=end_with_parent).returncode
        with open(out_path, errors="replace") as out:
            return status, out.read()

    def msiexec(self, what, *args, expected=0):
        """msiexec with a verbose log; the log's text. Wine writes the log in plain ASCII."""
        log = os.path.join(self.scene.logs, f"msiexec-{what}.log")
        status, output = self.wine("msiexec", *args, "/qn", "/l*v", log)
        with open(log, errors="replace") as text:
            logged = text.read()
        check(status == expected, f"msiexec for the {what} ended with {status}, not {expected}:"
              f" {output}\n{logged[-3000:]}")
        return logged

    def msiexec_typed(self, what, command_line, expected=0):
        """msiexec with `command_line` exactly as an administrator types it at a command prompt
        (a property whose value has a blank is quoted around the value: NAME="VALUE"), from a
        batch file; the verbose log's text. No argument handed to wine can give that: wine
        quotes a whole argument that has a blank, and Wine 10's msiexec keeps quotes it is given,
        so "NAME=VALUE" reaches Windows Installer as a property named "NAME (status 1639)."""
        log = os.path.join(self.scene.logs, f"msiexec-{what}.log")
        batch = os.path.join(self.scene.dir, f"msiexec-{what}.cmd")
        with open(batch, "w", newline="\r\n") as out:
            out.write(f'@msiexec {command_line} /qn /l*v "{windows_path(log)}"\n'
                      "@exit %ERRORLEVEL%\n")
        status, output = self.wine("cmd", "/c", windows_path(batch))
        with open(log, errors="replace") as text:
            logged = text.read()
        check(status == expected, f"msiexec {command_line} for the {what} ended with {status}, "
              f"not {expected}: {output}\n{logged[-3000:]}")
        return logged

    def registry_value(self, key, name):
        status, output = self.wine("reg", "query", key, "/v", name, "/reg:64")
        if status != 0:
            return None
        for line in output.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[0] == name and parts[1].startswith("REG_"):
                return parts[2] if len(parts) == 3 else ""
        return None

    def system_path(self):
        return self.registry_value(ENVIRONMENT_KEY, "PATH") or ""

    def has_key(self, key):
        return self.wine("reg", "query", key, "/reg:64")[0] == 0

    def tasks(self):
        """The files of the tasks named Vesperkeep, whatever their case, in the Task
        Scheduler's folder."""
        folder = self.unix(TASKS_FOLDER)
        if not os.path.isdir(folder):
            return []
        return [os.path.join(folder, name) for name in os.listdir(folder)
                if name.lower().startswith("vesperkeep")]

    def message_texts(self, program, ids):
        """What FormatMessage gives for each event id from the program's message table, with
        the insert "probe"; None where it has no message."""
        status, output = self.wine(self.messages, program, *(str(number) for number in ids))
        check(status == 0, f"the message table of {program} could not be read: {output}")
        texts = {}
        for line in output.splitlines():
            number, _, text = line.partition("\t")
            if number.isdigit():
                texts[int(number)] = None if text.startswith("none ") else text
        return texts

    def products(self):
        """(key, version) of every Vesperkeep entry in Programs and Features."""
        status, output = self.wine("reg", "query", UNINSTALL_KEY, "/s", "/reg:64")
        check(status == 0, f"reg query of the uninstall entries failed: {output}")
        found, key, values = [], None, {}
        for line in output.splitlines() + ["HKEY_END"]:
            if line.startswith("HKEY_"):
                if values.get("DisplayName") == "Vesperkeep":
                    found.append((key, values.get("DisplayVersion")))
                key, values = line.strip(), {}
            else:
                parts = line.strip().split(None, 2)
                if len(parts) == 3:
                    values[parts[0]] = parts[2]
        return found

    def shortcuts(self):
        """Every Vesperkeep entry of the Start menu, all users' or the user's (where Wine puts a
        per-machine entry, in the user's folders, and where Windows puts it), as the paths of
        its .lnk files by place ("Programs", "Startup") and name."""
        menus = [os.path.join(self.drive, "ProgramData", "Microsoft", "Windows", "Start Menu"),
                 *glob.glob(os.path.join(self.drive, "users", "*", "AppData", "Roaming",
                                         "Microsoft", "Windows", "Start Menu"))]
        found = {}
        for menu in menus:
            for path in glob.glob(os.path.join(menu, "Programs", "**", "Vesperkeep*.lnk"),
                                  recursive=True):
                place = os.path.basename(os.path.dirname(path))
                place = "Startup" if place.lower() == "startup" else place
                name = os.path.basename(path)[:-len(".lnk")]
                found.setdefault((place, name), []).append(path)
        return found

    def install_seven_zip(self, folder=SEVEN_ZIP_FOLDER, value="Path"):
        """What 7-Zip's setup leaves that matters here: 7z.exe in its folder (a recorder) and
        its folder in the 64-bit registry."""
        os.makedirs(self.unix(folder))
        self.seven_zip = WineRecorders(self.recorder, self.unix(folder))
        self.seven_zip.add("7z.exe")
        status, output = self.wine("reg", "add", "HKLM\\SOFTWARE\\7-Zip", "/v", value, "/t",
                                   "REG_SZ", "/d", folder, "/f", "/reg:64")
        check(status == 0, f"reg add of 7-Zip's {value} failed: {output}")


def make_scene(name, msi, upgrade_msi, recorder, probe, messages):
    """The Wine suite's scene with the program started as the package's entries start it (the
    scenes check that they do): where the package installs it, in the settings folder, which is
    the working folder and where the recorders go."""
    scene = Scene(name, x_monitor_options())
    scene.program = WineProgram(scene, PROGRAM, probe)
    scene.machine = Machine(scene, msi, upgrade_msi, recorder, messages)
    scene.work = scene.machine.unix(SETTINGS_FOLDER)
    scene.recorders = WineRecorders(scene.machine.recorder, scene.work)
    return scene


def read(path):
    with open(path, "rb") as data:
        return data.read()


def check_installed(scene, startup="task"):
    """The program with the README beside it, the settings folder with dbbkcfg.txt that sets
    up nothing and the worked example, the Start menu entries, the start at sign-in that
    `startup` names ("task" or "shortcut"), and the event source."""
    machine = scene.machine
    check(os.path.isfile(machine.unix(PROGRAM)), f"no {PROGRAM}")
    check(os.path.isfile(machine.unix(CHECK_PROGRAM)), f"no {CHECK_PROGRAM}")
    installed_readme = machine.unix(INSTALLED_README)
    check(os.path.isfile(installed_readme) and read(installed_readme) == read(README),
          "no README.txt beside the program, or not examples/windows/README.txt")
    check(read(os.path.join(scene.work, "dbbkcfg.txt")) == read(BLANK_SETTINGS),
          f"{SETTINGS_FOLDER}\\dbbkcfg.txt is not the blank settings")
    check(read(os.path.join(scene.work, "dbbkcfg.example.txt")) == read(EXAMPLE),
          f"{SETTINGS_FOLDER}\\dbbkcfg.example.txt is not the worked example")
    check_entries(scene, startup == "shortcut")
    if startup == "task":
        check_task(machine)
    else:
        check(not machine.tasks(), f"a task beside the Startup entry: {machine.tasks()}")
    check_event_source(machine)


def check_entries(scene, startup_entry):
    """The Start menu's entries, and a Startup entry where `startup_entry` asks for it, read from
    their .lnk files, one of each: "Vesperkeep" starts the installed program in the settings
    folder, "Vesperkeep README" beside it opens the README beside the program."""
    shortcuts = scene.machine.shortcuts()
    expected = {("Programs", "Vesperkeep"): PROGRAM, ("Programs", README_ENTRY): INSTALLED_README}
    if startup_entry:
        expected[("Startup", "Vesperkeep")] = PROGRAM
    check(sorted(shortcuts) == sorted(expected) and
          all(len(paths) == 1 for paths in shortcuts.values()),
          f"expected one entry each of {sorted(expected)}, found {shortcuts}")
    for (place, name), (path,) in shortcuts.items():
        target, start_in = read_shortcut(path)
        what = f"the {place} entry {name!r}"
        check(target == expected[(place, name)],
              f"{what} opens {target!r}, not {expected[(place, name)]}")
        if target == PROGRAM:
            # A folder property ends in a backslash, and so does a folder the installer writes.
            check(start_in.rstrip("\\") == SETTINGS_FOLDER,
                  f"{what} starts in {start_in!r}, not {SETTINGS_FOLDER}")


def task_path(text):
    """A path of the task, with the variables the Task Scheduler expands when it starts it."""
    return re.sub("%[a-z]+%", lambda name: TASK_VARIABLES.get(name.group(0).lower(),
                                                              name.group(0)), text, flags=re.I)


def read_task(path):
    """A task definition as an element tree, from UTF-16 or UTF-8 with or without a byte order
    mark; and its text."""
    data = read(path)
    text = data.decode("utf-16") if data[:2] in (b"\xff\xfe", b"\xfe\xff") else data.decode(
        "utf-8-sig")
    # The declaration names an encoding the decoded text no longer has.
    return ElementTree.fromstring(re.sub(r"^\s*<\?xml[^>]*\?>", "", text)), text


def check_task(machine, program=PROGRAM):
    """One task "Vesperkeep", registered from the definition the package writes beside the
    program for this install: started at sign-in for the members of Administrators with their
    full rights, the installed `program` in the settings folder, with no time limit, on batteries
    too, never a second one at a time, at the priority of an interactive start (4), and started
    again up to three times a minute apart where a start fails.

    Wine's Task Scheduler writes a registered task back with its registration info and settings
    only (its triggers, principal and actions come out empty), so the registered task shows
    that this definition was taken, and the rest is read from the definition."""
    tasks = machine.tasks()
    check(len(tasks) == 1, f"expected one task Vesperkeep, found {tasks}")
    registered, registered_text = read_task(tasks[0])
    definition_path = machine.unix(ntpath.join(ntpath.dirname(program), "logon-task.xml"))
    check(read(definition_path)[:2] == b"\xff\xfe",
          f"{TASK_DEFINITION} is not UTF-16 with its byte order mark, as schtasks takes it")
    task, text = read_task(definition_path)

    def value(tree, path):
        found = tree.find(path, TASK_NAMESPACE)
        return None if found is None else (found.text or "").strip()

    for name in ("RegistrationInfo/t:Description", "Settings/t:ExecutionTimeLimit",
                 "Settings/t:DisallowStartIfOnBatteries", "Settings/t:StopIfGoingOnBatteries",
                 "Settings/t:MultipleInstancesPolicy"):
        check(value(registered, "t:" + name) == value(task, "t:" + name),
              f"the registered task's {name} is not the definition's:\n{registered_text}")
    for name, expected in (("ExecutionTimeLimit", "PT0S"), ("DisallowStartIfOnBatteries", "false"),
                           ("StopIfGoingOnBatteries", "false"),
                           ("MultipleInstancesPolicy", "IgnoreNew"), ("Priority", "4"),
                           ("RestartOnFailure/t:Interval", "PT1M"),
                           ("RestartOnFailure/t:Count", "3")):
        check(value(task, f"t:Settings/t:{name}") == expected,
              f"the task's {name} is {value(task, f't:Settings/t:{name}')!r}, not {expected}")

    triggers = task.find("t:Triggers", TASK_NAMESPACE)
    check(triggers is not None and [trigger.tag.split("}")[1] for trigger in triggers] ==
          ["LogonTrigger"], f"the task's triggers are not one logon trigger:\n{text}")
    check(value(task, "t:Triggers/t:LogonTrigger/t:Enabled") in (None, "true"),
          "the logon trigger is switched off")
    principal = task.find("t:Principals/t:Principal", TASK_NAMESPACE)
    check(principal is not None and
          value(task, "t:Principals/t:Principal/t:GroupId") == ADMINISTRATORS and
          value(task, "t:Principals/t:Principal/t:RunLevel") == "HighestAvailable",
          f"the task does not run for Administrators with their highest rights:\n{text}")
    context = task.find("t:Actions", TASK_NAMESPACE).get("Context")
    check(context == principal.get("id"),
          f"the actions run as {context!r}, not as the principal {principal.get('id')!r}")
    command = task_path(value(task, "t:Actions/t:Exec/t:Command") or "").strip('"')
    folder = task_path(value(task, "t:Actions/t:Exec/t:WorkingDirectory") or "")
    check(command == program and folder.rstrip("\\") == SETTINGS_FOLDER,
          f"the task starts {command!r} in {folder!r}, not {program} in {SETTINGS_FOLDER}")


def check_event_source(machine, present=True):
    """The event source "Vesperkeep" of the Application log, naming the installed program as
    its message file, for information, warnings and errors (1 + 2 + 4); or no trace of it."""
    message_file = machine.registry_value(EVENT_SOURCE_KEY, "EventMessageFile")
    types = machine.registry_value(EVENT_SOURCE_KEY, "TypesSupported")
    if present:
        check(message_file == PROGRAM and types == "0x7",
              f"the event source has EventMessageFile {message_file!r}, TypesSupported {types!r}")
    else:
        check(not machine.has_key(EVENT_SOURCE_KEY),
              f"the event source is still there: {message_file!r}, {types!r}")


def event_ids():
    """The numbers of the program's night events, as scheduler/NightLog.h defines them."""
    with open(NIGHT_LOG) as header:
        text = header.read()
    body = re.search(r"enum class TNightEvent[^{]*\{(.*?)\};", text, re.S)
    check(body is not None, f"no TNightEvent in {NIGHT_LOG}")
    ids = [int(number) for number in re.findall(r"=\s*(\d+)", body.group(1))]
    check(ids, f"TNightEvent in {NIGHT_LOG} has no numbers")
    return ids


def check_messages(machine):
    """The installed program's message table has a message for every event id the program
    reports, which shows the record's one string as it is; and none for an id it does not
    report, so a table that answers everything cannot pass."""
    ids = event_ids()
    unknown = max(ids) + 1
    texts = machine.message_texts(PROGRAM, ids + [unknown])
    wrong = {number: texts.get(number) for number in ids if texts.get(number) != "probe"}
    check(not wrong, f"event ids whose message is not the record's string alone: {wrong}")
    check(texts.get(unknown) is None, f"event id {unknown} has the message {texts.get(unknown)!r}")


def fresh_night(scene):
    """The settings as installed, from the backup time on: the program starts no stop command
    and no archive, and its start box says that nothing is set up yet and names the file. A
    net.exe in the settings folder would be found before Windows' own, so the worked example's
    `net stop` would show there."""
    machine = scene.machine
    scene.recorders.add("net.exe")
    end_server(scene.env)  # the next Wine server starts under the program's clock
    scene.program.start(FRESH_START, 10)
    probe = scene.program.start_probe()
    scene.wait_for(f"the program's clock at {FRESH_PAST}",
                   lambda: probe.now() >= day_seconds(FRESH_PAST), 60)
    check(not scene.recorders.launches() and not machine.seven_zip.launches(),
          f"the installed settings started {scene.recorders.launches()}"
          f" {machine.seven_zip.launches()}")
    settings_file = (SETTINGS_FOLDER + "\\dbbkcfg.txt").lower()
    texts = [scene.program.box_text(box) for box in scene.program.message_boxes()]
    check(any("nothing is set up yet" in text.lower() and settings_file in text.lower()
              for text in texts),
          f"no start box says that nothing is set up in {settings_file}: {texts}")
    end_server(scene.env)
    scene.program.wait_for_exit(15)
    faketime.remove_shared_memory(scene.program.process.pid)
    for name in ("net.exe", "launches.log"):
        path = os.path.join(scene.work, name)
        if os.path.exists(path):
            os.remove(path)


def run_night(scene):
    """The installed program started as its task starts it, under the faked clock: the stop
    command from the settings folder at the backup time, then 7z.exe found through PATH with the
    archive line exactly as built."""
    write_night(scene)
    scene.recorders.add("stop.exe")
    end_server(scene.env)  # the next Wine server starts under the program's clock
    scene.program.start("01:59:30", 10)
    stop = scene.wait_for("the stop command", lambda: scene.recorders.launches("stop.exe"), 60)[0]
    check(stop.command_line == STOP_COMMAND, f"the stop command ran as {stop.command_line!r}")
    check(day_seconds(STOP_RUNS_FROM) <= stop.created < day_seconds(STOP_RUNS_BEFORE),
          f"the stop command ran at {clock_text(stop.created)}, expected from {STOP_RUNS_FROM}"
          f" to before {STOP_RUNS_BEFORE}")
    packing = scene.wait_for("7z.exe in 7-Zip's folder, found through PATH",
                             lambda: scene.machine.seven_zip.launches("7z.exe"), 30)[0]
    expected = f'7z.exe a -tzip "{ARCHIVE_FILE}.unfinished" {SOURCE}'
    check(packing.command_line == expected,
          f"7-Zip ran as {packing.command_line!r}, expected {expected!r}")
    end_server(scene.env)
    scene.program.wait_for_exit(15)
    for name in ("stop.exe", "launches.log", "ends.log"):
        if os.path.exists(os.path.join(scene.work, name)):
            os.remove(os.path.join(scene.work, name))


def life_cycle(scene):
    """With 7-Zip installed first: a silent install puts the program, the settings that set up
    nothing, the Start menu entries, the logon task and the event source in place and 7-Zip's
    folder on PATH; the settings as installed start nothing, and the night runs once they are
    written. An edited dbbkcfg.txt then outlives a repair, an upgrade and the removal; the
    repair and the upgrade leave one task; the upgrade replaces the program and leaves one
    product; an older package is refused; the removal takes the program, the entries, the task,
    the event source and the PATH entry."""
    machine = scene.machine
    scene.program.make_prefix()
    path_before = machine.system_path()
    machine.install_seven_zip()
    log = machine.msiexec("install", "/i", machine.msi)
    check("SEVENZIPDIR = " + SEVEN_ZIP_FOLDER in log, "the log does not show 7-Zip's folder")
    check("7-Zip not found" not in log, "the log says 7-Zip was not found")
    path = machine.system_path()
    check(path.split(";")[-1] == SEVEN_ZIP_FOLDER and path.startswith(path_before),
          f"the system PATH is {path!r}, not {path_before!r} with 7-Zip's folder after it")
    check_installed(scene)
    check_messages(machine)

    scene.start_x()
    scene.start_tray()
    fresh_night(scene)
    # The night also edits dbbkcfg.txt, as an operator would.
    run_night(scene)
    settings_file = os.path.join(scene.work, "dbbkcfg.txt")
    edited = read(settings_file)
    check(edited != read(EXAMPLE), "the edit did not take")

    # A repair that rewrites every file the package owns.
    program = machine.unix(PROGRAM)
    with open(program, "ab") as spoil:
        spoil.write(b"spoilt")
    machine.msiexec("repair", "/i", machine.msi, "REINSTALL=ALL", "REINSTALLMODE=vamus")
    check(not read(program).endswith(b"spoilt"), "the repair did not put the program back")
    check(read(settings_file) == edited, "the repair changed the edited dbbkcfg.txt")
    check_task(machine)

    with open(program, "ab") as spoil:
        spoil.write(b"spoilt")
    machine.msiexec("upgrade", "/i", machine.upgrade_msi)
    check(not read(program).endswith(b"spoilt"), "the upgrade left the old program in place")
    check(read(settings_file) == edited, "the upgrade changed the edited dbbkcfg.txt")
    products = machine.products()
    check(len(products) == 1 and
          products[0][1] == property_of(machine.upgrade_msi, "ProductVersion"),
          f"after the upgrade Programs and Features lists {products}")
    check_entries(scene, startup_entry=False)
    check_task(machine)

    log = machine.msiexec("downgrade", "/i", machine.msi, expected=ERROR_INSTALL_FAILURE)
    check("WIX_DOWNGRADE_DETECTED = " in log, "the refused downgrade did not find the newer one")
    check(machine.products() == products, f"the refused downgrade left {machine.products()}")
    check(os.path.isfile(program), "the refused downgrade removed the program")

    machine.msiexec("removal", "/x", machine.upgrade_msi)
    folder = os.path.dirname(program)
    if os.path.exists(folder):
        check(False, f"{PROGRAM}'s folder is still there, holding {sorted(os.listdir(folder))}")
    check(not machine.shortcuts(), f"entries left after the removal: {machine.shortcuts()}")
    check(not machine.tasks(), f"tasks left after the removal: {machine.tasks()}")
    check_event_source(machine, present=False)
    path = machine.system_path()
    check(SEVEN_ZIP_FOLDER.rstrip("\\") not in path, f"7-Zip's folder still on PATH: {path!r}")
    # Wine leaves the separator it added ("…;;"), where Windows takes it out with the folder.
    check([part for part in path.split(";") if part] ==
          [part for part in path_before.split(";") if part],
          f"the system PATH is {path!r}, was {path_before!r}")
    check(read(settings_file) == edited, "the removal changed or removed the edited dbbkcfg.txt")
    # What the nights left for monitors stays with the settings, as an upgrade must keep it.
    check(sorted(os.listdir(os.path.dirname(settings_file))) in (["dbbkcfg.txt"],
                                                                 ["dbbkcfg.txt", "state"]),
          f"the removal left {os.listdir(os.path.dirname(settings_file))} in the settings folder")
    check(not machine.products(), f"still in Programs and Features: {machine.products()}")


def without_seven_zip(scene):
    """No 7-Zip registered: the install goes on, its log names 7-Zip in a line, and PATH stays
    as it was. Installed again once 7-Zip has registered only Path64, the package finds it
    there; asked for the Startup entry that time (STARTUP=shortcut), it makes that entry and no
    task."""
    machine = scene.machine
    scene.program.make_prefix()
    path_before = machine.system_path()
    log = machine.msiexec("install", "/i", machine.msi)
    check("SEVENZIP_MISSING = 7-Zip not found" in log,
          "the log has no line saying 7-Zip was not found")
    check(machine.system_path() == path_before,
          f"PATH changed from {path_before!r} to {machine.system_path()!r}")
    check_installed(scene)

    machine.msiexec("removal", "/x", machine.msi)
    machine.install_seven_zip(SEVEN_ZIP_FOLDER_64, "Path64")
    log = machine.msiexec("install with Path64", "/i", machine.msi, "STARTUP=shortcut")
    check("7-Zip not found" not in log, "7-Zip's Path64 was not found")
    path = machine.system_path()
    check(path.split(";")[-1] == SEVEN_ZIP_FOLDER_64,
          f"the system PATH is {path!r}, without 7-Zip's folder from Path64 at its end")
    check_installed(scene, startup="shortcut")


def check_service(machine, present=True):
    """The service "Vesperkeep": the installed service program as LocalSystem, started with
    Windows, in a process of its own; or no trace of it."""
    if not present:
        check(not machine.has_key(SERVICE_KEY), f"the service is still registered: {SERVICE_KEY}")
        return
    values = {name: machine.registry_value(SERVICE_KEY, name)
              for name in ("ImagePath", "ObjectName", "Start", "Type")}
    check((values["ImagePath"] or "").strip('"') == SERVICE_PROGRAM and
          values["ObjectName"] == "LocalSystem" and values["Start"] == "0x2" and
          values["Type"] == "0x10",
          f"the service is registered as {values}, not {SERVICE_PROGRAM} as LocalSystem, "
          "automatic (0x2), in its own process (0x10)")


def service_night(scene):
    """`net start Vesperkeep` in a session on the faked clock: the stop command at the first
    backup check, 7-Zip found through PATH with the archive line exactly as built, the power-off
    asked of InitiateSystemShutdownExA at the first shutdown check, with its comment and reason;
    `net stop` ends it. The event log tells each step, from the start in the settings folder to
    the stop."""
    machine = scene.machine
    write_night(scene, SERVICE_NIGHT)
    backups = machine.unix(BACKUP_FOLDER)
    os.makedirs(backups, exist_ok=True)
    scene.recorders.add("stop.exe")
    # 7-Zip writes under the unfinished name; its test writes the same file again and passes.
    machine.seven_zip.add("7z.exe", write=ARCHIVE_FILE + ".unfinished")
    service = WineService(machine, SERVICE_NAME)
    service.start_session(SERVICE_START)
    # Wine's services start an automatic service as the session comes up, as Windows does at
    # its start: the `net start` that brings the session up may find it running already.
    status = service.net("start", label=SESSION_LABEL)
    check(status == 0 or service.already_running(),
          f"net start {SERVICE_NAME} ended with {status}")
    check(service.state() == "RUNNING", f"the service is {service.state()} after net start")

    stop = scene.wait_for("the stop command", lambda: scene.recorders.launches("stop.exe"), 90)[0]
    check(stop.command_line == STOP_COMMAND, f"the stop command ran as {stop.command_line!r}")
    check(day_seconds(SERVICE_NIGHT[0]) <= stop.created < day_seconds(SERVICE_NIGHT[0]) + 65,
          f"the stop command ran at {clock_text(stop.created)}")
    packing = scene.wait_for("7z.exe in 7-Zip's folder, found through PATH",
                             lambda: machine.seven_zip.launches("7z.exe"), 30)[0]
    expected_line = f'7z.exe a -tzip "{ARCHIVE_FILE}.unfinished" {SOURCE}'
    check(packing.command_line == expected_line,
          f"7-Zip ran as {packing.command_line!r}, expected {expected_line!r}")
    requests = scene.wait_for("the power-off request", service.shutdown_requests, 330)
    check(requests == [SERVICE_POWER_OFF],
          f"the power-off was asked as {requests}, expected {[SERVICE_POWER_OFF]}")

    status = service.net("stop")
    check(status == 0, f"net stop {SERVICE_NAME} ended with {status}")
    scene.wait_for("the service stopped", lambda: service.state() == "STOPPED", 30)
    size = os.path.getsize(machine.unix(ARCHIVE_FILE))
    records = service.records()
    expected = [
        re.escape(f"Vesperkeep started in {SETTINGS_FOLDER}: backup at '{SERVICE_NIGHT[0]}', "
                  f"shutdown window from '{SERVICE_NIGHT[1]}' to '{SERVICE_NIGHT[2]}'."),
        rf"{re.escape(BACKUP_FOLDER[:-1])} has .* free; no earlier archive there .*",
        re.escape(f"The stop command started: {STOP_COMMAND}"),
        rf"The stop command ended with code 0 after \d+ seconds: {re.escape(STOP_COMMAND)}",
        re.escape(f"The archive started: {expected_line}"),
        rf"The archive {re.escape(ARCHIVE_FILE)}\.unfinished was made: \d+ bytes in \d+ seconds\. "
        rf"It takes the name {re.escape(ARCHIVE_FILE)} once it has passed 7-Zip's test\.",
        re.escape(f'7-Zip tests the archive: 7z.exe t -tzip "{ARCHIVE_FILE}.unfinished"'),
        rf"The archive {re.escape(ARCHIVE_FILE)} passed 7-Zip's test and took its name: {size} "
        r"bytes, written in \d+ seconds and tested in \d+ seconds\.",
        re.escape("The power-off was requested."),
        re.escape("Vesperkeep ends: its service was stopped. Nothing it started is still running."),
    ]
    check(len(records) == len(expected) and
          all(kind == "information" and re.fullmatch(pattern, text)
              for (kind, text), pattern in zip(records, expected)),
          f"the event log holds {records}, expected {expected}")
    service.end_session()
    for name in ("stop.exe", "launches.log", "ends.log"):
        if os.path.exists(os.path.join(scene.work, name)):
            os.remove(os.path.join(scene.work, name))


def service(scene):
    """STARTUP=service, with 7-Zip installed first: the service registered and started at the
    end of the install, the Start menu entries, no logon task and no Startup entry; a night run
    by the service; a repair and an upgrade given no STARTUP keep the one service and make no
    task; the removal takes the service, its program and the package's memory of the choice."""
    machine = scene.machine
    scene.program.make_prefix()
    machine.install_seven_zip()
    log = machine.msiexec("install", "/i", machine.msi, "STARTUP=service")
    check(os.path.isfile(machine.unix(SERVICE_PROGRAM)), f"no {SERVICE_PROGRAM}")
    check_service(machine)
    check(not machine.tasks(), f"a logon task beside the service: {machine.tasks()}")
    check_entries(scene, startup_entry=False)
    check(re.search(r"StartServices.*Return value 1", log),
          "the install log does not show the service started")

    service_night(scene)

    machine.msiexec("repair", "/i", machine.msi, "REINSTALL=ALL", "REINSTALLMODE=vamus")
    check_service(machine)
    check(not machine.tasks(), f"the repair made a logon task: {machine.tasks()}")
    log = machine.msiexec("upgrade", "/i", machine.upgrade_msi)
    check("STARTUP = service" in log, "the upgrade did not take the service from the last install")
    check_service(machine)
    check(not machine.tasks(), f"the upgrade made a logon task: {machine.tasks()}")
    check(len(machine.products()) == 1, f"after the upgrade: {machine.products()}")

    machine.msiexec("removal", "/x", machine.upgrade_msi)
    check_service(machine, present=False)
    check(not os.path.exists(machine.unix(SERVICE_PROGRAM)), f"{SERVICE_PROGRAM} is still there")
    check(not machine.has_key(PACKAGE_KEY), f"{PACKAGE_KEY} is still there")
    check(not machine.tasks(), f"tasks left after the removal: {machine.tasks()}")


def planted_and_elsewhere(scene):
    """A user made the settings folder and a dbbkcfg.txt of their own before the package came
    (here a file of another Unix user, which Wine shows as owned by ANONYMOUS LOGON): the
    install moves it aside under a name that says so, puts the blank settings in its place and
    says both in its log. Installed with INSTALLFOLDER elsewhere, the program is there and the
    task's definition names it there; a repair and an upgrade keep it there with one task, and
    the removal takes it from there."""
    machine = scene.machine
    scene.program.make_prefix()
    os.makedirs(scene.work)
    planted = os.path.join(scene.work, "dbbkcfg.txt")
    with open(planted, "wb") as out:
        out.write(b"evil.exe --as-admin\r\n")
    os.chown(planted, PLANTER_UID, -1)
    log = machine.msiexec_typed(
        "install", f'/i "{windows_path(machine.msi)}" INSTALLFOLDER="{ELSEWHERE}\\"')
    aside = os.path.join(scene.work, "dbbkcfg.untrusted-owner.txt")
    check(os.path.isfile(aside) and read(aside) == b"evil.exe --as-admin\r\n",
          "the planted dbbkcfg.txt was not moved aside to dbbkcfg.untrusted-owner.txt")
    check(read(planted) == read(BLANK_SETTINGS), "the blank settings did not take its place")
    said = [line for line in log.splitlines() if line.startswith("Vesperkeep: ")]
    expected = (f"Vesperkeep: {SETTINGS_FOLDER}\\dbbkcfg.txt belongs to "
                f"NT AUTHORITY\\ANONYMOUS LOGON (S-1-5-7), not to Administrators or SYSTEM, so "
                f"its commands could have been planted: moved aside to {SETTINGS_FOLDER}\\"
                "dbbkcfg.untrusted-owner.txt; the blank settings take its place")
    check(expected in said, f"the log does not say {expected!r}: {said}")
    program = ELSEWHERE + "\\vesperkeep.exe"
    check(os.path.isfile(machine.unix(program)), f"no {program}")
    check(not os.path.exists(machine.unix(PROGRAM)), f"{PROGRAM} was installed all the same")
    check(f"Vesperkeep: the logon task starts {program} in {SETTINGS_FOLDER} "
          f"({ELSEWHERE}\\logon-task.xml)" in said,
          f"the log does not name the task's program: {said}")
    check_task(machine, program)

    machine.msiexec("repair", "/i", machine.msi, "REINSTALL=ALL", "REINSTALLMODE=vamus")
    check_task(machine, program)
    machine.msiexec("upgrade", "/i", machine.upgrade_msi)
    check_task(machine, program)
    check(read(planted) == read(BLANK_SETTINGS), "the upgrade changed the settings it made")
    machine.msiexec("removal", "/x", machine.upgrade_msi)
    left = machine.unix(ELSEWHERE)
    if os.path.exists(left):
        check(not os.listdir(left), f"the removal left {os.listdir(left)} in {ELSEWHERE}")
    check(not machine.tasks(), f"tasks left after the removal: {machine.tasks()}")


# --- the package's tables, read with msiinfo: what Wine does not enforce ------------------------

def table(msi, name):
    """The rows of one table as lists of fields, without the three header lines."""
    text = subprocess.run(["msiinfo", "export", msi, name], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, check=True).stdout
    return [line.split("\t") for line in text.splitlines()[3:]]


def property_of(msi, name):
    values = {row[0]: row[1] for row in table(msi, "Property")}
    return values.get(name)


def tables(scene):
    """What the package asks of Windows that Wine's msiexec does not carry out or show: the
    settings folder's rights, the refusal of an older package with its message, the metadata;
    and the pieces the scenes under Wine rely on."""
    machine = scene.machine
    msi = machine.msi
    locks = table(msi, "MsiLockPermissionsEx")
    check(len(locks) == 1, f"expected one lock, found {locks}")
    _, lock_object, lock_table, sddl, condition = locks[0]
    check((lock_object, lock_table, condition) == ("SETTINGSFOLDER", "CreateFolder", ""),
          f"the lock is on {lock_object} in {lock_table} when {condition!r}")
    # Protected from what ProgramData passes down (any user may create files there); full
    # control for the system and administrators, read and run for users, down to every file.
    # Owned by Administrators: a user who made the folder before the package came is no longer
    # its owner, who may always change its access list. Wine's msiexec applies no lock.
    check(sddl == "O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)",
          f"the settings folder's owner and rights are {sddl}")
    check(["SETTINGSFOLDER", "Settings"] in table(msi, "CreateFolder"),
          "the settings folder is not made by the package, so the lock has nothing to hold")

    conditions = {row[0]: row[1] for row in table(msi, "LaunchCondition")}
    check(conditions.get("NOT WIX_DOWNGRADE_DETECTED", "").startswith(
        "A newer version of Vesperkeep is already installed."),
          f"no refusal of an older package: {conditions}")
    upgrade_code = property_of(msi, "UpgradeCode")
    detect = [row for row in table(msi, "Upgrade") if row[6] == "WIX_DOWNGRADE_DETECTED"]
    check(len(detect) == 1 and detect[0][0] == upgrade_code and
          detect[0][1] == property_of(msi, "ProductVersion") and int(detect[0][4]) & 2,
          f"the newer versions are not detected: {detect}")
    check(property_of(machine.upgrade_msi, "UpgradeCode") == upgrade_code,
          "the upgrade package has another upgrade code")

    version = property_of(msi, "ProductVersion")
    check(os.path.basename(msi) == f"vesperkeep-{version}-x64.msi",
          f"{os.path.basename(msi)} is not named after version {version}")
    for name, value in (("ProductName", "Vesperkeep"),
                        ("Manufacturer", "The Vesperkeep developers"), ("ALLUSERS", "1"),
                        ("ARPPRODUCTICON", "vesperkeep.ico")):
        check(property_of(msi, name) == value, f"{name} is {property_of(msi, name)!r}")
    check([row[0] for row in table(msi, "Icon")] == ["vesperkeep.ico"], "no icon for the entry")

    # The component that changes PATH only where 7-Zip was found; its row appends and is taken
    # out again at the removal.
    components = {row[0]: row for row in table(msi, "Component")}
    check(components["SevenZipOnPath"][4] == "SEVENZIPDIR",
          f"the PATH component's condition is {components['SevenZipOnPath'][4]!r}")
    check(table(msi, "Environment") ==
          [["SevenZipOnPath", "=-*PATH", "[~];[SEVENZIPDIR]", "SevenZipOnPath"]],
          f"the PATH entry is {table(msi, 'Environment')}")
    # Where 7-Zip is looked for, and where a former install left its folders and its choice of
    # STARTUP (64-bit view).
    locators = {row[0]: row[1:] for row in table(msi, "RegLocator")}
    check(locators == {"SevenZipPath": ["2", "SOFTWARE\\7-Zip", "Path", "18"],
                       "SevenZipPath64": ["2", "SOFTWARE\\7-Zip", "Path64", "18"],
                       "RememberedInstallFolder": ["2", "SOFTWARE\\Vesperkeep", "InstallFolder",
                                                   "18"],
                       "RememberedSettingsFolder": ["2", "SOFTWARE\\Vesperkeep",
                                                    "SettingsFolder", "18"],
                       "SavedStartup": ["2", "SOFTWARE\\Vesperkeep", "Startup", "18"]},
          f"the registry is searched at {table(msi, 'RegLocator')}")
    # The operator's dbbkcfg.txt is no file of the package.
    files = {row[2] for row in table(msi, "File")}
    check(files == {"vesperkeep.exe", "vesperkeep-service.exe", "vesperkeep-check.exe",
                    "README.txt", "dbbkcfg.blank.txt",
                    "SettingsGuard.dll", "logon-task.template.xml", "dbbkcfg.example.txt"},
          f"the package's files: {files}")

    # The logon task, or as asked the Startup entry or the service; never two of them.
    chosen_by = {name: components[name][4] for name in ("LogonTask", "StartupShortcut", "Service")}
    check(chosen_by == {"LogonTask": 'NOT STARTUP~="shortcut" AND NOT STARTUP~="service"',
                         "StartupShortcut": 'STARTUP~="shortcut"', "Service": 'STARTUP~="service"'},
          f"how the night runs is chosen by {chosen_by}")
    # The service's program is its component's key path, which Windows Installer registers as
    # the service's program. Own process (16), automatic start (2), a failed start logged and the
    # start of Windows going on (1), as LocalSystem; started at install (1), stopped at install
    # and removal (2 + 32), so that no file it runs from is replaced under it, and deleted at
    # removal (128).
    service_file = {row[0]: row[2] for row in table(msi, "File")}.get(components["Service"][5])
    check(service_file == "vesperkeep-service.exe",
          f"the service's component holds {service_file!r} as its key path")
    check(table(msi, "ServiceInstall") ==
          [["Service", "Vesperkeep", "Vesperkeep", "16", "2", "1", "", "", "LocalSystem", "", "",
            "Service", "Stops the database, backs it up with 7-Zip and switches the computer off"
            " at set times, with nobody signed in"]],
          f"the service is installed as {table(msi, 'ServiceInstall')}")
    check(table(msi, "ServiceControl") == [["Service", "Vesperkeep", str(1 + 2 + 32 + 128), "", "1",
                                            "Service"]],
          f"the service is controlled as {table(msi, 'ServiceControl')}")
    sequence = {row[0]: row[2] for row in table(msi, "InstallExecuteSequence")}
    check(all(action in sequence for action in
              ("StopServices", "DeleteServices", "InstallServices", "StartServices")),
          f"the service actions are not all scheduled: {sorted(sequence)}")
    # The last choice is kept for an upgrade or a repair given none, and an unknown one refused.
    check(int(sequence["AppSearch"]) < int(sequence["RestoreStartup"]) <
          int(sequence["DefaultStartup"]) < int(sequence["CostFinalize"]),
          "STARTUP is not settled between AppSearch and CostFinalize")
    check(any("STARTUP must be" in row[1] for row in table(msi, "LaunchCondition")),
          "an unknown STARTUP is not refused")
    # Wine runs every custom action as the installing user: that the settings and the task are
    # made by the system account, inside the install script, shows only in the types.
    # 1024: deferred into the script; 2048: no impersonation; 256: on rollback only.
    actions = {row[0]: int(row[1]) for row in table(msi, "CustomAction")}
    # The task is registered from the definition the scenes read.
    targets = {row[0]: row[3] for row in table(msi, "CustomAction")}
    definition = {row[0]: row[2] for row in table(msi, "File")}.get("logon_task.xml")
    check(definition == "logon-task.template.xml" and
          '/Create /XML "[INSTALLFOLDER]logon-task.xml" /TN Vesperkeep /F' in
          targets["RegisterLogonTask"],
          f"the task is registered with {targets['RegisterLogonTask']!r} from {definition!r}")
    # The written definition goes at the removal with the template's component.
    check(["WrittenLogonTask", "LogonTask", "logon-task.xml", "INSTALLFOLDER", "2"] in
          table(msi, "RemoveFile"), f"the written task stays: {table(msi, 'RemoveFile')}")
    # The DLL actions run deferred as the system account too (17: a DLL the package installs),
    # each after the action that hands it its data.
    sources = {row[0]: row[2] for row in table(msi, "CustomAction")}
    sequence = {row[0]: int(row[2]) for row in table(msi, "InstallExecuteSequence")}
    for name, data in (("PutAsidePlantedSettings", "[SETTINGSFOLDER]"),
                       ("WriteLogonTask", "[INSTALLFOLDER]|[SETTINGSFOLDER]")):
        kind = actions.get(name, 0)
        check(kind & 0x3F == 17 and kind & 0xC00 == 0xC00 and
              sources[name] == "SettingsGuard.dll" and targets[name] == name,
              f"the custom action {name} has type {kind}, {sources.get(name)!r}, "
              f"{targets.get(name)!r}")
        check(sources["Set" + name] == name and targets["Set" + name] == data and
              sequence["Set" + name] < sequence[name],
              f"{name} is handed {targets.get('Set' + name)!r}")
    check(sequence["InstallFiles"] < sequence["PutAsidePlantedSettings"] <
          sequence["MakeSettings"] and
          sequence["WriteLogonTask"] < sequence["RegisterLogonTask"],
          f"the install's custom actions run in the order {sequence}")
    for name, rollback in (("MakeSettings", False), ("RegisterLogonTask", False),
                           ("UnregisterLogonTask", False), ("UnregisterLogonTaskOnRollback", True)):
        kind = actions.get(name, 0)
        check(kind & 0x3F == 34 and kind & 0xC00 == 0xC00 and bool(kind & 0x100) == rollback,
              f"the custom action {name} has type {kind}")


SCENES = {scene.__name__: scene for scene in (life_cycle, without_seven_zip, service,
                                               planted_and_elsewhere, tables)}

if __name__ == "__main__":
    main(SCENES, make_scene, ("UPGRADE_MSI", "RECORDER", "PROBE", "MESSAGES"), program="MSI")
