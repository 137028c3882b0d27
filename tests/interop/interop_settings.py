#!/usr/bin/python3
"""Setting.ini values, and Settings_Client.xml documents, between zrkqadmin and the
independent reference implementation (host), and between the host and win64 builds.

Usage: interop_settings.py --zrkqadmin HOST_ZRKQADMIN --config-header PATH
                           [--win WINE_RUN PREFIX WIN_ZRKQADMIN]

A stored value is the encrypted text (variant 1, no check data, settings key) of the
payload's hash text (MD5 of its UTF-8 bytes, lower-case hex) followed by the payload.
Values made by the reference decode with setting-decode and settings-ini --read; values
and files made by setting-encode and settings-ini --out decode with the reference. With
--win the same crosses between the builds (code page 932 on both sides).

A Settings_Client.xml is the encrypted stream (no check data, client settings key) of an
XML document; the reference writes it in the encodings such a document may have and
client-settings --read must show it and the endpoint; client-settings --out must give a
document the reference decrypts and an XML parser reads.
"""

import argparse
import hashlib
import os
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference_format as ref  # noqa: E402
from harness import Checker  # noqa: E402
from interop_host import read_deployment_keys  # noqa: E402

PAYLOADS = {
    "ascii": "ZRCLVPN",
    "empty": "",
    "japanese": "ＺＯＲＡ３クラウド①～ｶﾀｶﾅ",
    "long": "x=" + "0123456789" * 40,
}


def hash_text(payload):
    return hashlib.md5(payload.encode("utf-8")).hexdigest()


def reference_value(payload, key, layout="none", hash_of=None):
    """A stored value as another writer of Setting.ini makes it, on one line."""
    plain = (hash_text(payload) if hash_of is None else hash_of) + payload
    return ref.encrypt_text(plain, key, 1, False, layout).replace("\r\n", "")


def reference_decode(value, key):
    """(ok, payload) as the tool's DecodeSettingValue sees it."""
    plain = ref.decrypt_text(value, key, 1, False)
    return plain[:32] == hash_text(plain[32:]), plain[32:]


def parse_ini(data):
    """[(section, key, value)] of a Setting.ini, checking its lines end with CR LF."""
    text = data.decode("ascii")
    assert text.endswith("\r\n") and "\n" not in text.replace("\r\n", ""), "CR LF lines"
    out, section = [], None
    for line in text.split("\r\n")[:-1]:
        if line.startswith("["):
            section = line[1:line.index("]")]
        elif line:
            key, value = line.split("=", 1)
            out.append((section, key, value))
    return out


SERVICE_FILE = "ZoraQvConnectWebService.asmx"
CLIENT_BASE = "https://zrkq.example/クラウド/a&b/"


def client_documents():
    """{name: (document bytes, its text)} as other writers of Settings_Client.xml make them."""
    body = ('<Settings AppName="接続確認" AppType="Client">\r\n'
            '  <DataSnapSetting Host="ds" />\r\n  <DBSetting />\r\n  <TicketSetting />\r\n'
            '  <WebSetting URL="https://zrkq.example/クラウド/a&amp;b/" />\r\n</Settings>\r\n')
    long_body = body.replace("<DBSetting />", "<!-- " + "x" * 40000 + " -->\r\n  <DBSetting />")

    def doc(encoding):
        return f'<?xml version="1.0" encoding="{encoding}"?>\r\n'

    def encoded(encoding, codec, sample):
        """The document in an 8-bit encoding, characters it lacks as character references."""
        text = doc(encoding) + body.replace("<DBSetting />", f'<DBSetting Note="{sample}" />')
        data = text.encode(codec, "xmlcharrefreplace")
        return data, data.decode(codec)

    return {
        "utf-8": ((doc("UTF-8") + body).encode("utf-8"), doc("UTF-8") + body),
        "utf-8 with byte order mark": (b"\xef\xbb\xbf" + (doc("utf-8") + body).encode("utf-8"), doc("utf-8") + body),
        "utf-16 le": ((doc("UTF-16") + body).encode("utf-16"), doc("UTF-16") + body),
        "utf-16 be": (b"\xfe\xff" + (doc("UTF-16") + body).encode("utf-16-be"), doc("UTF-16") + body),
        "shift_jis": ((doc("Shift_JIS") + body).encode("cp932"), doc("Shift_JIS") + body),
        "us-ascii": encoded("US-ASCII", "ascii", "plain"),
        "iso-8859-1": encoded("ISO-8859-1", "latin-1", "Zoë café"),
        "windows-1252": encoded("windows-1252", "cp1252", "€ “quoted” – ok"),
        "euc-jp": encoded("EUC-JP", "euc_jp", "ユーザー設定"),
        "over 32 KiB": ((doc("UTF-8") + long_body).encode("utf-8"), doc("UTF-8") + long_body),
    }


