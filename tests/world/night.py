"""What the scenarios write into the settings file, one way for every suite: times that no
scenario reaches, and the Windows night that the Wine scenarios and the installer's scenes both
run. The Linux suite's backup folder and source are folders of its scene, made as it writes the
settings."""
import os

from world.clock import STAMP

# A backup time and a shutdown window (from, to) that no scenario reaches on its clock.
QUIET_TIMES = ["03:00:00", "04:00:00", "05:00:00"]

# --- the Windows night ----------------------------------------------------------------------------
# The stop command: a recorder stands in for stop.exe in the working folder, where WinExec finds
# it first.
STOP_COMMAND = "stop.exe --mode fast"
# An archive folder with a blank in it, and a source without one.
BACKUP_FOLDER = "C:\\My Backups\\"
SOURCE = "C:\\ProgramData\\MySQL\\data"
# The backup at 02:00:00, and a shutdown window from 23:00:00 to 01:00:00 that the night does not
# reach.
NIGHT_TIMES = ["02:00:00", "23:00:00", "01:00:00"]
# The archive as the program names it to 7z.exe (and shows it in its field), and the file 7-Zip
# makes of that name.
ARCHIVE = BACKUP_FOLDER + STAMP
ARCHIVE_FILE = ARCHIVE + ".zip"


def write_night(scene, times=NIGHT_TIMES, command=STOP_COMMAND):
    """The Windows night's settings file in the scene's working folder, with `times` (backup,
    shutdown from, shutdown to), in Windows' line ends, and SOURCE in the scene's prefix, so
    that the check at start finds what the night backs up."""
    scene.write_settings([command, BACKUP_FOLDER, SOURCE, *times], ending="\r\n")
    scene.program.make_prefix()
    os.makedirs(os.path.join(scene.program.prefix, "drive_c", *SOURCE[3:].split("\\")),
                exist_ok=True)
