"""The main window's layout as the code has it, so a test presses a control where the window
puts it and fails clearly where a control is gone or renamed: positions (pixels in the client
area) from the Qt form ui/fmMain.ui, control ids from the Win32 table win32/Layout.h, the caption
from the design both windows take it from, window/MainWindowDesign.h."""
import os
import re
import xml.etree.ElementTree as ElementTree

from world.checks import Failure

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
QT_FORM = os.path.join(SOURCE, "ui", "fmMain.ui")
WIN32_LAYOUT = os.path.join(SOURCE, "win32", "Layout.h")
DESIGN = os.path.join(SOURCE, "window", "MainWindowDesign.h")


def design_caption():
    with open(DESIGN) as header:
        found = re.search(r'\bCaption = "([^"]*)"', header.read())
    if not found:
        raise Failure(f"no Caption in {DESIGN}")
    return found.group(1)


MAIN_CAPTION = design_caption()
TITLE = "Vesperkeep"
# The six fields in the order the settings file has them; the Hide button by its name in both
# layouts.
FIELD_NAMES = ("Edit6", "Edit1", "Edit3", "Edit4", "Edit2", "Edit5")
HIDE_BUTTON_NAME = "SpeedButton1"


def qt_centres():
    """The centre of each named widget of the Qt form, in the window's client area."""
    centres = {}
    for widget in ElementTree.parse(QT_FORM).getroot().iter("widget"):
        rect = widget.find("./property[@name='geometry']/rect")
        if rect is None or widget.get("class") == "QWidget":
            continue
        x, y, width, height = (int(rect.find(part).text) for part in ("x", "y", "width", "height"))
        centres[widget.get("name")] = (x + width // 2, y + height // 2)
    return centres


def qt_centre(name):
    centres = qt_centres()
    if name not in centres:
        raise Failure(f"the form {QT_FORM} has no control {name}")
    return centres[name]


def win32_ids():
    """The control ids of the Win32 window, by name."""
    with open(WIN32_LAYOUT) as header:
        block = re.search(r"namespace ControlId \{(.*?)\}", header.read(), re.S)
    if not block:
        raise Failure(f"no ControlId table in {WIN32_LAYOUT}")
    return {name: int(number) for name, number in re.findall(r"(\w+) = (\d+)", block.group(1))}


def win32_id(name):
    ids = win32_ids()
    if name not in ids:
        raise Failure(f"{WIN32_LAYOUT} has no control {name}")
    return ids[name]