class Tests:
    def __init__(self, host, win, keys, checker, tmp):
        self.host = [host]
        self.win = win
        self.key = keys["settings"]
        self.client_key = keys["client-settings"]
        self.c = checker
        self.tmp = tmp

    def run(self, prog, args, stdin=b""):
        return self.c.run(prog, args, stdin=stdin, cwd=self.tmp, secret=self.key)

    def ok(self, r, what):
        # settings-ini --force names what the tool would lack as warnings: these files are
        # deliberately partial.
        err = b"".join(l + b"\n" for l in r.err.splitlines() if not l.startswith(b"zrkqadmin: settings-ini: warning: "))
        return self.c.expect(r.rc == 0 and err == b"", what + ": exit 0, nothing on stderr", r)

    def path(self, name):
        return os.path.join(self.tmp, name)

    # ------------------------------------------------------------ host vs reference

    def reference(self):
        for name, payload in PAYLOADS.items():
            what = f"reference -> setting-decode: {name}"
            r = self.run(self.host, ["setting-decode", reference_value(payload, self.key)])
            if self.ok(r, what):
                self.c.expect(r.out == (payload + "\n").encode("utf-8"), what, r)
            what = f"setting-encode -> reference: {name}"
            r = self.run(self.host, ["setting-encode", "--", payload])
            if self.ok(r, what):
                value = r.out.decode("ascii")
                self.c.expect(value.endswith("\n") and "\r" not in value and value.count("\n") == 1,
                              what + ": one line", r)
                try:
                    self.c.expect(reference_decode(value.strip(), self.key) == (True, payload), what, r)
                except ref.DecryptionError as e:
                    self.c.expect(False, what + f": reference cannot decrypt ({e})", r)
        # A value in the text format's broken lines, through standard input.
        value = ref.encrypt_text(hash_text(PAYLOADS["long"]) + PAYLOADS["long"], self.key, 1, False, "breaks")
        r = self.run(self.host, ["setting-decode", "-"], stdin=value.encode("ascii") + b"\r\n")
        self.c.expect(r.rc == 0 and r.out == (PAYLOADS["long"] + "\n").encode(), "reference value with line breaks", r)
        # Values whose check fails: upper-case hash text, 32 characters, another key.
        payload = PAYLOADS["ascii"]
        failing = {
            "upper-case hash text": reference_value(payload, self.key, hash_of=hash_text(payload).upper()),
            "32 characters": reference_value("", self.key, hash_of="a" * 32),
            "check data under another key": ref.encrypt_text(hash_text(payload) + payload, "not the key", 1, True,
                                                             "none"),
        }
        for name, value in failing.items():
            r = self.run(self.host, ["setting-decode", value])
            self.c.expect(r.rc == 1 and r.out == b"" and r.err.startswith(b"zrkqadmin: setting-decode: check failed"),
                          f"setting-decode refuses: {name}", r)

        # A whole Setting.ini written by the reference, listed by settings-ini --read.
        lines = ["[Info]", "AoCode=" + reference_value("AO-0001", self.key, "breaks"),
                 "ConnectionTimeOut=" + failing["upper-case hash text"], "", "[ZORA]",
                 "VpnName=" + reference_value(PAYLOADS["japanese"], self.key)]
        with open(self.path("ref.ini"), "wb") as f:
            f.write(("\r\n".join(lines) + "\r\n").encode("ascii"))
        r = self.run(self.host, ["settings-ini", "--read", "ref.ini"])
        out = r.out.decode("utf-8", errors="replace")
        self.c.expect(r.rc == 1 and r.err == b"zrkqadmin: settings-ini: 1 of 3 values failed their check\n", "settings-ini --read", r)
        self.c.expect("  AoCode            = AO-0001\n" in out and
                      f"  VpnName = {PAYLOADS['japanese']}\n" in out and
                      "! ConnectionTimeOut = " in out and "<- check failed: hash text does not match" in out,
                      "settings-ini --read: values and marks", r)

        # settings-ini --out, read by the reference.
        assignments = {("Info", "AoCode"): "AO-0001", ("ZORA", "VpnName"): PAYLOADS["japanese"],
                       ("ZORA", "CDProductSys"): "", ("KQ", "VpnName"): PAYLOADS["long"]}
        r = self.run(self.host, ["settings-ini", "--force", "--out", "ours.ini"] +
                     [f"{s}.{k}={v}" for (s, k), v in assignments.items()])
        if self.ok(r, "settings-ini --out"):
            with open(self.path("ours.ini"), "rb") as f:
                entries = parse_ini(f.read())
            self.c.expect([(s, k) for s, k, _ in entries] == list(assignments), "settings-ini --out: names", r)
            for section, key, value in entries:
                try:
                    self.c.expect(reference_decode(value, self.key) == (True, assignments[(section, key)]),
                                  f"settings-ini --out -> reference: {section}.{key}", r)
                except (ref.DecryptionError, KeyError) as e:
                    self.c.expect(False, f"settings-ini --out -> reference: {section}.{key}: {e}", r)

        self.client_settings(self.host)

    # ------------------------------------------------------------ Settings_Client.xml

    def write_reference_documents(self):
        """Writes the reference's documents; [(name, file, text)]."""
        made = []
        for name, (data, text) in client_documents().items():
            file = "ref_" + name.replace(" ", "_") + ".xml"
            with open(self.path(file), "wb") as f:
                f.write(ref.encrypt_stream(data, self.client_key.encode("utf-8")))
            made.append((name, file, text))
        return made

    def check_read(self, r, name, text):
        what = f"reference Settings_Client.xml ({name}) -> client-settings --read"
        if self.ok(r, what):
            expected = (text + "endpoint: " + CLIENT_BASE + SERVICE_FILE + "\n").encode("utf-8")
            self.c.expect(r.out == expected, what, r)

    def check_written(self, file, url, what):
        """A document of client-settings --out, as the reference and an XML parser read it."""
        try:
            with open(self.path(file), "rb") as f:
                plain = ref.decrypt_stream(f.read(), self.client_key.encode("utf-8"))
        except (OSError, ref.DecryptionError) as e:
            self.c.expect(False, f"{what}: reference cannot decrypt ({e})")
            return
        self.c.expect(plain.startswith(b'<?xml version="1.0" encoding="UTF-8"?>'), what + ": declaration first")
        root = ET.fromstring(plain)
        groups = [child.tag for child in root]
        self.c.expect(root.get("AppName") == "ZRKQConfirmConnect" and
                      groups == ["DataSnapSetting", "DBSetting", "TicketSetting", "WebSetting"], what + ": layout")
        self.c.expect(root.find("WebSetting").get("URL") == url, what + ": URL")

    def client_settings(self, prog):
        for name, file, text in self.write_reference_documents():
            self.check_read(self.c.run(prog, ["client-settings", "--read", file], cwd=self.tmp,
                                       secret=self.client_key), name, text)
        r = self.c.run(prog, ["client-settings", "--url", CLIENT_BASE, "--out", "ours.xml"], cwd=self.tmp,
                       secret=self.client_key)
        if self.ok(r, "client-settings --out"):
            self.check_written("ours.xml", CLIENT_BASE, "client-settings --out -> reference")

    # ------------------------------------------------------------ host vs win64

    def win64(self):
        made = {}
        for name, payload in PAYLOADS.items():
            r = self.run(self.host, ["setting-encode", "--", payload])
            self.ok(r, f"host setting-encode {name}")
            made[name] = r.out.decode("ascii").strip()
        r = self.run(self.host, ["settings-ini", "--force", "--out", "host.ini", "ZORA.VpnName=" + PAYLOADS["japanese"],
                                 "Info.AoCode=AO-0001"])
        self.ok(r, "host settings-ini --out")
        jobs = [["setting-decode", made[name]] for name in PAYLOADS]
        jobs += [["setting-encode", "--", payload] for payload in PAYLOADS.values()]
        jobs += [["settings-ini", "--read", "host.ini"],
                 ["settings-ini", "--force", "--out", "win.ini", "ZORA.VpnName=" + PAYLOADS["japanese"], "Info.AoCode=AO-0001"]]
        results = self.c.run_many(self.win, jobs, cwd=self.tmp, secret=self.key)
        n = len(PAYLOADS)
        for i, (name, payload) in enumerate(PAYLOADS.items()):
            r = results[i]
            if self.ok(r, f"host -> win64 setting-decode {name}"):
                self.c.expect(r.out == (payload + "\n").encode("utf-8"), f"host -> win64: {name}", r)
            r = results[n + i]
            if self.ok(r, f"win64 setting-encode {name}"):
                value = r.out.decode("ascii")
                self.c.expect(value.count("\n") == 1 and "\r" not in value, f"win64 setting-encode {name}: one line", r)
                back = self.run(self.host, ["setting-decode", value.strip()])
                self.c.expect(back.rc == 0 and back.out == (payload + "\n").encode("utf-8"),
                              f"win64 -> host: {name}", back)
        listing, written = results[-2:]
        expected = f"[ZORA]\n  VpnName = {PAYLOADS['japanese']}\n[Info]\n  AoCode = AO-0001\n".encode("utf-8")
        self.c.expect(listing.rc == 0 and listing.out == expected, "win64 settings-ini --read of a host file", listing)
        if self.ok(written, "win64 settings-ini --out"):
            r = self.run(self.host, ["settings-ini", "--read", "win.ini"])
            self.c.expect(r.rc == 0 and r.out == expected, "host settings-ini --read of a win64 file", r)

        # Settings_Client.xml: the reference's documents read by the win64 build, and its
        # own written one read by the reference and the host build.
        documents = self.write_reference_documents()
        jobs = [["client-settings", "--read", file] for _, file, _ in documents]
        jobs.append(["client-settings", "--url", CLIENT_BASE, "--out", "win.xml"])
        results = self.c.run_many(self.win, jobs, cwd=self.tmp, secret=self.client_key)
        for (name, _, text), r in zip(documents, results):
            self.check_read(r, "win64 " + name, text)
        if self.ok(results[-1], "win64 client-settings --out"):
            self.check_written("win.xml", CLIENT_BASE, "win64 client-settings --out -> reference")
            r = self.c.run(self.host, ["client-settings", "--read", "win.xml"], cwd=self.tmp, secret=self.client_key)
            self.c.expect(r.rc == 0 and r.out.endswith(("endpoint: " + CLIENT_BASE + SERVICE_FILE + "\n").encode()),
                          "host client-settings --read of a win64 file", r)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zrkqadmin", required=True)
    parser.add_argument("--config-header", required=True)
    parser.add_argument("--win", nargs=3, metavar=("WINE_RUN", "PREFIX", "WIN_ZRKQADMIN"))
    args = parser.parse_args()
    checker = Checker("settings-win64" if args.win else "settings")
    with tempfile.TemporaryDirectory(prefix="zrkq-interop-") as tmp:
        tests = Tests(os.path.abspath(args.zrkqadmin), args.win, read_deployment_keys(args.config_header), checker, tmp)
        if args.win:
            tests.win64()
        else:
            tests.reference()
    return checker.finish()


if __name__ == "__main__":
    sys.exit(main())
