"""The Windows event log as a program under Wine writes it: the records read back from the
program's debug output, and how a record read back is compared with the one expected."""
import os
import re

# Wine's event log keeps nothing, but with its eventlog channel on it writes each reported string
# to the reporting program's debug output: information as a trace, warnings as warnings and
# errors as errors. Its advapi channel's note that ReportEventW is a stub comes first, with the
# report's arguments: where a record begins, its event id, whether it names a user and how many
# strings it has.
WINE_DEBUG = "-all,err+module,+eventlog,fixme+advapi"
# It writes some 300 characters of a string at most, and then marks the cut with "...". Wine 10
# writes a string with line breaks as one such line for each of its lines, the thread's id first.
_RECORD = re.compile(r'^([0-9a-f]+):(trace|warn|err):eventlog:ReportEventW L"(.*)"(\.\.\.)?$')
# (handle, type, category, event id, user SID, number of strings, ...), each in hexadecimal.
_HEADER = re.compile(r'^([0-9a-f]+):fixme:advapi:ReportEventW \((\w+),0x([0-9a-f]+),0x[0-9a-f]+,'
                     r'0x([0-9a-f]+),(\w+),0x([0-9a-f]+),')
# Wine 10 runs a program with an administrator's filtered token, as User Account Control does,
# and the program says so in a record of its own at every start; Wine 8 gives it a full token.
# The scenarios compare the night's records with that one left out.
FILTERED_RIGHTS = "Vesperkeep runs with an administrator's filtered rights"
CUT = "\u2026"
RECORD_KINDS = {"trace": "information", "warn": "warning", "err": "error"}
# How Wine's debug output writes a character of a wide string that is not plain ASCII.
_ESCAPE = re.compile(r'\\(n|r|t|"|\\|[0-9a-f]{4})')
_ESCAPED = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\"}


def _unescape(text):
    return _ESCAPE.sub(lambda m: _ESCAPED.get(m.group(1)) or chr(int(m.group(1), 16)), text)


class Report:
    """One report to the event log: its kind, event id, whether it names a user, how many
    strings it was given, and the strings Wine wrote (Wine 10 writes no line for an empty one,
    so only the first, the record's whole text, is surely in its place). A cut line hides
    whether it ended in a line break: under Wine 10 the lines after it may be the rest of the
    same string, and are read as the next one."""

    def __init__(self, kind, event_id=None, has_user=None, count=None):
        self.kind, self.event_id, self.has_user, self.count = kind, event_id, has_user, count
        self.strings = []
        self.open = False  # the last string's last line ended in a line break

    @property
    def text(self):
        return self.strings[0] if self.strings else ""

    def __repr__(self):
        return (f"Report({self.kind}, id {self.event_id}, user {self.has_user}, "
                f"{self.count} strings, {self.strings})")


def event_log_reports(log):
    """Each report a program made to the event log, in the order reported, read from its debug
    output in the file `log`. A string that Wine cut short ends in CUT."""
    if not os.path.exists(log):
        return []
    found = []
    current = {}  # thread: its report being read
    with open(log, errors="replace", newline="\n") as lines:
        for line in lines:
            line = line.rstrip("\n")
            header = _HEADER.match(line)
            if header:
                kind = {1: "error", 2: "warning"}.get(int(header.group(3), 16), "information")
                report = Report(kind, int(header.group(4), 16), int(header.group(5), 16) != 0,
                                int(header.group(6), 16))
                current[header.group(1)] = report
                found.append(report)
                continue
            match = _RECORD.match(line)
            if not match:
                continue
            thread, kind = match.group(1), RECORD_KINDS[match.group(2)]
            text = _unescape(match.group(3)) + (CUT if match.group(4) else "")
            report = current.get(thread)
            if report is None or report.kind != kind:
                # A report whose note was not written: one string a report, as before.
                report = current[thread] = Report(kind)
                found.append(report)
            elif not report.open and report.count is None:
                report = current[thread] = Report(kind)
                found.append(report)
            if report.open:
                report.strings[-1] += text
            else:
                report.strings.append(text)
            report.open = text.endswith("\n")
    return [report for report in found
            if report.strings and not report.text.startswith(FILTERED_RIGHTS)]


def event_log_records(log):
    """(kind, text) of each record a program reported to the event log, in the order reported,
    read from its debug output in the file `log`: kind is "information", "warning" or
    "error"; a text that Wine cut short ends in CUT."""
    return [(report.kind, report.text) for report in event_log_reports(log)]


def record_matches(found, expected):
    """Whether a record read back is the (kind, text) expected; one that Wine cut short matches
    the text it begins."""
    (kind, text), (expected_kind, expected_text) = found, expected
    if kind != expected_kind:
        return False
    if text.endswith(CUT):
        return expected_text.startswith(text[:-len(CUT)])
    return text == expected_text


def records_match(found, expected):
    return len(found) == len(expected) and all(map(record_matches, found, expected))
