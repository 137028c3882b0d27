#!/usr/bin/env python3
"""Builds the MSI of the tool from the shipping install layout (build/win32/stage).

Usage: make_msi.py --stage DIR --admin ZRKQADMIN (--out FILE.msi | --out-dir DIR)
                   [--version X.Y.Z] [--settings Setting.ini] [--client-settings Settings_Client.xml]
                   [--contact TEXT] [--help-link URL] [--about-url URL]

The package description (ZRKQConfirmConnect.wxs.in) gets its folder and file list from
the layout: one component per file, each with a GUID derived from its path, so that the
components of every version are the same ones. wixl (msitools) builds the package; the
component attributes and the summary information that wixl does not take from the
description are set afterwards with msibuild:

  - Setting.ini and Settings_Client.xml are NeverOverwrite and Permanent components: an
    upgrade (which removes the earlier version first) keeps a site's changed files, and
    an uninstall leaves them, as it leaves ErrorLog\\ and RouteLog\\;
  - the package code is derived from everything that goes in, so two builds from the
    same inputs have the same contents (only the summary's creation times differ);
  - the install folder's permissions: wixl knows neither LockPermissions nor
    MsiLockPermissionsEx, so the MsiLockPermissionsEx table (Windows Installer 5.0) is
    imported as an .idt file, with one row for the CreateFolder row of INSTALLDIR
    (component c_InstallFolder): owner Administrators, a protected DACL (nothing
    inherited) with full control for Administrators and SYSTEM and read and execute
    for Users, inherited by everything in the folder. The elevated tool trusts its
    folder only when no one else can change it.

The product reads as the Japanese product (PRODUCT_NAME_JA) in the uninstall entry and
the Start menu: the package's code page is 932 and the names are set after wixl, which
writes no string outside ASCII. The uninstall entry gets InstallLocation (the install
folder), DisplayIcon (the tool's icon) and, when given, Contact, HelpLink and
URLInfoAbout. The File table carries the version of each program (its version
resource), as Windows Installer compares versions when it replaces files.

The scheduled self-repair: the public property SCHEDULE=zora or SCHEDULE=qv registers
the line's task at install (zrkqadmin schedule --install, at startup, logon and network
connect) by a deferred custom action without impersonation (as SYSTEM) that runs the
installed zrkqadmin.exe; any other value stops the install (a launch condition), so no
text of the property reaches the command line but those two. The uninstall removes the
tasks of both lines (zrkqadmin schedule --remove; its failure does not stop the
uninstall); a major upgrade leaves them, as the install folder stays the same.

The deployment's Setting.ini and Settings_Client.xml are checked first with the build's
zrkqadmin (they must read with the build's keys); a file that does not read stops the
build with a message naming it, and no MSI is written (an earlier one of that name is
removed).
"""

import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import uuid
from xml.sax.saxutils import quoteattr

# Fixed for the life of the product: every version upgrades every earlier one.
UPGRADE_CODE = "{6B1F3E2A-5C4D-4E8F-9A0B-1C2D3E4F5A6B}"
# The namespace of the GUIDs derived here (product codes, component GUIDs, package codes).
NAMESPACE = uuid.UUID("3f9c2d4e-7a1b-4c8d-9e0f-5a6b7c8d9e0f")
SETTINGS_FILES = ("Setting.ini", "Settings_Client.xml")
# msidbComponentAttributesPermanent | msidbComponentAttributesNeverOverwrite
SETTINGS_ATTRIBUTES = 16 | 128
# The summary's creation and save times: the same for every build of the same inputs.
SUMMARY_TIME = "2026/01/01 00:00:00"
# The install folder's security descriptor (see above).
INSTALL_FOLDER_SDDL = "O:BAG:SYD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)"
LOCK_PERMISSIONS_IDT = ("MsiLockPermissionsEx\tLockObject\tTable\tSDDL\tCondition\r\n"
                        "s72\ts72\ts32\ts0\tS255\r\n"
                        "MsiLockPermissionsEx\tMsiLockPermissionsEx\r\n"
                        f"lp_InstallFolder\tINSTALLDIR\tCreateFolder\t{INSTALL_FOLDER_SDDL}\t\r\n")
