#!/usr/bin/python3
"""zrkqadmin schedule end to end: the win64 build's zrkqadmin.exe under wine64, in a
wine prefix of its own, against an install folder made here from the build's stage.

Usage: schedule_e2e.py --stage DIR --work DIR --wine-run SCRIPT --admin ZRKQADMIN.EXE

wine's task service keeps each task as XML in the prefix
(drive_c/windows/system32/tasks/NAME): the test reads that file back after each step.
The wine this runs on (8.0) implements little of the task service: of the triggers it
makes only daily and registration ones, it stores no trigger, no action and no principal
(its writer leaves them out), and its principal setters and the daily trigger's random
delay are stubs. So the registration is tried with --daily; the parts wine does store
(registration, record, settings) are checked exactly, the parts it drops are checked
when present, and `schedule --show` must name each part that came back different.
"""

import argparse
import os
import re
import shutil
import stat
import subprocess
import sys
import xml.etree.ElementTree as ET

NS = {"t": "http://schemas.microsoft.com/windows/2004/02/mit/task"}
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)
    return condition


def windows(path):
    return "Z:" + path.replace("/", "\\")


class Admin:
    def __init__(self, args):
        self.args = args
        self.prefix = os.path.join(args.work, "wineprefix")
        self.tasks = os.path.join(self.prefix, "drive_c", "windows", "system32", "tasks")

    def __call__(self, *cmd):
        r = subprocess.run([self.args.wine_run, self.prefix, self.args.admin, *cmd], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=300)
        out, err = r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")
        print(f"$ zrkqadmin {' '.join(cmd)}\n-> {r.returncode}\n{out}{err}", flush=True)
        return r.returncode, out, err

    def task_file(self, line):
        return os.path.join(self.tasks, f"ZRKQConfirmConnect {line}")

    def task_names(self):
        return sorted(os.listdir(self.tasks)) if os.path.isdir(self.tasks) else []

    def task_xml(self, line):
        with open(self.task_file(line), "rb") as f:
            data = f.read()
        text = data.decode("utf-16") if data[:2] in (b"\xff\xfe", b"\xfe\xff") else data.decode("utf-8-sig")
        return ET.fromstring(re.sub(r"^\s*<!--.*?-->\s*", "", text, flags=re.S))


def make_install(stage, folder):
    shutil.copytree(stage, folder)
    for root, dirs, files in os.walk(folder):
        for n in dirs + files:
            p = os.path.join(root, n)
            os.chmod(p, os.stat(p).st_mode & ~(stat.S_IWGRP | stat.S_IWOTH))
    os.chmod(folder, 0o755)


