#!/usr/bin/python3
"""Setting.ini values between zrkqadmin and the independent reference implementation
(host), and between the host and win64 builds.

Usage: interop_settings.py --zrkqadmin HOST_ZRKQADMIN --config-header PATH
                           [--win WINE_RUN PREFIX WIN_ZRKQADMIN]

A stored value is the encrypted text (variant 1, no check data, settings key) of the
payload's hash text (MD5 of its UTF-8 bytes, lower-case hex) followed by the payload.
Values made by the reference decode with setting-decode and settings-ini --read; values
and files made by setting-encode and settings-ini --out decode with the reference. With
--win the same crosses between the builds (code page 932 on both sides).
"""

import argparse
import hashlib
import os
import sys
import tempfile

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


class Tests:
    def __init__(self, host, win, keys, checker, tmp):
        self.host = [host]
        self.win = win
        self.key = keys["settings"]
        self.c = checker
        self.tmp = tmp

    def run(self, prog, args, stdin=b""):
        return self.c.run(prog, args, stdin=stdin, cwd=self.tmp, secret=self.key)

    def ok(self, r, what):
        return self.c.expect(r.rc == 0 and r.err == b"", what + ": exit 0, nothing on stderr", r)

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
            self.c.expect(r.rc == 1 and r.out == b"" and r.err.startswith(b"zrkqadmin: check failed"),
                          f"setting-decode refuses: {name}", r)

        # A whole Setting.ini written by the reference, listed by settings-ini --read.
        lines = ["[Info]", "AoCode=" + reference_value("AO-0001", self.key, "breaks"),
                 "ConnectionTimeOut=" + failing["upper-case hash text"], "", "[ZORA]",
                 "VpnName=" + reference_value(PAYLOADS["japanese"], self.key)]
        with open(self.path("ref.ini"), "wb") as f:
            f.write(("\r\n".join(lines) + "\r\n").encode("ascii"))
        r = self.run(self.host, ["settings-ini", "--read", "ref.ini"])
        out = r.out.decode("utf-8", errors="replace")
        self.c.expect(r.rc == 1 and r.err == b"zrkqadmin: 1 of 3 values failed their check\n", "settings-ini --read", r)
        self.c.expect("  AoCode            = AO-0001\n" in out and
                      f"  VpnName = {PAYLOADS['japanese']}\n" in out and
                      "! ConnectionTimeOut = " in out and "<- check failed: hash text does not match" in out,
                      "settings-ini --read: values and marks", r)

        # settings-ini --out, read by the reference.
        assignments = {("Info", "AoCode"): "AO-0001", ("ZORA", "VpnName"): PAYLOADS["japanese"],
                       ("ZORA", "CDProductSys"): "", ("KQ", "VpnName"): PAYLOADS["long"]}
        r = self.run(self.host, ["settings-ini", "--out", "ours.ini"] +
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

    # ------------------------------------------------------------ host vs win64

    def win64(self):
        made = {}
        for name, payload in PAYLOADS.items():
            r = self.run(self.host, ["setting-encode", "--", payload])
            self.ok(r, f"host setting-encode {name}")
            made[name] = r.out.decode("ascii").strip()
        r = self.run(self.host, ["settings-ini", "--out", "host.ini", "ZORA.VpnName=" + PAYLOADS["japanese"],
                                 "Info.AoCode=AO-0001"])
        self.ok(r, "host settings-ini --out")
        jobs = [["setting-decode", made[name]] for name in PAYLOADS]
        jobs += [["setting-encode", "--", payload] for payload in PAYLOADS.values()]
        jobs += [["settings-ini", "--read", "host.ini"],
                 ["settings-ini", "--out", "win.ini", "ZORA.VpnName=" + PAYLOADS["japanese"], "Info.AoCode=AO-0001"]]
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
