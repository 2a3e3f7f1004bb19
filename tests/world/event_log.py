"""The Windows event log as a program under Wine writes it: the records read back from the
program's debug output, and how a record read back is compared with the one expected."""
import os
import re

# Wine's event log keeps nothing, but with its eventlog channel on it writes each reported string
# to the reporting program's debug output: information as a trace, warnings as warnings and
# errors as errors.
WINE_DEBUG = "-all,err+module,+eventlog"
# It writes some 300 characters of a string at most, and then marks the cut with "...". Wine 10
# writes a string with line breaks as one such line for each of its lines, the thread's id first.
_RECORD = re.compile(r'^([0-9a-f]+):(trace|warn|err):eventlog:ReportEventW L"(.*)"(\.\.\.)?$')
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


def event_log_records(log):
    """(kind, text) of each record a program reported to the event log, in the order reported,
    read from its debug output in the file `log`: kind is "information", "warning" or
    "error"; a text that Wine cut short ends in CUT."""
    if not os.path.exists(log):
        return []
    found = []
    continued = None  # (thread, kind) of a record whose text ended in a line break
    with open(log, errors="replace", newline="\n") as lines:
        for line in lines:
            match = _RECORD.match(line.rstrip("\n"))
            if not match:
                continue
            thread, kind = match.group(1), RECORD_KINDS[match.group(2)]
            text = _unescape(match.group(3)) + (CUT if match.group(4) else "")
            if continued == (thread, kind):
                found[-1] = (kind, found[-1][1] + text)
            else:
                found.append((kind, text))
            continued = (thread, kind) if text.endswith("\n") else None
    return [record for record in found if not record[1].startswith(FILTERED_RIGHTS)]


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
