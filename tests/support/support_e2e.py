#!/usr/bin/python3
"""zrkqadmin diagnose and bundle end to end: the real program (the host build, or the
win64 build under wine64) against installs made here from the build's stage (the install
layout), with the cloud service stand-in on 127.0.0.1.

Usage: support_e2e.py --stage DIR --cloud-state DIR --config-header PATH
                      [--placeholder-programs] -- ZRKQADMIN_COMMAND...

Each case checks the exit code and the verdicts of the report, and that the install
folder's listing and contents hash the same before and after. The bundle of an install
with logs is opened with Python's zipfile and tested with unzip -t, its members compared
with what was staged, and it is searched (raw bytes and every member decompressed) for
the staged password, one-time password, AoCode and the build's keys.
"""

import argparse
import datetime
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.request
import zipfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "interop"))
import reference_format as ref  # noqa: E402
from harness import Checker  # noqa: E402

KEY_CONSTANTS = ["kSettingsKey", "kLogKey", "kPhonebookKey", "kClientSettingsKey", "kOneTimeKey1", "kOneTimeKey2",
                 "kParamKey1", "kParamKey2"]
AO_CODE = "AO-7Q2X9K-4471"
PASSWORD = "vpn-Pa55w0rd-E2E!"
SETTINGS = {
    ("Info", "AoCode"): AO_CODE, ("Info", "ConnectionTimeOut"): "30",
    ("ZORA", "CpnyCode"): "C001", ("ZORA", "VpnName"): "ZRCLVPN", ("ZORA", "CDProductSys"): "ZSYS",
    ("ZORA", "IsCnsAccounting"): "0", ("ZORA", "CDProductAC"): "AC01",
    ("KQ", "CpnyCode"): "C002", ("KQ", "VpnName"): "KQCLVPN", ("KQ", "CDProductSys"): "KSYS",
    ("KQ", "CDProductKQ"): "KQ01",
}
APP_MESSAGES = [("error", "【TFMZRKQMonitoringMain.ConnectVPN】認証チケット発行エラー  ReturnCode = 1"),
                ("error", "【TFMZRKQMonitoringMain.ConnectVPN】FAILED")]
ROUTE_LOGS = {"BeferRoutePrint.log": b"IPv4 Route Table\r\n0.0.0.0  0.0.0.0  192.168.1.1\r\n",
              "RouteAdd.log": "指定された要素が見つかりません。\r\n".encode("cp932"),
              "ルート記録.log": b"route log with a Japanese name\r\n"}


def read_config(header):
    with open(header, encoding="utf-8") as f:
        source = f.read()
    values = {}
    for constant in KEY_CONSTANTS + ["kCloudNetworkAddress"]:
        m = re.search(constant + r'\[\] = u"((?:[^"\\]|\\.)*)";', source)
        if not m:
            raise SystemExit(f"{constant} not found in {header}")
        values[constant] = re.sub(r"\\(.)", r"\1", m.group(1))
    return values