PRODUCT_NAME_JA = "接続設定復旧ツール"
CODEPAGE = 932
# msidbCustomActionTypeExe + msidbCustomActionTypeDirectory (34), in the script (1024),
# without impersonation (2048); the removal also goes on when it fails (64).
SCHEDULE_ACTION_TYPE = 34 | 1024 | 2048
UNSCHEDULE_ACTION_TYPE = SCHEDULE_ACTION_TYPE | 64
# "[INSTALLDIR]." : INSTALLDIR ends in a backslash, which would escape the closing quote.
SCHEDULE_COMMAND = ('"[INSTALLDIR]zrkqadmin.exe" schedule --install "[INSTALLDIR]." --line [SCHEDULE] '
                    '--at-startup --at-logon --on-network-change')
UNSCHEDULE_COMMAND = '"[INSTALLDIR]zrkqadmin.exe" schedule --remove'
SCHEDULE_VALUES = 'SCHEDULE="zora" OR SCHEDULE="qv"'
TEMPLATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ZRKQConfirmConnect.wxs.in")


class BuildError(Exception):
    pass


def guid(name):
    return "{" + str(uuid.uuid5(NAMESPACE, name)).upper() + "}"


def ident(prefix, relative):
    """An MSI identifier for a path of the layout (letters, digits, '_' and '.')."""
    name = prefix + re.sub(r"[^A-Za-z0-9_.]", "_", relative.replace("/", "."))
    if len(name) > 72:
        name = prefix + hashlib.sha256(relative.encode()).hexdigest()[:32]
    return name


def run(cmd, what, cwd=None):
    try:
        r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    except FileNotFoundError:
        raise BuildError(f"{cmd[0]} is not installed (make deps installs the Debian packages wixl and msitools)")
    if r.returncode != 0:
        raise BuildError(f"{what} failed ({' '.join(cmd)}):\n{r.stderr.strip() or r.stdout.strip()}")
    return r.stdout


def check_settings(admin, path, kind):
    """kind: 'settings-ini' or 'client-settings'. Output (the decrypted values) is not shown."""
    if not os.path.isfile(path):
        raise BuildError(f"{path}: no such file")
    # settings-ini --check names each problem without showing a value.
    r = subprocess.run([admin, kind, "--check" if kind == "settings-ini" else "--read", path],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors="replace")
    if kind == "settings-ini":
        if r.returncode != 0:
            problems = "\n".join("  " + l for l in r.stderr.strip().splitlines()) or f"  exit code {r.returncode}"
            raise BuildError(f"{path}: this Setting.ini does not decrypt with the build's settings key, or lacks "
                             f"what the tool needs:\n{problems}")
    elif r.returncode != 0:
        reason = r.stderr.strip().splitlines()[-1] if r.stderr.strip() else f"zrkqadmin exited with {r.returncode}"
        raise BuildError(f"{path}: this Settings_Client.xml does not read with the build's client-settings key: "
                         f"{reason}")
    else:
        warn_plain_http(path, r.stdout)


def warn_plain_http(path, document):
    """A service address over plain http:// is accepted (a deployment may rely on it), but
    the one-time password and the VPN account then cross the network unencrypted."""
    m = re.search(r'<WebSetting\b[^>]*\bURL\s*=\s*["\'](http://[^"\']*)', document, re.IGNORECASE)
    if m:
        print(f"warning: {path}: the service address {m.group(1)} is plain http://: the one-time password and "
              f"the VPN account will travel unencrypted; use https://", file=sys.stderr, flush=True)


def layout(stage):
    """(folders, files) of the stage, relative with '/', sorted."""
    folders, files = [], []
    for root, dirs, names in os.walk(stage):
        dirs.sort()
        rel = os.path.relpath(root, stage).replace(os.sep, "/")
        if rel != ".":
            folders.append(rel)
        for n in sorted(names):
            files.append(n if rel == "." else f"{rel}/{n}")
    if "ZRKQConfirmConnect.exe" not in files:
        raise BuildError(f"{stage} holds no ZRKQConfirmConnect.exe: build the win32 install layout first (make build)")
    return sorted(folders), sorted(files)


