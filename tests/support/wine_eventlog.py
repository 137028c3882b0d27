#!/usr/bin/python3
"""The Event Log entries that programs under wine wrote, read from what they wrote on
their standard error with WINEDEBUG=+eventlog (wine keeps no Event Log): each
ReportEventW call says "stub" on the fixme channel with the type and the event ID, then
each line of each string comes on the eventlog channel, at the level of the type (err,
warn or trace). The same reading as the e2e_event_log test's (ReportedEvents).

As a program: wine_eventlog.py FILE prints each event of FILE, one a line
("ID<TAB>TYPE<TAB>LEVEL<TAB>STRING1<TAB>STRING2..."; the strings' CR, LF, TAB and
backslash as \\r \\n \\t \\\\), TYPE in words (information, warning, error, ...).
"""

import re
import sys

TYPES = {0: "success", 1: "error", 2: "warning", 4: "information", 8: "audit success", 16: "audit failure"}
EVENTLOG_ERROR_TYPE, EVENTLOG_WARNING_TYPE, EVENTLOG_INFORMATION_TYPE = 1, 2, 4

_STUB = re.compile(r":fixme:advapi:ReportEventW \(([^)]*)")
_STRING = ':eventlog:ReportEventW L"'


class Event:
    def __init__(self, type_, id_):
        self.type = type_
        self.id = id_
        self.level = ""  # of the string lines
        self.texts = []  # the strings, whole
        self.cut = False  # wine cut a long line ("...")

    @property
    def type_name(self):
        return TYPES.get(self.type, f"type {self.type}")

    def __repr__(self):
        return f"Event(id={self.id}, type={self.type_name}, level={self.level!r}, texts={self.texts!r})"


def debug_text(quoted):
    """The text of a wine debug string L"... (its \\XXXX, \\r, \\n, \\t, \\\\ and \\"
    escapes), and whether wine cut it ("...")."""
    out = []
    i = 0
    while i < len(quoted) and quoted[i] != '"':
        c = quoted[i]
        if c != "\\":
            out.append(c)
        else:
            i += 1
            e = quoted[i]
            if e in "0123456789abcdefABCDEF":
                out.append(chr(int(quoted[i:i + 4], 16)))
                i += 3
            else:
                out.append({"n": "\n", "r": "\r", "t": "\t"}.get(e, e))
        i += 1
    return "".join(out), quoted.startswith('"...', i)


def read_events(debug):
    """The events in a captured standard error (str), in order."""
    events = []
    continues = False  # the last line ended a string's line, not the string
    for line in debug.splitlines():
        m = _STUB.search(line)
        if m:
            fields = m.group(1).split(",")
            events.append(Event(int(fields[1], 16), int(fields[3], 16)))
            continues = False
            continue
        at = line.find(_STRING)
        if at < 0 or not events:
            continue
        e = events[-1]
        e.level = line[line.find(":") + 1:at]
        text, cut = debug_text(line[at + len(_STRING):])
        e.cut = e.cut or cut
        if continues:
            e.texts[-1] += text
        else:
            e.texts.append(text)
        continues = text.endswith("\n")
    return events


def escaped(text):
    return text.replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n").replace("\t", "\\t")


def main():
    if len(sys.argv) != 2:
        print("usage: wine_eventlog.py FILE", file=sys.stderr)
        return 2
    with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
        for e in read_events(f.read()):
            print("\t".join([str(e.id), e.type_name, e.level] + [escaped(t) for t in e.texts]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