def text_of(root, path):
    e = root.find(path, NS)
    return None if e is None else (e.text or "")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--stage", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--wine-run", required=True)
    p.add_argument("--admin", required=True)
    args = p.parse_args()
    if os.path.exists(args.work):
        shutil.rmtree(args.work)
    os.makedirs(args.work)
    admin = Admin(args)
    install = os.path.join(args.work, "Install Folder")
    make_install(args.stage, install)
    folder = windows(install)

    # Registered with the folder as an installer passes it ("[INSTALLDIR]."): the task
    # names the folder itself.
    rc, out, err = admin("schedule", "--install", folder + "\\.", "--line", "zora", "--daily", "03:07")
    check(rc == 0, f"schedule --install exits with {rc}")
    check('registered the task "ZRKQConfirmConnect zora"' in out, "the registration is reported")
    check(admin.task_names() == ["ZRKQConfirmConnect zora"], f"one task in the prefix: {admin.task_names()}")
    xml = admin.task_xml("zora")
    check(text_of(xml, "t:RegistrationInfo/t:Author") == "zrkqadmin", "the author")
    record = text_of(xml, "t:RegistrationInfo/t:Documentation")
    expected = "zrkqadmin schedule 1\nline=zora\ntriggers=daily\ndaily=03:07\ndelay=[1-5]\ninstall=" + re.escape(folder)
    check(re.fullmatch(expected, record or "") is not None, f"the record of the request: {record!r}")
    check(text_of(xml, "t:Settings/t:MultipleInstancesPolicy") == "IgnoreNew", "never twice at once")
    check(text_of(xml, "t:Settings/t:Enabled") == "true", "enabled")
    check(text_of(xml, "t:Settings/t:DisallowStartIfOnBatteries") == "false", "starts on batteries")
    command = f'"{folder}\\ZRKQConfirmConnect.exe"'
    stored = []
    if xml.find("t:Actions/t:Exec/t:Command", NS) is not None:
        stored.append("action")
        check(text_of(xml, "t:Actions/t:Exec/t:Command") == command, "the program, quoted")
        check(text_of(xml, "t:Actions/t:Exec/t:Arguments") == "/line:zora /quiet /ifneeded", "the arguments")
    if xml.find("t:Principals/t:Principal/t:UserId", NS) is not None:
        stored.append("principal")
        check(text_of(xml, "t:Principals/t:Principal/t:UserId") in ("S-1-5-18", "SYSTEM"), "SYSTEM")
        check(text_of(xml, "t:Principals/t:Principal/t:RunLevel") == "HighestAvailable", "highest privileges")
    if xml.find("t:Triggers/t:CalendarTrigger", NS) is not None:
        stored.append("triggers")
        check("T03:07:00" in (text_of(xml, "t:Triggers/t:CalendarTrigger/t:StartBoundary") or ""), "at 03:07")
    print("parts of the task that this wine stores beyond registration and settings:", stored or "none", flush=True)

    # What wine dropped comes back as a change; the rest as made.
    rc, out, _ = admin("schedule", "--show")
    check(rc == 0, "show exits with 0")
    check('task "ZRKQConfirmConnect qv": none' in out, "show: no task of the other line")
    check("ignore a new start" not in out, "show: the instances policy as made")
    for part, line in (("action", "the program: ''"), ("triggers", "the triggers: none"),
                       ("principal", "highest privileges: no")):
        if part not in stored:
            check(line in out, f"show names the {part} that the service dropped ({line})")

    # A change by hand: a setting (one that wine reads back), then the record.
    path = admin.task_file("zora")
    with open(path, "rb") as f:
        original = f.read()
    edited = original.replace(b"<Enabled>true</Enabled>", b"<Enabled>false</Enabled>")
    check(edited != original, "the task file holds the setting")
    with open(path, "wb") as f:
        f.write(edited)
    rc, out, _ = admin("schedule", "--show", "--line", "zora")
    check(rc == 0 and "CHANGED since zrkqadmin made it" in out, "show reports a changed task")
    check("enabled: no (made as yes)" in out and "DISABLED" in out, "show names the changed setting")
    check("ZRKQConfirmConnect qv" not in out, "show --line shows that line only")
    with open(path, "wb") as f:
        f.write(original.replace("line=zora".encode("utf-16-le"), "line=evil".encode("utf-16-le")).replace(
            b"line=zora", b"line=evil"))
    rc, out, _ = admin("schedule", "--show", "--line", "zora")
    check("its record is not one that zrkqadmin wrote" in out, "show reports a record changed by hand")

    # Registered again: replaced, and said so; the policy is IgnoreNew again.
    rc, out, _ = admin("schedule", "--install", folder, "--line", "zora", "--daily", "03:07")
    check(rc == 0 and 'replaced the existing task "ZRKQConfirmConnect zora"' in out, "a second install replaces")
    check(text_of(admin.task_xml("zora"), "t:Settings/t:Enabled") == "true", "the replaced task is as made")

    # Bad input: a clear error, exit 1, and no task of the line.
    no_helper = os.path.join(args.work, "no helper")
    make_install(args.stage, no_helper)
    shutil.rmtree(os.path.join(no_helper, "ZRCON64"))
    open_folder = os.path.join(args.work, "open")
    make_install(args.stage, open_folder)
    os.chmod(open_folder, 0o777)
    cases = [
        (["--install", folder, "--line", "kq", "--daily", "03:00"], "unknown product line 'kq'"),
        (["--install", windows(no_helper), "--line", "qv", "--daily", "03:00"], "ZRCON64\\ZRCON64.exe is missing"),
        (["--install", windows(os.path.join(args.work, "nothing")), "--line", "qv", "--daily", "03:00"],
         "ZRKQConfirmConnect.exe is missing"),
        (["--install", windows(open_folder), "--line", "qv", "--daily", "03:00"],
         "is not an install folder that a task of SYSTEM may start from"),
        (["--install", "Install Folder", "--line", "qv", "--daily", "03:00"], "give its full path"),
        # wine's task service makes no logon trigger: the error names it, nothing is left.
        (["--install", folder, "--line", "qv", "--at-logon"], "making the logon trigger"),
    ]
    for extra, expected in cases:
        rc, out, err = admin("schedule", *extra)
        check(rc == 1, f"{extra}: exit {rc}")
        check(expected in err, f"{extra}: the error says {expected!r}")
        check(not os.path.exists(admin.task_file("qv")), f"{extra}: no task of qv")

    # Removal: the line's task, then nothing to remove (no error: an uninstall may run it).
    rc, out, _ = admin("schedule", "--remove", "--line", "zora")
    check(rc == 0 and 'removed the task "ZRKQConfirmConnect zora"' in out, "remove removes")
    check(admin.task_names() == [], f"no task left: {admin.task_names()}")
    rc, out, _ = admin("schedule", "--remove")
    check(rc == 0 and 'no task "ZRKQConfirmConnect zora"' in out and 'no task "ZRKQConfirmConnect qv"' in out,
          "remove without a task")
    rc, out, _ = admin("schedule", "--show")
    check(rc == 0 and out.count(": none") == 2, "show without tasks")

    wineserver = shutil.which("wineserver") or "/usr/lib/wine/wineserver"
    subprocess.run([wineserver, "-k"], env=dict(os.environ, WINEPREFIX=admin.prefix), check=False)
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        return 1
    print("schedule end to end: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