def directory_xml(folder, folders, files, indent):
    """The components of the files directly in folder, then its subfolders."""
    out = []
    pad = " " * indent
    here = [f for f in files if os.path.dirname(f) == folder]
    for f in here:
        cid = ident("c_", f)
        out.append(f'{pad}<Component Id="{cid}" Guid="{guid("component:" + f.lower())}">')
        out.append(f'{pad}  <File Id="{ident("f_", f)}" Name={quoteattr(os.path.basename(f))} '
                   f'Source={quoteattr(f)} KeyPath="yes"/>')
        out.append(f"{pad}</Component>")
    subs = [d for d in folders if os.path.dirname(d) == folder]
    for d in subs:
        out.append(f'{pad}<Directory Id="{ident("d_", d)}" Name={quoteattr(os.path.basename(d))}>')
        if not any(f.startswith(d + "/") for f in files) and not any(x.startswith(d + "/") for x in folders):
            # An empty folder of the layout (RouteLog\): made by the install.
            out.append(f'{pad}  <Component Id="{ident("c_", d)}" Guid="{guid("folder:" + d.lower())}">')
            out.append(f"{pad}    <CreateFolder/>")
            out.append(f"{pad}  </Component>")
        out.extend(directory_xml(d, folders, files, indent + 2))
        out.append(f"{pad}</Directory>")
    return out


def component_ids(folders, files):
    ids = [ident("c_", f) for f in files]
    for d in folders:
        if not any(f.startswith(d + "/") for f in files) and not any(x.startswith(d + "/") for x in folders):
            ids.append(ident("c_", d))
    return sorted(ids)


def program_version(path):
    """The file version of a PE file's version resource (VS_FIXEDFILEINFO) as "a.b.c.d";
    None for a file without one."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"MZ":
        return None
    i = data.find(b"\xbd\x04\xef\xfe")  # the fixed part's signature
    if i < 0 or i + 16 > len(data):
        return None
    ms, ls = int.from_bytes(data[i + 8:i + 12], "little"), int.from_bytes(data[i + 12:i + 16], "little")
    return f"{ms >> 16}.{ms & 0xffff}.{ls >> 16}.{ls & 0xffff}"


def sql_text(value):
    """A text value of an msibuild query (single quotes doubled)."""
    return "'" + value.replace("'", "''") + "'"


def free_sequence(sequences, near, step):
    """A number of InstallExecuteSequence next to `near`, towards `step`, that is free."""
    n = near + step
    while n in sequences:
        n += step
    return n


def localise_and_schedule(msi, work, files, arp):
    """What wixl cannot write: the code page and the Japanese names, the programs' file
    versions, InstallLocation, and the scheduled self-repair's custom actions."""
    forced = os.path.join(work, "codepage")
    os.makedirs(forced)
    with open(os.path.join(forced, "_ForceCodepage.idt"), "w", encoding="ascii", newline="") as f:
        f.write(f"\r\n\r\n{CODEPAGE}\t_ForceCodepage\r\n")
    run(["msibuild", msi, "-i", "_ForceCodepage.idt"], "msibuild (code page)", cwd=forced)
    queries = [
        f"UPDATE `Property` SET `Value` = {sql_text(PRODUCT_NAME_JA)} WHERE `Property` = 'ProductName'",
        f"UPDATE `Feature` SET `Title` = {sql_text(PRODUCT_NAME_JA)} WHERE `Feature` = 'Main'",
        f"UPDATE `Shortcut` SET `Name` = {sql_text('ZRKQCC|' + PRODUCT_NAME_JA)}, "
        f"`Description` = {sql_text(PRODUCT_NAME_JA)} WHERE `Shortcut` = 's_Tool'",
    ]
    for prop, value in arp:
        queries.append(f"INSERT INTO `Property` (`Property`, `Value`) VALUES ('{prop}', {sql_text(value)})")
    for rel, path in files:
        version = program_version(path)
        if version:
            queries.append(f"UPDATE `File` SET `Version` = '{version}' WHERE `File` = '{ident('f_', rel)}'")
    sequence = {}
    for row in run(["msiinfo", "export", msi, "InstallExecuteSequence"], "msiinfo").splitlines()[3:]:
        cells = row.split("\t")
        if len(cells) == 3 and cells[2].strip().lstrip("-").isdigit():
            sequence[cells[0]] = int(cells[2])
    used = set(sequence.values())
    after_costs = free_sequence(used, sequence["CostFinalize"], 1)
    used.add(after_costs)
    after_files = free_sequence(used, sequence["InstallFiles"], 1)
    used.add(after_files)
    before_removal = free_sequence(used, sequence["RemoveFiles"], -1)
    actions = [
        ("SetARPINSTALLLOCATION", 51, "ARPINSTALLLOCATION", "[INSTALLDIR]", "", after_costs),
        ("ScheduleSelfRepair", SCHEDULE_ACTION_TYPE, "INSTALLDIR", SCHEDULE_COMMAND,
         f'({SCHEDULE_VALUES}) AND NOT REMOVE~="ALL"', after_files),
        ("UnscheduleSelfRepair", UNSCHEDULE_ACTION_TYPE, "INSTALLDIR", UNSCHEDULE_COMMAND,
         'REMOVE~="ALL" AND NOT UPGRADINGPRODUCTCODE', before_removal),
    ]
    for name, kind, source, target, condition, number in actions:
        queries.append("INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES "
                       f"({sql_text(name)}, {kind}, {sql_text(source)}, {sql_text(target)})")
        queries.append("INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES "
                       f"({sql_text(name)}, {sql_text(condition)}, {number})")
    queries.append("INSERT INTO `LaunchCondition` (`Condition`, `Description`) VALUES "
                   f"({sql_text('NOT SCHEDULE OR ' + SCHEDULE_VALUES)}, "
                   f"'SCHEDULE must be zora or qv (the product line of the scheduled self-repair).')")
    for q in queries:
        run(["msibuild", msi, "-q", q], "msibuild (names, versions, custom actions)")