def stand_in_port(state):
    with open(os.path.join(state, "ports"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("http="):
                return int(line.strip().split("=", 1)[1])
    raise SystemExit(f"no http port in {state}/ports: is the cloud stand-in running (CTest fixture zrkq_cloud)?")


def setting_ini(config, values, damaged=None):
    """Setting.ini text (cp932, CR LF); damaged maps (section, key) to a stored text."""
    lines, section = [], None
    for (s, k), payload in values.items():
        if s != section:
            lines += (["" ] if section else []) + [f"[{s}]"]
            section = s
        stored = (damaged or {}).get((s, k))
        if stored is None:
            stored = ref.encrypt_text(ref.hash_text(payload) + payload, config["kSettingsKey"], layout="none")
        lines.append(f"{k}={stored}")
    return ("\r\n".join(lines) + "\r\n").encode("cp932")


def client_settings(config, url):
    xml = ('<?xml version="1.0" encoding="UTF-8"?>\r\n<Settings AppName="ZRKQConfirmConnect" AppType="Client">\r\n'
           f'  <WebSetting URL="{url}" />\r\n</Settings>\r\n')
    return ref.encrypt_stream(xml.encode("utf-8"), config["kClientSettingsKey"].encode("utf-8"))


def folder_state(path):
    """A hash of every name, kind and content below path (nothing: the folder is missing)."""
    h = hashlib.sha256()
    if not os.path.exists(path):
        return "missing"
    for root, dirs, files in os.walk(path):
        dirs.sort()
        for name in sorted(dirs):
            h.update(b"D" + os.path.relpath(os.path.join(root, name), path).encode())
        for name in sorted(files):
            full = os.path.join(root, name)
            h.update(b"F" + os.path.relpath(full, path).encode())
            with open(full, "rb") as f:
                h.update(hashlib.sha256(f.read()).digest())
    return h.hexdigest()


class Tests:
    def __init__(self, args, checker, tmp):
        self.admin = args.command
        self.c = checker
        self.tmp = tmp
        self.config = read_config(args.config_header)
        self.stage = args.stage
        self.placeholders = args.placeholder_programs
        session = f"support-{os.getpid()}"
        port = stand_in_port(args.cloud_state)
        self.url = f"http://127.0.0.1:{port}/s/{session}/"
        self.requests_url = f"http://127.0.0.1:{port}/__requests?session={session}&format=raw&index=-1"
        self.secrets = [PASSWORD, AO_CODE] + [self.config[k] for k in KEY_CONSTANTS]

    def run(self, args):
        """zrkqadmin with paths relative to the work folder (its current folder, under wine too)."""
        return self.c.run(self.admin, args, cwd=self.tmp)

    def make_install(self, name, logs=False):
        install = os.path.join(self.tmp, name)
        shutil.copytree(self.stage, install)
        if self.placeholders:  # the host build's stage has no programs
            os.makedirs(os.path.join(install, "ZRCON64"), exist_ok=True)
            for program in ("ZRKQConfirmConnect.exe", os.path.join("ZRCON64", "ZRCON64.exe")):
                with open(os.path.join(install, program), "wb") as f:
                    f.write(b"MZ placeholder")
        with open(os.path.join(install, "Setting.ini"), "wb") as f:
            f.write(setting_ini(self.config, SETTINGS))
        with open(os.path.join(install, "Settings_Client.xml"), "wb") as f:
            f.write(client_settings(self.config, self.url))
        if logs:
            self.stage_logs(install)
        return install

    def one_time_password(self):
        """The one-time password of the ZORA line for this minute, made as the tool makes it."""
        now = datetime.datetime.now()
        key = (f"{now.day:02d}{self.config['kOneTimeKey1']}{now.minute:02d}{now.year:04d}"
               f"{self.config['kOneTimeKey2']}{now.hour:02d}{now.month:02d}")
        payload = AO_CODE + "VPN" + SETTINGS[("ZORA", "CDProductSys")]
        return ref.encrypt_text(ref.hash_text(payload) + payload, key, layout="none")

    def stage_logs(self, install):
        """The application log of a failed run, a shared error log record of the helper that
        quotes its parameter string (with the password in it), an application log entry that
        quotes a one-time password (as a faulty build might), and route logs."""
        stamp = datetime.datetime.now().strftime("%Y/%m/%d %H:%M:%S")
        self.otp = self.one_time_password()
        self.secrets.append(self.otp)
        log = b"".join(ref.application_log_entry(stamp, kind, text, self.config["kLogKey"])
                       for kind, text in APP_MESSAGES + [("exception", "quoted " + self.otp)])
        os.makedirs(os.path.join(install, "ErrorLog"))
        with open(os.path.join(install, "ErrorLog", "ZRKQConnect.log"), "wb") as f:
            f.write(log)
        params = ref.encrypt_params(["C:\\Temp\\x", "ZRCLVPN", "user01", PASSWORD, "vpn.example.invalid"],
                                    datetime.datetime.now(), self.config["kParamKey1"], self.config["kParamKey2"])
        self.secrets.append(params)
        with open(os.path.join(install, "ZRCON64", "ZRCON64.log"), "wb") as f:
            f.write(ref.shared_log_record(stamp, "下記文字列の復号化に失敗\r\n" + params, self.config["kLogKey"]))
        for name, data in ROUTE_LOGS.items():
            with open(os.path.join(install, "RouteLog", name), "wb") as f:
                f.write(data)

    def request_count(self):
        """The requests the stand-in has had in this session."""
        with urllib.request.urlopen(self.requests_url) as r:
            return int(r.headers.get("X-Request-Count", "-1"))

    def diagnose(self, install, what, expect_rc, offline=False):
        before = folder_state(os.path.join(self.tmp, install))
        r = self.run(["diagnose", "--install", install, "--json"] + (["--offline"] if offline else []))
        self.c.expect(r.rc == expect_rc, f"{what}: exit code {expect_rc}", r)
        self.c.expect(folder_state(os.path.join(self.tmp, install)) == before, f"{what}: the install is unchanged")
        try:
            report = json.loads(r.out.decode("utf-8"))
        except ValueError:
            self.c.expect(False, f"{what}: the report is JSON", r)
            return {}, r
        verdicts = {0: "healthy", 1: "repair", 2: "administrator", 3: "not-run"}
        self.c.expect(report.get("exitCode") == expect_rc and report.get("verdict") == verdicts[expect_rc],
                      f"{what}: the report's verdict agrees with the exit code", r)
        for secret in self.secrets:
            self.c.expect(secret.encode() not in r.out, f"{what}: no secret in the report", r)
        return {c["check"]: c for c in report.get("checks", [])}, r

    def verdicts(self, checks, expected, what, r):
        for check, verdict in expected.items():
            got = checks.get(check, {}).get("verdict")
            self.c.expect(got == verdict, f"{what}: {check} is {verdict} (got {got}: {checks.get(check)})", r)

    def healthy(self):
        install = self.make_install("healthy")
        # The stand-in is reached over plain http:// (its https:// certificate is one a
        # correct client refuses): that one check warns, which keeps the exit code 0.
        checks, r = self.diagnose("healthy", "healthy install", 0)
        self.verdicts(checks, {"install": "pass", "Setting.ini": "pass", "Info.AoCode": "pass",
                               "ZORA.CDProductAC": "pass", "Settings_Client.xml": "warn", "service": "pass",
                               "clock": "pass", "route ZORA": "skipped"}, "healthy install", r)
        self.c.expect("plain http://" in checks.get("Settings_Client.xml", {}).get("detail", ""),
                      "healthy install: the warning names plain http://", r)
        self.c.expect(checks.get("Info.AoCode", {}).get("detail") == "set", "AoCode shows only that it is set", r)
        self.c.expect(all(c["verdict"] in ("pass", "skipped") for n, c in checks.items() if n != "Settings_Client.xml"),
                      "healthy install: nothing else warns or fails", r)
        text = self.run(["diagnose", "--install", "healthy"])
        self.c.expect(text.rc == 0 and b"passed" in text.out and AO_CODE.encode() not in text.out and
                      b"\nverdict 0: healthy, with warnings" in text.out, "healthy install: the text report", text)
        # --offline: no request reaches the service; everything else is checked.
        requests = self.request_count()
        checks, r = self.diagnose("healthy", "healthy install, offline", 0, offline=True)
        self.c.expect(requests > 0 and self.request_count() == requests, "offline: no request reached the service")
        self.verdicts(checks, {"install": "pass", "Settings_Client.xml": "warn", "service": "skipped",
                               "clock": "skipped", f"phonebook CON7{self.sep}ZRCON7": "pass"}, "offline", r)
        return install

    def bad_input(self):
        os.makedirs(os.path.join(self.tmp, "empty"))
        checks, r = self.diagnose("empty", "a folder that is not an install", 3)
        self.verdicts(checks, {"install": "fail", "Setting.ini": "fail", "Info.AoCode": "fail", "KQ.VpnName": "fail",
                               "Settings_Client.xml": "fail", "service": "skipped",
                               f"phonebook CON7{self.sep}ZRCON7": "fail"},
                      "not an install", r)
        checks, r = self.diagnose("missing", "a folder that does not exist", 3, offline=True)
        self.c.expect(not os.path.exists(os.path.join(self.tmp, "missing")), "a missing folder is not created")
        self.verdicts(checks, {"install": "fail", "Setting.ini": "fail"}, "missing folder", r)

        # Damaged files: each check reports its own failure, the others still pass.
        install = self.make_install("damaged")
        damaged = {("Info", "ConnectionTimeOut"): "not-an-encrypted-value",
                   ("ZORA", "VpnName"): ref.encrypt_text(ref.hash_text("ZRCLVPN") + "ZRCLVPN", "another key",
                                                          layout="none"),
                   ("KQ", "CDProductKQ"): ref.encrypt_text("0" * 32 + "KQ01", self.config["kSettingsKey"],
                                                           layout="none")}
        with open(os.path.join(install, "Setting.ini"), "wb") as f:
            f.write(setting_ini(self.config, SETTINGS, damaged))
        with open(os.path.join(install, "Settings_Client.xml"), "wb") as f:
            f.write(b"not an encrypted document")
        book = os.path.join(install, "CONV", "KQCONV")
        with open(book, "r+b") as f:
            f.truncate(os.path.getsize(book) - 7)
        checks, r = self.diagnose("damaged", "damaged files", 2)
        self.verdicts(checks, {"Info.ConnectionTimeOut": "fail", "ZORA.VpnName": "fail", "KQ.CDProductKQ": "warn",
                               "Info.AoCode": "pass", "KQ.VpnName": "pass", "Settings_Client.xml": "fail",
                               "service": "skipped", "clock": "skipped",
                               f"phonebook CONV{self.sep}KQCONV": "fail", f"phonebook CON7{self.sep}KQCON7": "pass"},
                      "damaged files", r)

        # A command line that is not understood is 3 (the check did not run), never 1.
        for args in (["diagnose", "--install"], ["diagnose", "--offline"],
                     ["diagnose", "--install", "damaged", "--offline", "--bogus"]):
            r = self.run(args)
            self.c.expect(r.rc == 3 and b"Try 'zrkqadmin diagnose --help'" in r.err, f"{' '.join(args)}: exit code 3", r)

    def windows_path(self, *parts):
        """An absolute path in the program's terms: under wine the unix root is drive Z:."""
        path = os.path.join(self.tmp, *parts)
        return "Z:" + path.replace("/", "\\") if self.sep == "\\" else path

    def bundle_inside_install(self, install, before):
        """Every way of naming a folder of the install is refused: the folders are compared
        as objects (file IDs, device and inode), not by name. Links are unix symbolic links,
        which wine shows as reparse points and follows."""
        sep = self.sep
        os.symlink(install, os.path.join(self.tmp, "link-to-install"))
        os.symlink(os.path.join(install, "RouteLog"), os.path.join(self.tmp, "link-to-routelog"))
        cases = [("a folder of the install", sep.join(["logged", "RouteLog", "b.zip"])),
                 ("the install folder itself", sep.join(["logged", "b.zip"])),
                 ("through ..", sep.join(["logged", "RouteLog", "..", "..", "logged", "b.zip"])),
                 ("a link to the install", sep.join(["link-to-install", "b.zip"])),
                 ("a link to a folder of the install", sep.join(["link-to-routelog", "b.zip"]))]
        if sep == "\\":
            cases += [("a \\\\?\\ path", "\\\\?\\" + self.windows_path("logged", "b.zip")),
                      ("a \\\\.\\ path", "\\\\.\\" + self.windows_path("logged", "RouteLog", "b.zip")),
                      ("a trailing dot", "logged.\\b.zip"),
                      ("a trailing dot below", "logged\\RouteLog.\\b.zip"),
                      ("another letter case", "LOGGED\\routelog\\b.zip")]
        for what, out in cases:
            r = self.run(["bundle", "--install", "logged", "--out", out])
            self.c.expect(r.rc == 1 and b"cannot be written inside the install folder" in r.err,
                          f"bundle: an --out inside the install folder is refused ({what}: {out})", r)
            self.c.expect(folder_state(install) == before, f"bundle: nothing written into the install ({what})")
        # Through a link to a folder outside: written there, and nothing left beside it.
        os.makedirs(os.path.join(self.tmp, "elsewhere"))
        os.symlink(os.path.join(self.tmp, "elsewhere"), os.path.join(self.tmp, "link-elsewhere"))
        r = self.run(["bundle", "--install", "logged", "--out", sep.join(["link-elsewhere", "via-link.zip"])])
        self.c.expect(r.rc == 0 and os.listdir(os.path.join(self.tmp, "elsewhere")) == ["via-link.zip"],
                      "bundle: an --out through a link to a folder outside is written there", r)
        # The install given by another name of its own is recognised as well.
        r = self.run(["bundle", "--install", "link-to-install", "--out", sep.join(["logged", "CON7", "b.zip"])])
        self.c.expect(r.rc == 1 and b"cannot be written inside the install folder" in r.err,
                      "bundle: --install through a link, --out inside the real folder: refused", r)
        self.c.expect(folder_state(install) == before, "bundle: nothing written into the install (--install link)")

    def bundle(self):
        install = self.make_install("logged", logs=True)
        before = folder_state(install)
        self.bundle_inside_install(install, before)
        os.makedirs(os.path.join(self.tmp, "out"))
        r = self.run(["bundle", "--install", "logged", "--out", os.path.join("out", "support.zip")])
        self.c.expect(r.rc == 0, "bundle: exit 0", r)
        self.c.expect(folder_state(install) == before, "bundle: the install is unchanged")
        self.c.expect(os.listdir(os.path.join(self.tmp, "out")) == ["support.zip"],
                      "bundle: only the zip is left in its folder")
        path = os.path.join(self.tmp, "out", "support.zip")
        if not os.path.exists(path):
            return
        t = subprocess.run(["unzip", "-t", path], capture_output=True)
        self.c.expect(t.returncode == 0, f"unzip -t: {t.stdout.decode(errors='replace')[-300:]}")
        with zipfile.ZipFile(path) as z:
            self.c.expect(z.testzip() is None, "zipfile: every member's CRC")
            names = sorted(z.namelist())
            expected = sorted(["diagnosis.txt", "diagnosis.json", "application-log.txt", "shared-error-log.txt",
                               "versions.txt", "contents.txt"] + ["RouteLog/" + n for n in ROUTE_LOGS])
            self.c.expect(names == expected, f"bundle members {names}")
            members = {n: z.read(n) for n in names}
        for name, data in ROUTE_LOGS.items():
            self.c.expect(members.get("RouteLog/" + name) == data, f"bundle: RouteLog/{name} as it was")
        app = members.get("application-log.txt", b"").decode("utf-8", errors="replace")
        for _, text in APP_MESSAGES:
            self.c.expect(text in app, f"bundle: the decoded application log holds {text!r}")
        self.c.expect("removed]" in app, "bundle: the quoted one-time password is replaced by a note")
        shared = members.get("shared-error-log.txt", b"").decode("utf-8", errors="replace")
        self.c.expect("下記文字列の復号化に失敗" in shared and "removed]" in shared,
                      "bundle: the shared error log is decoded, its parameter string replaced by a note")
        report = json.loads(members.get("diagnosis.json", b"{}"))
        self.c.expect(report.get("install", "").endswith("logged"), "bundle: the diagnosis of the install")
        versions = members.get("versions.txt", b"").decode("utf-8", errors="replace")
        if self.placeholders:
            self.c.expect(versions.count("no version resource") == 2 and "not Windows" in versions,
                          f"bundle: versions on the host: {versions}")
        else:
            self.c.expect(versions.count("file 1.") == 2 and "Windows 10." in versions,
                          f"bundle: versions from the version resources: {versions}")
        with open(path, "rb") as f:
            raw = f.read()
        for secret in self.secrets:
            for form in (secret.encode("utf-8"), secret.encode("utf-16-le")):
                self.c.expect(form not in raw, f"bundle: raw bytes hold no secret ({len(secret)} characters)")
                for name, data in members.items():
                    self.c.expect(form not in data, f"bundle: {name} holds no secret ({len(secret)} characters)")
        # No encrypted file: nothing that the encrypted text or stream formats would read.
        for name, data in members.items():
            self.c.expect(not data.startswith(b"Salted__") and not re.search(rb"[A-Za-z0-9+/=]{40,}", data),
                          f"bundle: {name} holds nothing encrypted")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stage", required=True)
    parser.add_argument("--cloud-state", required=True)
    parser.add_argument("--config-header", required=True)
    parser.add_argument("--placeholder-programs", action="store_true")
    parser.add_argument("--path-separator", default=os.sep)
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    checker = Checker("support")
    with tempfile.TemporaryDirectory(prefix="zrkq_support_") as tmp:
        tests = Tests(args, checker, tmp)
        tests.sep = args.path_separator
        tests.healthy()
        tests.bad_input()
        tests.bundle()
    return checker.finish()


if __name__ == "__main__":
    sys.exit(main())
