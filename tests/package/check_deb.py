"""Checks the Debian package as an operator gets it: its control fields and file list, the
hardening of its binary, its data files as the desktop's own validators read them, and one start
of the installed program. dpkg installs it into a throw-away root and package database inside a
temporary folder; nothing goes onto the machine itself.

Usage: PYTHONPATH=tests check_deb.py PACKAGE.deb VERSION APP_ID
"""
import gzip
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

from world.journal import with_journal_folder
from world.layout import MAIN_CAPTION
from world.linux_service import unit_settings

DEB, VERSION, APP_ID = sys.argv[1:4]
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)

PROGRAM = "usr/bin/vesperkeep"
MENU_ENTRY = f"usr/share/applications/{APP_ID}.desktop"
LOGIN_ENTRY = f"etc/xdg/autostart/{APP_ID}.desktop"
METAINFO = f"usr/share/metainfo/{APP_ID}.metainfo.xml"
MAN_PAGE = "usr/share/man/man1/vesperkeep.1.gz"
COPYRIGHT = "usr/share/doc/vesperkeep/copyright"
CHANGELOG = "usr/share/doc/vesperkeep/changelog.gz"
ICONS = [f"usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in ICON_SIZES]
POLKIT_RULE = "usr/share/doc/vesperkeep/examples/50-vesperkeep.rules"
# The settings make run starts on, shipped for trying the program: installed as they stand here.
EXAMPLES = {f"usr/share/doc/vesperkeep/examples/{name}": os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", name)
    for name in ("dbbkcfg.txt", "stop-database.sh")}
SERVICE_PROGRAM = "usr/libexec/vesperkeep/vesperkeep-service"
# Where Debian 12's systemd looks for packages' units.
UNIT = "lib/systemd/system/vesperkeep.service"
SERVICE_SETTINGS = "etc/vesperkeep/dbbkcfg.txt"
FILES = {PROGRAM, MENU_ENTRY, LOGIN_ENTRY, METAINFO, MAN_PAGE, COPYRIGHT, CHANGELOG, POLKIT_RULE,
         *ICONS, *EXAMPLES, SERVICE_PROGRAM, UNIT, SERVICE_SETTINGS}
PROGRAMS = {PROGRAM, SERVICE_PROGRAM}


def run(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, check=True, **options).stdout


def control_field(name):
    return run("dpkg-deb", "--field", DEB, name).strip()


def desktop_entry(path):
    entry = {}
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            key, sep, value = line.rstrip("\n").partition("=")
            if sep:
                entry[key] = value
    return entry


class Scratch:
    """The temporary folder of the whole run, with the package installed into root/."""
    folder = None
    root = None
    admin = None


def setUpModule():
    if not os.path.isfile(DEB):
        raise FileNotFoundError(f"{DEB} is missing: make deb builds it")
    Scratch.folder = tempfile.mkdtemp(prefix="vesperkeep-deb-")
    Scratch.root = os.path.join(Scratch.folder, "root")
    Scratch.admin = os.path.join(Scratch.folder, "dpkg")
    for folder in (Scratch.root, os.path.join(Scratch.admin, "info"),
                   os.path.join(Scratch.admin, "updates")):
        os.makedirs(folder)
    for name in ("status", "available"):
        open(os.path.join(Scratch.admin, name), "w").close()
    # The throw-away package database knows none of the machine's packages, so dependencies are
    # checked apart (test_dependencies_are_installed_here), not by dpkg here.
    # The maintainer script runs here, not chrooted into the empty root, and changes only the
    # root's files: it is given the root as DPKG_ROOT.
    run("dpkg", "--force-not-root", "--force-depends", "--force-script-chrootless",
        f"--instdir={Scratch.root}", f"--admindir={Scratch.admin}", "--log=/dev/null",
        "--install", DEB)


def tearDownModule():
    if Scratch.folder:
        shutil.rmtree(Scratch.folder, ignore_errors=True)


def installed(relative):
    return os.path.join(Scratch.root, relative)


class ControlTest(unittest.TestCase):
    def test_fields(self):
        for name, expected in (("Package", "vesperkeep"), ("Version", VERSION),
                               ("Architecture", "amd64"), ("Section", "utils"),
                               ("Priority", "optional"), ("Recommends", "fonts-liberation, qt6-wayland")):
            with self.subTest(field=name):
                self.assertEqual(control_field(name), expected)
        for name in ("Maintainer", "Homepage", "Installed-Size"):
            with self.subTest(field=name):
                self.assertTrue(control_field(name))
        description = control_field("Description").splitlines()
        self.assertGreater(len(description), 1, "no long description")
        self.assertNotIn(description[0].lower(), " ".join(description[1:]).lower())

    def test_depends_on_the_archiver_and_the_linked_libraries(self):
        groups = [group.strip() for group in control_field("Depends").split(",")]
        # The archiver by hand: the 7zip that has the 7z command, else p7zip-full.
        self.assertIn("7zip (>= 23.01+dfsg-4~) | p7zip-full", groups)
        # The libraries from dpkg-shlibdeps, which reads the binary; where a library's package
        # took the t64 suffix (64-bit time, Debian 13), it is the same library.
        depends = {re.sub(r"(t64)?\s*\(.*|t64$", "", group) for group in groups}
        for package in ("libc6", "libstdc++6", "libqt6core6", "libqt6gui6",
                        "libqt6widgets6", "libglib2.0-0", "libsystemd0"):
            with self.subTest(package=package):
                self.assertIn(package, depends)

    def test_dependencies_are_installed_here(self):
        # Every dependency, with its version bound, is met on this machine, which has the build's
        # packages: a misspelt name or an impossible bound shows here. dpkg-checkbuilddeps weighs
        # them as dpkg does, alternatives and provided names included (Debian 13's t64 packages
        # provide the names a package built on Debian 12 asks for).
        control = os.path.join(Scratch.folder, "control")
        with open(control, "w") as out:
            out.write("Source: vesperkeep\n")
        result = subprocess.run(["dpkg-checkbuilddeps", "-d", control_field("Depends"), control],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_makes_the_group_of_the_polkit_rule_once(self):
        with open(installed("etc/group")) as groups:
            names = [line.split(":")[0] for line in groups]
        self.assertEqual(names.count("vesperkeep"), 1)
        # Configured again, as on an upgrade: still one group.
        run("dpkg", "--force-not-root", "--force-depends", "--force-script-chrootless",
            f"--instdir={Scratch.root}", f"--admindir={Scratch.admin}", "--log=/dev/null",
            "--install", DEB)
        with open(installed("etc/group")) as groups:
            names = [line.split(":")[0] for line in groups]
        self.assertEqual(names.count("vesperkeep"), 1)
        with open(installed("usr/share/doc/vesperkeep/examples/50-vesperkeep.rules")) as rule:
            self.assertIn('subject.isInGroup("vesperkeep")', rule.read())

    def test_login_entry_is_a_conffile(self):
        with tempfile.TemporaryDirectory(dir=Scratch.folder) as control:
            run("dpkg-deb", "--control", DEB, control)
            with open(os.path.join(control, "conffiles")) as conffiles:
                self.assertEqual(conffiles.read().split(), ["/" + LOGIN_ENTRY,
                                                            "/" + SERVICE_SETTINGS])


class FileListTest(unittest.TestCase):
    def test_files_owners_and_modes(self):
        listing = run("dpkg-deb", "--contents", DEB).splitlines()
        files = {}
        for line in listing:
            mode, owner, _, _, _, path = line.split(maxsplit=5)
            path = path.removeprefix("./")
            with self.subTest(path=path):
                self.assertEqual(owner, "root/root")
                if mode.startswith("d"):
                    self.assertEqual(mode, "drwxr-xr-x")
                else:
                    files[path] = mode
        self.assertEqual(set(files), FILES)
        for path, mode in files.items():
            with self.subTest(path=path):
                self.assertEqual(mode, "-rwxr-xr-x" if path in PROGRAMS else "-rw-r--r--")

    def test_dpkg_lists_what_it_installed(self):
        listed = run("dpkg-query", f"--admindir={Scratch.admin}", "--listfiles", "vesperkeep")
        listed = {path.lstrip("/") for path in listed.split()}
        self.assertLessEqual(FILES, listed)
        for path in FILES:
            with self.subTest(path=path):
                self.assertTrue(os.path.isfile(installed(path)))


class BinaryTest(unittest.TestCase):
    def test_stripped_and_hardened(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                self.check_hardened(installed(program))

    def test_the_service_links_no_qt(self):
        libraries = run("ldd", installed(SERVICE_PROGRAM))
        self.assertIn("libsystemd.so", libraries)
        self.assertNotRegex(libraries, r"libQt|libX11|libxcb|libwayland|libGL[.X]|libEGL|libOpenGL")

    def check_hardened(self, program):
        sections = run("readelf", "--wide", "--section-headers", program)
        header = run("readelf", "--wide", "--file-header", program)
        segments = run("readelf", "--wide", "--program-headers", program)
        dynamic = run("readelf", "--wide", "--dynamic", program)
        symbols = run("readelf", "--wide", "--dyn-syms", program)
        for what, holds in (
                ("stripped of debug information", ".debug_info" not in sections),
                ("stripped of its symbol table", ".symtab" not in sections),
                ("position-independent", re.search(r"Type:\s+DYN", header)),
                ("linked with relro", "GNU_RELRO" in segments),
                ("linked with bindnow", re.search(r"\(FLAGS\).*BIND_NOW", dynamic)),
                ("built with the stack protector", "__stack_chk_fail" in symbols),
                ("built with fortified functions", re.search(r"__\w+_chk@", symbols))):
            with self.subTest(what):
                self.assertTrue(holds, f"the program is not {what}")


class DataFilesTest(unittest.TestCase):
    def test_desktop_entries(self):
        for path in (MENU_ENTRY, LOGIN_ENTRY):
            with self.subTest(entry=path):
                result = subprocess.run(["desktop-file-validate", installed(path)],
                                        capture_output=True, text=True)
                self.assertEqual((result.returncode, result.stdout), (0, ""))
                entry = desktop_entry(installed(path))
                self.assertEqual(entry["Exec"], "/" + PROGRAM)
                self.assertEqual(entry["Icon"], APP_ID)
        login = desktop_entry(installed(LOGIN_ENTRY))
        self.assertEqual(login.get("X-KDE-autostart-after"), "panel")
        self.assertGreater(int(login.get("X-GNOME-Autostart-Delay", "0")), 0)

    def test_example_settings_as_in_the_source(self):
        for path, source in EXAMPLES.items():
            with self.subTest(path=path), open(installed(path), "rb") as shipped, \
                    open(source, "rb") as original:
                self.assertEqual(shipped.read(), original.read())

    def test_appstream_data(self):
        result = subprocess.run(["appstreamcli", "validate", "--no-net", installed(METAINFO)],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        component = ElementTree.parse(installed(METAINFO)).getroot()
        self.assertEqual(component.findtext("id"), APP_ID)
        self.assertEqual(component.findtext("project_license"), "MIT")
        self.assertEqual(component.findtext("launchable"), APP_ID + ".desktop")
        self.assertTrue(component.findtext("screenshots/screenshot/caption"))
        self.assertEqual(component.find("releases/release").get("version"), VERSION)

    def test_manual_page(self):
        page = installed(MAN_PAGE)
        environment = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
        result = subprocess.run(["man", "--warnings", "--local-file", page], capture_output=True,
                                text=True, env=environment)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertIn(f"Vesperkeep {VERSION}", result.stdout)
        for section in ("SETTINGS FILE", "TIME FORMATS", "START AT LOGIN", "SYSTEM SERVICE", "FILES"):
            with self.subTest(section=section):
                self.assertRegex(result.stdout, rf"(?m)^{section}$")

    def test_changelog_names_this_version(self):
        with gzip.open(installed(CHANGELOG), "rt") as changelog:
            self.assertEqual(changelog.readline().split()[:2], ["vesperkeep", f"({VERSION})"])

    def test_copyright_is_the_licence(self):
        with open(installed(COPYRIGHT)) as copyright_file:
            text = copyright_file.read()
        self.assertIn("License: Expat", text)
        self.assertIn("Permission is hereby granted, free of charge", text)

    def test_icon_sizes(self):
        for size, path in zip(ICON_SIZES, ICONS):
            with self.subTest(size=size), open(installed(path), "rb") as png:
                head = png.read(24)
                self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
                self.assertEqual(struct.unpack(">II", head[16:24]), (size, size))


class ServiceTest(unittest.TestCase):
    """The system service as installed: its unit, checked by systemd itself, and its settings."""

    def test_systemd_verifies_the_unit_as_installed(self):
        # systemd-analyze reads the unit from the root, with the host's targets every service
        # is ordered against and the manual page its Documentation names. The package puts the
        # unit in /lib, which a merged /usr turns into /usr/lib and where Debian 13's systemd
        # alone looks: the throw-away root has no such link, so the unit is laid there too.
        units = installed("usr/lib/systemd/system")
        os.makedirs(units, exist_ok=True)
        shutil.copy(installed(UNIT), units)
        for target in ("sysinit.target", "basic.target", "shutdown.target"):
            shutil.copy(os.path.join("/lib/systemd/system", target), units)
        environment = dict(os.environ, MANPATH=installed("usr/share/man"), LC_ALL="C.UTF-8")
        result = subprocess.run(["systemd-analyze", "verify", f"--root={Scratch.root}",
                                 "vesperkeep.service"], capture_output=True, text=True,
                                env=environment)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))

    def test_the_unit_runs_the_installed_program_in_the_settings_folder(self):
        settings = unit_settings(installed(UNIT))
        self.assertEqual(settings["ExecStart"], ["/" + SERVICE_PROGRAM])
        self.assertEqual(settings["WorkingDirectory"], ["/etc/vesperkeep"])
        self.assertEqual(settings["Type"], ["notify"])
        self.assertEqual(settings["StateDirectory"], ["vesperkeep"])
        self.assertTrue(settings["WatchdogSec"])
        # Only the service hears the stop, so it can wait for 7-Zip.
        self.assertEqual(settings["KillMode"], ["mixed"])

    def test_installed_disabled_and_never_started(self):
        # Nothing enables it: no link in the root's wants folders, no enable in the scripts.
        wants = [os.path.join(folder, name) for folder, _, names in os.walk(Scratch.root)
                 for name in names if name == "vesperkeep.service" and
                 folder.endswith(".wants")]
        self.assertEqual(wants, [])
        with tempfile.TemporaryDirectory(dir=Scratch.folder) as control:
            run("dpkg-deb", "--control", DEB, control)
            for script in ("postinst", "prerm", "postrm"):
                with self.subTest(script=script), open(os.path.join(control, script)) as text:
                    body = text.read()
                    self.assertNotRegex(body, r"\b(enable|start|--now)\b.*vesperkeep")

    def test_the_settings_set_nothing_up(self):
        path = installed(SERVICE_SETTINGS)
        with open(path) as settings:
            lines = settings.read().split("\n")
        self.assertEqual((lines[0], lines[2]), ("", ""))
        self.assertEqual(len(lines), 7, "six lines and the end of the last")


class StartTest(unittest.TestCase):
    """The installed program, started once under Xvfb on harmless settings, shows its window."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="start-", dir=Scratch.folder)
        os.chmod(self.folder, 0o700)
        # Nothing would happen within the run anyway; the stop command changes nothing and the
        # shutdown window is empty. The source exists, so the check at start finds nothing to
        # tell in a box before the window.
        source = os.path.join(self.folder, "data")
        os.mkdir(source)
        with open(os.path.join(self.folder, "dbbkcfg.txt"), "w") as settings:
            settings.write(f"true\n{self.folder}/archive/\n{source}\n03:00:00\n04:00:00\n"
                           "04:00:00\n")
        self.processes = []

    def tearDown(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

    def start(self, command, **options):
        process = subprocess.Popen(command, **options)
        self.processes.append(process)
        return process

    def start_x_server(self):
        read_end, write_end = os.pipe()
        self.start(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0",
                    "1024x768x24"], pass_fds=[write_end], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            display = numbers.readline().strip()
        self.assertTrue(display, "Xvfb gave no display")
        return ":" + display

    def find_window(self, environment, deadline):
        while time.monotonic() < deadline:
            tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True,
                                  env=environment).stdout
            for line in tree.splitlines():
                if f'"{MAIN_CAPTION}"' in line:
                    return line.split()[0]
            time.sleep(0.2)
        return None

    def test_installed_program_shows_its_window(self):
        environment = {
            "PATH": "/usr/bin:/bin",
            "HOME": self.folder,
            "LANG": "C.UTF-8",
            "XDG_RUNTIME_DIR": self.folder,
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
            "QT_QPA_PLATFORM": "xcb",
        }
        environment["DISPLAY"] = self.start_x_server()
        log = open(os.path.join(self.folder, "program.log"), "w+")
        # Where there is no journal the program writes its records to standard error: here it
        # finds none, so the machine's journal gets nothing from the test.
        no_journal = os.path.join(self.folder, "no-journal")
        os.mkdir(no_journal)
        program = self.start(with_journal_folder([installed(PROGRAM)], no_journal),
                             cwd=self.folder, env=environment, stdout=log,
                             stderr=subprocess.STDOUT)
        window = self.find_window(environment, time.monotonic() + 20)
        log.seek(0)
        output = log.read()
        self.assertIsNotNone(window, "no main window within 20 s; the program said:\n" + output)
        self.assertIsNone(program.poll(), "the program ended:\n" + output)
        # Its start record, written once the settings are read.
        deadline = time.monotonic() + 10
        while "vesperkeep: Vesperkeep started" not in output and time.monotonic() < deadline:
            time.sleep(0.2)
            log.seek(0)
            output = log.read()
        self.assertIn("vesperkeep: Vesperkeep started", output)
        # The window's class is what the menu entry's StartupWMClass matches on X11.
        wm_class = run("xprop", "-id", window, "WM_CLASS", env=environment)
        menu = desktop_entry(installed(MENU_ENTRY))
        self.assertIn(f'"{menu["StartupWMClass"]}"', wm_class)
        program.send_signal(signal.SIGTERM)
        self.assertIsNotNone(program.wait(10))
        log.close()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