def arp_properties(args):
    """The uninstall entry's contact values given to make msi, as (property, value)."""
    rows = []
    for prop, value in (("ARPCONTACT", args.contact), ("ARPHELPLINK", args.help_link),
                        ("ARPURLINFOABOUT", args.about_url)):
        if value:
            try:
                value.encode(f"cp{CODEPAGE}")
            except UnicodeEncodeError:
                raise BuildError(f"{prop} {value!r}: a character outside the package's code page {CODEPAGE}")
            rows.append((prop, value))
    return rows


def admin_version(admin):
    out = run([admin, "--version"], "zrkqadmin --version")
    m = re.search(r"(\d+\.\d+\.\d+)", out)
    if not m:
        raise BuildError(f"zrkqadmin --version gave no version: {out.strip()}")
    return m.group(1)


def build(args):
    version = args.version or admin_version(args.admin)
    if not re.fullmatch(r"\d{1,3}\.\d{1,3}\.\d{1,5}", version):
        raise BuildError(f"version {version!r} is not MAJOR.MINOR.PATCH (each within the MSI's limits)")
    extras = {}
    if args.settings:
        check_settings(args.admin, args.settings, "settings-ini")
        extras["Setting.ini"] = args.settings
    if args.client_settings:
        check_settings(args.admin, args.client_settings, "client-settings")
        extras["Settings_Client.xml"] = args.client_settings

    with tempfile.TemporaryDirectory(prefix="zrkq-msi-") as work:
        source = os.path.join(work, "source")
        shutil.copytree(args.stage, source)
        for name in SETTINGS_FILES:
            target = os.path.join(source, name)
            if os.path.exists(target):
                os.remove(target)  # only the deployment's own files go in
            if name in extras:
                shutil.copyfile(extras[name], target)
        folders, files = layout(source)
        # Same times for the same inputs (the cabinet keeps each file's time).
        for f in files:
            os.utime(os.path.join(source, f), (315532800, 315532800))

        with open(TEMPLATE, encoding="utf-8") as t:
            wxs = t.read()
        wxs = (wxs.replace("@VERSION@", version)
                  .replace("@PRODUCT_CODE@", guid("product:" + version))
                  .replace("@UPGRADE_CODE@", UPGRADE_CODE)
                  .replace("@SHORTCUT_GUID@", guid("component:shortcut"))
                  .replace("@INSTALLFOLDER_GUID@", guid("component:install-folder"))
                  .replace("@EVENTSOURCE_GUID@", guid("component:event-source"))
                  .replace("@COMPONENTS@", "\n".join(directory_xml("", folders, files, 10)))
                  .replace("@COMPONENT_REFS@", "\n".join(f'      <ComponentRef Id="{c}"/>'
                                                         for c in component_ids(folders, files) +
                                                         ["c_InstallFolder", "c_Shortcut"])))
        wxs_path = os.path.join(work, "ZRKQConfirmConnect.wxs")
        with open(wxs_path, "w", encoding="utf-8") as w:
            w.write(wxs)

        arp = arp_properties(args)
        digest = hashlib.sha256(wxs.encode() + repr(arp).encode())
        for f in files:
            digest.update(f.encode() + b"\0")
            with open(os.path.join(source, f), "rb") as data:
                digest.update(data.read())
        package_code = guid("package:" + digest.hexdigest())

        msi = os.path.join(work, "out.msi")
        run(["wixl", "-a", "x86", "-o", msi, wxs_path], "wixl", cwd=source)
        for name in SETTINGS_FILES:
            if name in extras:
                run(["msibuild", msi, "-q",
                     f"UPDATE `Component` SET `Attributes` = {SETTINGS_ATTRIBUTES} "
                     f"WHERE `Component` = '{ident('c_', name)}'"], "msibuild (component attributes)")
        localise_and_schedule(msi, work, [(f, os.path.join(source, f)) for f in files], arp)
        tables_dir = os.path.join(work, "tables")
        os.makedirs(tables_dir)
        with open(os.path.join(tables_dir, "MsiLockPermissionsEx.idt"), "w", encoding="utf-8", newline="") as f:
            f.write(LOCK_PERMISSIONS_IDT)
        run(["msibuild", msi, "-i", "MsiLockPermissionsEx.idt"], "msibuild (install folder permissions)",
            cwd=tables_dir)
        # The summary information as wixl wrote it, with the package code and fixed times
        # (wixl takes the time of the build) put in.
        dump = os.path.join(work, "dump")
        os.makedirs(dump)
        run(["msidump", "-t", "-d", dump, msi], "msidump (summary information)")
        summary = os.path.join(dump, "_SummaryInformation.idt")
        with open(summary, encoding="utf-8", newline="") as f:
            text = f.read()
        eol = "\r\n" if "\r\n" in text else "\n"
        fixed = {"1": str(CODEPAGE), "7": "Intel;1041", "9": package_code, "12": SUMMARY_TIME, "13": SUMMARY_TIME}
        rows = text.split(eol)
        for i in range(3, len(rows)):  # after the three header lines
            pid = rows[i].split("\t")[0]
            if pid in fixed:
                rows[i] = pid + "\t" + fixed[pid]
        with open(summary, "w", encoding="utf-8", newline="") as f:
            f.write(eol.join(rows))
        run(["msibuild", msi, "-i", "_SummaryInformation.idt"], "msibuild (summary information)", cwd=dump)
        os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
        shutil.move(msi, args.out + ".tmp")
        os.replace(args.out + ".tmp", args.out)
    if args.keep_wxs:
        with open(args.keep_wxs, "w", encoding="utf-8") as w:
            w.write(wxs)
    return version


