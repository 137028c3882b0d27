#!/usr/bin/env python3
"""Tests of the MSI (CTest entries of the win32 build, see installer/CMakeLists.txt).

  msi_test.py tables  --stage DIR --admin ZRKQADMIN --work DIR
  msi_test.py install --stage DIR --admin ZRKQADMIN --work DIR --wine-run SCRIPT
  msi_test.py installed-run --stage DIR --admin ZRKQADMIN --work DIR --wine-run SCRIPT --e2e EXE

tables: builds MSIs from the win32 install layout with make_msi.py and reads their tables
back with msiinfo (files, components, folders, shortcut, upgrade, version, the settings'
component attributes, the Japanese names and code page, the programs' file versions, the
uninstall entry's values, the scheduled self-repair's custom actions); damaged settings
files stop the build naming the file, with no MSI; two builds from the same inputs are
the same file.

install: in a fresh wine prefix, a silent install of an MSI of a lower version, a silent
upgrade to this version (a changed Setting.ini and the logs are kept, the programs and
phonebooks replaced), then a silent uninstall (programs, phonebooks, shortcut and the
Apps & features entry gone; logs and the site's settings kept).

installed-run: a silent install into a fresh wine prefix, then the end-to-end success
scenario run from the installed folder with the i686 tool
(SelectSystemE2E.SuccessfulRunFromTheInstalledFolder of the e2e test binary).

Both exit 77 when this machine cannot run 32-bit code (CTest: skipped).
"""

import argparse
import filecmp
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_MSI = os.path.join(HERE, "make_msi.py")
UPGRADE_CODE = "{6B1F3E2A-5C4D-4E8F-9A0B-1C2D3E4F5A6B}"
INSTALL_DIR = r"C:\Program Files (x86)\ZRKQConfirmConnect"
PRODUCT_NAME_JA = "接続設定復旧ツール"
SKIPPED = 77

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAILED: " + message, flush=True)
    return condition


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors="replace", **kw)


def make_msi(args, out, *extra):
    return run([sys.executable, MAKE_MSI, "--stage", args.stage, "--admin", args.admin, "--out", out, *extra])


def build_or_die(args, out, *extra):
    r = make_msi(args, out, *extra)
    if r.returncode != 0 or not os.path.isfile(out):
        sys.exit(f"make_msi.py failed: {r.stderr}")
    return out


def table(msi, name):
    """The rows of an MSI table as dicts (msiinfo export: names, types, keys, rows)."""
    r = run(["msiinfo", "export", msi, name])
    if r.returncode != 0:
        sys.exit(f"msiinfo export {name}: {r.stderr}")
    lines = r.stdout.replace("\r\n", "\n").split("\n")
    columns = lines[0].split("\t")
    return [dict(zip(columns, l.split("\t"))) for l in lines[3:] if l]


def stage_files(stage):
    out = []
    for root, _, names in os.walk(stage):
        for n in names:
            out.append(os.path.relpath(os.path.join(root, n), stage).replace(os.sep, "/"))
    return sorted(out)


def settings_files(args, work, tag="AO0001"):
    ini = os.path.join(work, f"Setting-{tag}.ini")
    xml = os.path.join(work, f"Settings_Client-{tag}.xml")
    # Every key the tool reads, as diagnose wants them (the entry names are the route
    # repair's interfaces).
    for cmd in ([args.admin, "settings-ini", "--out", ini, f"Info.AoCode={tag}", "Info.ConnectionTimeOut=30",
                 "ZORA.CpnyCode=C01", "ZORA.VpnName=ZRCLVPN", "ZORA.CDProductSys=ZR3", "ZORA.IsCnsAccounting=1",
                 "ZORA.CDProductCN=CN", "ZORA.CDProductAC=AC", "KQ.CpnyCode=C02", "KQ.VpnName=KQCLVPN",
                 "KQ.CDProductSys=KQ3", "KQ.CDProductKQ=KQ"],
                [args.admin, "settings-ini", "--check", ini],
                [args.admin, "client-settings", "--url", "http://127.0.0.1:1/Service/", "--out", xml]):
        r = run(cmd)
        if r.returncode != 0:
            sys.exit(f"{' '.join(cmd)}: {r.stderr}")
    return ini, xml


def admin_version(args):
    return re.search(r"\d+\.\d+\.\d+", run([args.admin, "--version"]).stdout).group(0)


# ------------------------------------------------------------------------------ tables

def tables(args):
    work = args.work
    ini, xml = settings_files(args, work)
    contact = ["--contact", "情報システム部 (内線 1234)", "--help-link", "https://support.example.invalid/zrkq",
               "--about-url", "https://www.example.invalid/"]
    r = make_msi(args, os.path.join(work, "a.msi"), "--settings", ini, "--client-settings", xml, *contact)
    if r.returncode != 0:
        sys.exit(f"make_msi.py failed: {r.stderr}")
    msi = os.path.join(work, "a.msi")
    # The test's settings name a plain http:// address: built, with a warning; an https://
    # address builds without one.
    check("warning:" in r.stderr and "http://127.0.0.1:1/Service/ is plain http://" in r.stderr,
          f"no warning about the http:// address: {r.stderr!r}")
    secure_xml = os.path.join(work, "Settings_Client-https.xml")
    run([args.admin, "client-settings", "--url", "https://127.0.0.1:1/Service/", "--out", secure_xml])
    r = make_msi(args, os.path.join(work, "https.msi"), "--client-settings", secure_xml)
    check(r.returncode == 0 and "warning:" not in r.stderr, f"https:// address: {r.returncode} {r.stderr!r}")
    version = admin_version(args)

    props = {r["Property"]: r["Value"] for r in table(msi, "Property")}
    check(props.get("ProductVersion") == version, f"ProductVersion {props.get('ProductVersion')} != {version}")
    check(props.get("UpgradeCode") == UPGRADE_CODE, f"UpgradeCode {props.get('UpgradeCode')}")
    check(props.get("ALLUSERS") == "1", "a per-machine install (ALLUSERS=1)")
    check(props.get("ProductName") == PRODUCT_NAME_JA, f"ProductName {props.get('ProductName')!r}")
    check(props.get("ProductLanguage") == "1041", "ProductLanguage")
    forced = run(["msiinfo", "export", msi, "_ForceCodepage"]).stdout.split()
    check(forced[:1] == ["932"], f"the package's code page: {forced}")
    check(subprocess.run(["msiinfo", "export", msi, "Property"], stdout=subprocess.PIPE).stdout.count(
        PRODUCT_NAME_JA.encode("utf-8")) == 1, "the name reads back")
    with open(msi, "rb") as f:
        check(PRODUCT_NAME_JA.encode("cp932") in f.read(), "the name is stored in code page 932")

    # The uninstall entry: the contact values given, the tool's icon, the install folder.
    check(props.get("ARPCONTACT") == "情報システム部 (内線 1234)", f"ARPCONTACT {props.get('ARPCONTACT')!r}")
    check(props.get("ARPHELPLINK") == "https://support.example.invalid/zrkq", "ARPHELPLINK")
    check(props.get("ARPURLINFOABOUT") == "https://www.example.invalid/", "ARPURLINFOABOUT")
    check(props.get("ARPPRODUCTICON") in {r["Name"] for r in table(msi, "Icon")}, "ARPPRODUCTICON is an icon")
    custom = {r["Action"]: r for r in table(msi, "CustomAction")}
    sequence = {r["Action"]: r for r in table(msi, "InstallExecuteSequence")}
    seq = {a: int(r["Sequence"]) for a, r in sequence.items()}
    location = custom.get("SetARPINSTALLLOCATION", {})
    check((location.get("Type"), location.get("Source"), location.get("Target")) ==
          ("51", "ARPINSTALLLOCATION", "[INSTALLDIR]"), f"InstallLocation: {location}")
    check(seq.get("CostFinalize", 0) < seq.get("SetARPINSTALLLOCATION", 0) < seq.get("InstallValidate", 0),
          "InstallLocation is set once the folder is known")

    # The scheduled self-repair: deferred (1024), as SYSTEM (2048), the installed zrkqadmin
    # with only the two lines' values (a launch condition refuses any other).
    schedule = custom.get("ScheduleSelfRepair", {})
    check((schedule.get("Type"), schedule.get("Source"), schedule.get("Target")) ==
          ("3106", "INSTALLDIR", '"[INSTALLDIR]zrkqadmin.exe" schedule --install "[INSTALLDIR]." --line [SCHEDULE] '
           "--at-startup --at-logon --on-network-change"), f"the schedule action: {schedule}")
    check(sequence.get("ScheduleSelfRepair", {}).get("Condition") ==
          '(SCHEDULE="zora" OR SCHEDULE="qv") AND NOT REMOVE~="ALL"', "the schedule action's condition")
    check(seq.get("InstallFiles", 0) < seq.get("ScheduleSelfRepair", 0) < seq.get("InstallFinalize", 0),
          "the task is registered after the files are in place")
    unschedule = custom.get("UnscheduleSelfRepair", {})
    check((unschedule.get("Type"), unschedule.get("Source"), unschedule.get("Target")) ==
          ("3170", "INSTALLDIR", '"[INSTALLDIR]zrkqadmin.exe" schedule --remove'), f"the removal: {unschedule}")
    check(sequence.get("UnscheduleSelfRepair", {}).get("Condition") == 'REMOVE~="ALL" AND NOT UPGRADINGPRODUCTCODE',
          "the removal's condition: an uninstall, not an upgrade")
    check(seq.get("InstallInitialize", 0) < seq.get("UnscheduleSelfRepair", 0) < seq.get("RemoveFiles", 0),
          "the tasks go while zrkqadmin.exe is still there")
    check(any(r["Condition"] == 'NOT SCHEDULE OR SCHEDULE="zora" OR SCHEDULE="qv"'
              for r in table(msi, "LaunchCondition")), "another SCHEDULE value is refused")

    # Folders: INSTALLDIR under ProgramFilesFolder, and each folder of the layout below it.
    dirs = {r["Directory"]: r for r in table(msi, "Directory")}
    check(dirs.get("INSTALLDIR", {}).get("Directory_Parent") == "ProgramFilesFolder", "INSTALLDIR in Program Files")
    check(dirs.get("INSTALLDIR", {}).get("DefaultDir") == "ZRKQConfirmConnect", "the install folder's name")

    def path_of(d):
        parts = []
        while d != "INSTALLDIR":
            parts.append(dirs[d]["DefaultDir"].split("|")[-1])
            d = dirs[d]["Directory_Parent"]
        return "/".join(reversed(parts))

    # Files: exactly the layout's files plus the two settings files, each in its folder,
    # one component each, with its size.
    comps = {r["Component"]: r for r in table(msi, "Component")}
    installed = {}
    for f in table(msi, "File"):
        folder = path_of(comps[f["Component_"]]["Directory_"])
        name = f["FileName"].split("|")[-1]
        installed[f"{folder}/{name}" if folder else name] = f
    expected = stage_files(args.stage) + ["Setting.ini", "Settings_Client.xml"]
    check(sorted(installed) == sorted(expected), f"files {sorted(installed)} != {sorted(expected)}")
    for rel, f in installed.items():
        source = os.path.join(args.stage, rel) if rel not in ("Setting.ini", "Settings_Client.xml") else \
            (ini if rel == "Setting.ini" else xml)
        check(int(f["FileSize"]) == os.path.getsize(source), f"size of {rel}")
        check(comps[f["Component_"]]["KeyPath"] == f["File"], f"{rel} is its component's key path")
    for name in ("Setting.ini", "Settings_Client.xml"):
        c = comps[installed[name]["Component_"]]
        check(int(c["Attributes"]) & 144 == 144, f"{name}: NeverOverwrite and Permanent (Attributes {c['Attributes']})")
    for rel in ("ZRKQConfirmConnect.exe", "ZRCON64/ZRCON64.exe", "zrkqadmin.exe"):
        check(int(comps[installed[rel]["Component_"]]["Attributes"]) & 144 == 0, f"{rel} is replaced and removed")
        # The programs' versions (their version resources), as Windows Installer compares them.
        check(installed[rel]["Version"] == version + ".0", f"{rel}: File version {installed[rel]['Version']!r}")
    # zrkqadmin.exe is the i686 build: it runs on every Windows the tool runs on.
    with open(os.path.join(args.stage, "zrkqadmin.exe"), "rb") as f:
        pe = f.read(4096)
    offset = int.from_bytes(pe[60:64], "little")
    check(pe[offset + 4:offset + 6] == b"\x4c\x01", "zrkqadmin.exe in the package is the i686 build")
    for rel, f in installed.items():
        if not rel.endswith(".exe"):
            check(f["Version"] == "", f"{rel}: no version")
    # RouteLog\ is made by the install (an empty folder of the layout).
    created = {path_of(r["Directory_"]) for r in table(msi, "CreateFolder")}
    check("RouteLog" in created, f"RouteLog\\ is created ({created})")
    # The install folder's permissions are the package's own: owner Administrators, a
    # protected DACL (nothing inherited from where it is installed) of full control for
    # Administrators and SYSTEM and read and execute for Users, for all it holds.
    folder_rows = [r for r in table(msi, "CreateFolder") if r["Directory_"] == "INSTALLDIR"]
    check(len(folder_rows) == 1, f"INSTALLDIR is created by a component of its own ({folder_rows})")
    locks = table(msi, "MsiLockPermissionsEx")
    check([(l["LockObject"], l["Table"], l["SDDL"], l["Condition"]) for l in locks] ==
          [("INSTALLDIR", "CreateFolder", "O:BAG:SYD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)", "")],
          f"the install folder's permissions: {locks}")
    if folder_rows:
        check(folder_rows[0]["Component_"] in {r["Component_"] for r in table(msi, "FeatureComponents")},
              "the install folder's component is in the feature")
    # Every component in the one feature.
    featured = {r["Component_"] for r in table(msi, "FeatureComponents")}
    check(featured == set(comps), "every component is in the feature")

    # The Start-menu shortcut to the tool, kept by an HKLM value.
    shortcuts = table(msi, "Shortcut")
    check(len(shortcuts) == 1, "one shortcut")
    if shortcuts:
        s = shortcuts[0]
        check(s["Directory_"] == "ProgramMenuFolder", "the shortcut is in the Start menu")
        check(s["Target"] == "[INSTALLDIR]ZRKQConfirmConnect.exe", f"the shortcut's target {s['Target']}")
        check(s["Name"].split("|")[-1] == PRODUCT_NAME_JA, f"the shortcut's name {s['Name']!r}")
        reg = {r["Registry"]: r for r in table(msi, "Registry")}
        key = comps[s["Component_"]]["KeyPath"]
        check(reg.get(key, {}).get("Root") == "2", "the shortcut's component is kept by an HKLM value")

    # The Event Log source of the tool: its message file is the installed tool, with the
    # three event types; the key is made at install and goes at uninstall ("*").
    source_key = r"SYSTEM\CurrentControlSet\Services\EventLog\Application\ZRKQConfirmConnect"
    source_rows = {r["Name"]: r for r in table(msi, "Registry") if r["Key"] == source_key}
    check({n: (r["Root"], r["Value"]) for n, r in source_rows.items()} ==
          {"EventMessageFile": ("2", "[INSTALLDIR]ZRKQConfirmConnect.exe"), "TypesSupported": ("2", "#7"),
           "*": ("2", "")}, f"the Event Log source's rows: {source_rows}")
    if "EventMessageFile" in source_rows:
        c = comps[source_rows["EventMessageFile"]["Component_"]]
        check(c["KeyPath"] == source_rows["EventMessageFile"]["Registry"] and int(c["Attributes"]) & 16 == 0,
              f"the Event Log source is kept by its message file and removed at uninstall: {c}")

    # A major upgrade of every earlier version; a later one refuses the install.
    upgrades = table(msi, "Upgrade")
    check(any(u["UpgradeCode"] == UPGRADE_CODE and u["VersionMax"] == version and u["ActionProperty"] ==
              "WIX_UPGRADE_DETECTED" for u in upgrades), f"upgrade of earlier versions: {upgrades}")
    check(any(u["UpgradeCode"] == UPGRADE_CODE and u["VersionMin"] == version and u["ActionProperty"] ==
              "WIX_DOWNGRADE_DETECTED" for u in upgrades), "a later version is detected")
    actions = {r["Action"]: int(r["Sequence"]) for r in table(msi, "InstallExecuteSequence")}
    check("RemoveExistingProducts" in actions, "RemoveExistingProducts is scheduled")
    check(any(r["Condition"] == "NOT WIX_DOWNGRADE_DETECTED" for r in table(msi, "LaunchCondition")),
          "the downgrade is refused")

    # Without settings files: the layout only.
    bare = build_or_die(args, os.path.join(work, "bare.msi"))
    names = sorted(f["FileName"].split("|")[-1] for f in table(bare, "File"))
    check("Setting.ini" not in names and "Settings_Client.xml" not in names, "no settings files unless given")

    # Same inputs, same MSI (also when built later); another version, another product code.
    time.sleep(1.1)
    again = build_or_die(args, os.path.join(work, "again.msi"), "--settings", ini, "--client-settings", xml, *contact)
    check(filecmp.cmp(msi, again, shallow=False), "two builds from the same inputs differ")
    lower = build_or_die(args, os.path.join(work, "lower.msi"), "--version", "0.9.0", "--settings", ini)
    codes = [{r["Property"]: r["Value"] for r in table(m, "Property")}["ProductCode"] for m in (msi, lower)]
    check(codes[0] != codes[1], "each version has its own product code")

    # Damaged settings: an error naming the file, no MSI (also none left from before).
    damaged_ini = os.path.join(work, "damaged.ini")
    with open(ini, "rb") as f:
        data = bytearray(f.read())
    i = data.index(b"AoCode=") + len(b"AoCode=") + 4
    data[i] = ord("A") if data[i] != ord("A") else ord("B")
    with open(damaged_ini, "wb") as f:
        f.write(data)
    other_key = os.path.join(work, "otherkey.ini")
    run([args.admin, "settings-ini", "--key", "0123456789abcdef0123", "--force", "--out", other_key,
         "Info.AoCode=AO0001"])
    not_ini = os.path.join(work, "empty.ini")
    open(not_ini, "w").close()
    damaged_xml = os.path.join(work, "damaged.xml")
    with open(xml, "rb") as f:
        data = bytearray(f.read())
    data[len(data) // 2] ^= 0x55
    with open(damaged_xml, "wb") as f:
        f.write(data)
    out = os.path.join(work, "contact.msi")
    r = make_msi(args, out, "--contact", "support \u00e9\u20ac \U0001F600")
    check(r.returncode != 0 and "ARPCONTACT" in r.stderr and "932" in r.stderr and not os.path.exists(out),
          f"a contact outside code page 932: {r.returncode} {r.stderr!r}")
    cases = [("--settings", damaged_ini, "Setting.ini does not decrypt"),
             ("--settings", other_key, "Setting.ini does not decrypt"),
             ("--settings", not_ini, "Setting.ini does not decrypt"),
             ("--client-settings", damaged_xml, "Settings_Client.xml does not read"),
             ("--client-settings", ini, "Settings_Client.xml does not read"),
             ("--settings", os.path.join(work, "missing.ini"), "no such file")]
    out = os.path.join(work, "bad.msi")
    for option, path, text in cases:
        shutil.copyfile(msi, out)  # an MSI of an earlier build of that name goes too
        r = make_msi(args, out, option, path)
        check(r.returncode != 0, f"{option} {path}: the build did not fail")
        check(path in r.stderr and text in r.stderr, f"{option} {path}: message {r.stderr!r}")
        check(not os.path.exists(out), f"{option} {path}: an MSI was left")


# ------------------------------------------------------------------------------ install

class Prefix:
    def __init__(self, args, path):
        self.args, self.path = args, path
        # Every run a display run (ZRKQ_DISPLAY=1), so that all share one prefix with the
        # end-to-end run, which shows windows: wine-run.sh makes PATH-display.
        self.root = path + "-display"
        # A home folder of the test's own: what wine writes outside the prefix (menu
        # entries, icons, associations) shows there, and nothing may.
        self.home = path + "-home"
        shutil.rmtree(self.home, ignore_errors=True)
        os.makedirs(self.home)
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        self.env.update(ZRKQ_DISPLAY="1", HOME=self.home)

    def wine(self, *cmd, env=None, timeout=300):
        started = time.time()
        r = run([self.args.wine_run, self.path, *cmd], env=dict(self.env, **(env or {})), timeout=timeout)
        print(f"  {' '.join(os.path.basename(c) if i == 0 else c for i, c in enumerate(cmd))}: "
              f"exit {r.returncode} ({time.time() - started:.1f} s)", flush=True)
        return r

    def msiexec(self, *cmd):
        log = os.path.join(self.args.work, f"msiexec-{len(os.listdir(self.args.work))}.log")
        r = self.wine("msiexec", *cmd, "/qn", "/l*v", "Z:" + log.replace("/", "\\"))
        check(r.returncode == 0, f"msiexec {' '.join(cmd)}: exit {r.returncode} (log {log})")
        return r

    def unix(self, windows_path):
        drive, rest = windows_path.split(":", 1)
        return os.path.join(self.root, "drive_" + drive.lower(), *[p for p in rest.split("\\") if p])

    def shortcuts(self):
        found = []
        for root, _, names in os.walk(os.path.join(self.root, "drive_c")):
            found += [os.path.join(root, n) for n in names if n == PRODUCT_NAME_JA + ".lnk"]
        return found

    def menu_entries(self):
        """What wine's menu builder wrote into the home folder (menu entries, icons,
        associations); other caches there (fontconfig's) do not count."""
        found = []
        for rel in (".local/share/applications", ".local/share/icons", ".local/share/mime",
                    ".local/share/desktop-directories", ".config/menus"):
            path = os.path.join(self.home, rel)
            if os.path.isdir(path):
                found.append(rel)
            for r, dirs, names in os.walk(path):
                found += [os.path.relpath(os.path.join(r, n), self.home) for n in dirs + names]
        return sorted(found)

    def event_source(self):
        """The values of the tool's Event Log source key (None when there is no key)."""
        values = None
        with open(os.path.join(self.root, "system.reg"), encoding="utf-8", errors="replace") as f:
            inside = False
            for line in f:
                if line.startswith("["):
                    # wine keeps CurrentControlSet as a link to ControlSet001.
                    inside = re.match(r"\[system\\\\(currentcontrolset|controlset001)\\\\services\\\\eventlog"
                                      r"\\\\application\\\\zrkqconfirmconnect\]", line.lower()) is not None
                    if inside:
                        values = {}
                elif inside and line.startswith('"') and "=" in line:
                    name, value = line.split("=", 1)
                    values[name.strip('"')] = value.strip()
        return values

    def uninstall_entries(self):
        """The product codes under the Uninstall key (Apps & features), with DisplayVersion."""
        entries = {}
        with open(os.path.join(self.root, "system.reg"), encoding="utf-8", errors="replace") as f:
            key = None
            for line in f:
                m = re.match(r"\[Software\\\\(?:Wow6432Node\\\\)?Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall"
                             r"\\\\(\{[0-9A-F-]+\})\]", line)
                if line.startswith("["):
                    key = m.group(1) if m else None
                elif key and line.startswith('"DisplayVersion"='):
                    entries[key] = line.split("=", 1)[1].strip().strip('"')
        return entries


    def uninstall_values(self):
        """The values of the Uninstall keys (Apps & features), as system.reg holds them."""
        values, inside = {}, False
        with open(os.path.join(self.root, "system.reg"), encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith("["):
                    inside = re.match(r"\[Software\\\\(?:Wow6432Node\\\\)?Microsoft\\\\Windows\\\\CurrentVersion"
                                      r"\\\\Uninstall\\\\\{[0-9A-F-]+\}\]", line) is not None
                elif inside and line.startswith('"') and "=" in line:
                    name, value = line.split("=", 1)
                    values[name.strip('"')] = value.strip().strip('"').replace("\\\\", "\\")
        return values


def same(a, b):
    return os.path.isfile(a) and filecmp.cmp(a, b, shallow=False)


def install(args):
    r = run([args.wine_run, "--check-32bit"])
    if r.returncode == SKIPPED:
        print("SKIPPED: " + r.stdout.strip())
        return SKIPPED
    work = args.work
    ini, xml = settings_files(args, work)
    lower = build_or_die(args, os.path.join(work, "ZRKQConfirmConnect-0.9.0.msi"), "--version", "0.9.0",
                         "--settings", ini, "--client-settings", xml)
    current = build_or_die(args, os.path.join(work, "ZRKQConfirmConnect.msi"), "--settings", ini,
                           "--client-settings", xml, "--contact", "IT Service Desk",
                           "--help-link", "https://support.example.invalid/")
    version = admin_version(args)
    prefix = Prefix(args, os.path.join(work, "prefix"))
    folder = prefix.unix(INSTALL_DIR)
    programs = ["ZRKQConfirmConnect.exe", "ZRCON64/ZRCON64.exe", "zrkqadmin.exe", "CON7/ZRCON7", "CON7/KQCON7", "CONV/ZRCONV",
                "CONV/KQCONV"]

    # A SCHEDULE value that is no product line stops the install (a launch condition).
    r = prefix.wine("msiexec", "/i", "Z:" + lower.replace("/", "\\"), "SCHEDULE=all", "/qn")
    check(r.returncode == 1603 and not os.path.exists(os.path.join(folder, "ZRKQConfirmConnect.exe")),
          f"SCHEDULE=all: exit {r.returncode}, nothing installed")

    print("install of 0.9.0", flush=True)
    prefix.msiexec("/i", "Z:" + lower.replace("/", "\\"))
    for rel in programs:
        check(same(os.path.join(folder, rel), os.path.join(args.stage, rel)), f"0.9.0 installed {rel}")
    check(same(os.path.join(folder, "Setting.ini"), ini), "0.9.0 installed Setting.ini")
    check(os.path.isdir(os.path.join(folder, "RouteLog")), "RouteLog\\ made")
    check(len(prefix.shortcuts()) == 1, f"one shortcut: {prefix.shortcuts()}")
    # The shortcut stays in the prefix: no menu entry of it in the home folder.
    check(prefix.menu_entries() == [], f"wine's menu builder wrote into the home folder: {prefix.menu_entries()}")
    for lnk in prefix.shortcuts():
        print("  the shortcut: " + os.path.relpath(lnk, prefix.root))
    check(list(prefix.uninstall_entries().values()) == ["0.9.0"], f"Apps & features: {prefix.uninstall_entries()}")

    # The site changes its settings; the tool has written logs; the programs of the
    # earlier version differ from this build's (made so here: the same build is in both).
    changed, _ = settings_files(args, work, "AO0002")
    shutil.copyfile(changed, os.path.join(folder, "Setting.ini"))
    logs = {"ErrorLog/ZRKQConnect.log": b"an error record\r\n", "RouteLog/20260101.log": b"a route record\r\n"}
    for rel, data in logs.items():
        os.makedirs(os.path.dirname(os.path.join(folder, rel)), exist_ok=True)
        with open(os.path.join(folder, rel), "wb") as f:
            f.write(data)
    for rel in ("ZRKQConfirmConnect.exe", "CON7/ZRCON7"):
        with open(os.path.join(folder, rel), "ab") as f:
            f.write(b"earlier")

    print(f"upgrade to {version}", flush=True)
    prefix.msiexec("/i", "Z:" + current.replace("/", "\\"))
    for rel in programs:
        check(same(os.path.join(folder, rel), os.path.join(args.stage, rel)), f"the upgrade replaced {rel}")
    check(same(os.path.join(folder, "Setting.ini"), changed), "the upgrade kept the changed Setting.ini")
    check(same(os.path.join(folder, "Settings_Client.xml"), xml), "Settings_Client.xml")
    for rel, data in logs.items():
        path = os.path.join(folder, rel)
        check(os.path.isfile(path) and open(path, "rb").read() == data, f"the upgrade kept {rel}")
    check(len(prefix.shortcuts()) == 1, f"one shortcut after the upgrade: {prefix.shortcuts()}")
    check(list(prefix.uninstall_entries().values()) == [version],
          f"Apps & features after the upgrade: {prefix.uninstall_entries()}")
    source = prefix.event_source() or {}
    check(source.get("EventMessageFile", "").replace("\\\\", "\\").strip('"').lower() ==
          (INSTALL_DIR + "\\ZRKQConfirmConnect.exe").lower() and source.get("TypesSupported") == "dword:00000007",
          f"the Event Log source after the upgrade: {source}")

    route_logs = os.listdir(os.path.join(folder, "RouteLog"))
    values = prefix.uninstall_values()
    check(values.get("InstallLocation", "").rstrip("\\") == INSTALL_DIR, f"InstallLocation: {values}")
    check("DisplayIcon" in values, "the uninstall entry has an icon")
    check(values.get("Contact") == "IT Service Desk" and values.get("HelpLink") == "https://support.example.invalid/",
          "the uninstall entry's contact values")

    # A task of the scheduled self-repair (as wine's task service keeps it): the uninstall
    # removes it through the installed zrkqadmin.exe.
    tasks = os.path.join(prefix.root, "drive_c", "windows", "system32", "tasks")
    os.makedirs(tasks, exist_ok=True)
    task = os.path.join(tasks, "ZRKQConfirmConnect zora")
    with open(task, "w", encoding="utf-8") as f:
        f.write('<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">'
                "<RegistrationInfo><Author>zrkqadmin</Author></RegistrationInfo></Task>\n")

    print("uninstall", flush=True)
    prefix.msiexec("/x", "Z:" + current.replace("/", "\\"))
    for rel in programs:
        check(not os.path.exists(os.path.join(folder, rel)), f"the uninstall removed {rel}")
    for d in ("ZRCON64", "CON7", "CONV"):
        check(not os.path.exists(os.path.join(folder, d)), f"the uninstall removed {d}\\")
    check(prefix.shortcuts() == [], f"the uninstall removed the shortcut: {prefix.shortcuts()}")
    check(not os.path.exists(task), "the uninstall removed the scheduled task")
    check(prefix.uninstall_entries() == {}, f"Apps & features after the uninstall: {prefix.uninstall_entries()}")
    check(prefix.event_source() is None, f"the uninstall removed the Event Log source: {prefix.event_source()}")
    for rel in logs:
        check(os.path.isfile(os.path.join(folder, rel)), f"the uninstall left {rel}")
    check(sorted(os.listdir(os.path.join(folder, "RouteLog"))) == sorted(route_logs), "the uninstall left RouteLog\\")
    check(os.path.isfile(os.path.join(folder, "Setting.ini")), "the uninstall left the site's Setting.ini")
    return 0


def installed_run(args):
    """A silent install into a fresh prefix, then the end-to-end success run from the
    installed folder (the site's settings written there, as a deployment provisions them)."""
    r = run([args.wine_run, "--check-32bit"])
    if r.returncode == SKIPPED:
        print("SKIPPED: " + r.stdout.strip())
        return SKIPPED
    current = build_or_die(args, os.path.join(args.work, "ZRKQConfirmConnect.msi"))
    prefix = Prefix(args, os.path.join(args.work, "prefix"))
    print("install", flush=True)
    prefix.msiexec("/i", "Z:" + current.replace("/", "\\"))
    check(os.path.isfile(os.path.join(prefix.unix(INSTALL_DIR), "ZRKQConfirmConnect.exe")), "installed")
    print("the end-to-end run from the installed folder", flush=True)
    e2e = prefix.wine(args.e2e, "--gtest_filter=SelectSystemE2E.SuccessfulRunFromTheInstalledFolder",
                      env={"ZRKQ_E2E_INSTALLED_FOLDER": INSTALL_DIR,
                           "WINEDLLOVERRIDES": "rasapi32,netsh.exe=n;bcrypt,winhttp,comctl32,uxtheme=n,b"},
                      timeout=600)
    if not check(e2e.returncode == 0 and "[  PASSED  ] 1 test" in e2e.stdout and "SKIPPED" not in e2e.stdout,
                 "the end-to-end run from the installed folder"):
        print(e2e.stdout[-6000:], e2e.stderr[-3000:])
    return 0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("mode", choices=["tables", "install", "installed-run"])
    p.add_argument("--stage", required=True)
    p.add_argument("--admin", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--wine-run")
    p.add_argument("--e2e")
    args = p.parse_args()
    args.stage = os.path.abspath(args.stage)
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    args.work = os.path.abspath(args.work)
    started = time.time()
    rc = {"tables": tables, "install": install, "installed-run": installed_run}[args.mode](args)
    print(f"{args.mode}: {len(failures)} failure(s) ({time.time() - started:.1f} s)")
    if rc == SKIPPED:
        return rc
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