def main():
    p = argparse.ArgumentParser(description="Builds the MSI of ZRKQConfirmConnect from the install layout.")
    p.add_argument("--stage", required=True, help="the win32 install layout (build/win32/stage)")
    p.add_argument("--admin", required=True, help="the host build's zrkqadmin (keys of this build)")
    out = p.add_mutually_exclusive_group(required=True)
    out.add_argument("--out", help="the MSI to write")
    out.add_argument("--out-dir", help="write the MSI as ZRKQConfirmConnect-<version>.msi into this folder")
    p.add_argument("--version", help="the product version (default: zrkqadmin --version)")
    p.add_argument("--settings", help="the deployment's Setting.ini (zrkqadmin settings-ini --out)")
    p.add_argument("--client-settings", help="the deployment's Settings_Client.xml (zrkqadmin client-settings --out)")
    p.add_argument("--contact", help="the uninstall entry's Contact (ASCII)")
    p.add_argument("--help-link", help="the uninstall entry's HelpLink (ASCII)")
    p.add_argument("--about-url", help="the uninstall entry's URLInfoAbout (ASCII)")
    p.add_argument("--keep-wxs", help="also write the generated package description here")
    args = p.parse_args()
    if args.out_dir:
        try:
            args.version = args.version or admin_version(args.admin)  # asked once, build() takes it
        except BuildError as e:
            print(f"make msi: {e}\nmake msi: no MSI written", file=sys.stderr)
            return 1
        args.out = os.path.join(args.out_dir, f"ZRKQConfirmConnect-{args.version}.msi")
    try:
        version = build(args)
    except BuildError as e:
        if os.path.exists(args.out):
            os.remove(args.out)
        print(f"make msi: {e}\nmake msi: no MSI written", file=sys.stderr)
        return 1
    print(f"{args.out} (version {version})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
