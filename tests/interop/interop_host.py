#!/usr/bin/python3
"""Interoperability of the host zrkqadmin with the independent reference implementation.

Usage: interop_host.py --zrkqadmin PATH --config-header PATH [--errorlog-program PATH] GROUP
GROUP: text-ours-to-reference, text-reference-to-ours, layouts, files, failures, cli,
params, logs (logs needs --errorlog-program: the test program that writes a shared
error log record through TZRCON64Util::WriteErrorLog).
Every group runs its whole table and reports each failing case; exit 1 if any failed.
"""

import argparse
import datetime
import hashlib
import json
import itertools
import os
import re
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import reference_format as ref  # noqa: E402
from harness import KEYS, TEXTS, Checker, data_of_size  # noqa: E402

VARIANTS = (1, 2)
CHECKS = (False, True)
KEY_NAMES = {"settings": "kSettingsKey", "log": "kLogKey", "phonebook": "kPhonebookKey",
             "client-settings": "kClientSettingsKey"}
FILE_SIZES = (0, 1, 15, 16, 32768, 32769, 100000)


def read_deployment_keys(header_path):
    """The built-in keys of this build, from the generated configuration header."""
    with open(header_path, encoding="utf-8") as f:
        source = f.read()
    keys = {}
    for name, constant in KEY_NAMES.items():
        m = re.search(constant + r'\[\] = u"((?:[^"\\]|\\.)*)";', source)
        if not m:
            raise SystemExit(f"{constant} not found in {header_path}")
        keys[name] = re.sub(r"\\(.)", r"\1", m.group(1))
    return keys


def read_param_pieces(header_path):
    """The parameter key pieces of this build."""
    with open(header_path, encoding="utf-8") as f:
        source = f.read()
    pieces = []
    for constant in ("kParamKey1", "kParamKey2"):
        m = re.search(constant + r'\[\] = u"((?:[^"\\]|\\.)*)";', source)
        if not m:
            raise SystemExit(f"{constant} not found in {header_path}")
        pieces.append(re.sub(r"\\(.)", r"\1", m.group(1)))
    return tuple(pieces)


# Dial values that cross the parameter channel: a phonebook path with a space, quotes,
# commas, empty values, Japanese (code page 932), a tab, and a value that starts with '-'.
PARAM_VALUES = [
    ["C:\\Users\\Taro Yamada\\AppData\\Local\\Temp\\ZRCON7\\ZRCON7.pbk", "ZRCLVPN", "user01",
     'p@ss"w0rd', "vpn.example.invalid"],
    ["", "a,b", ",", '""', ""],
    ["ＺＯＲＡ３クラウド", "パスワード①～", "ｶﾀｶﾅ", "tab\there", "-dash"],
    # Outside code page 932: only text variant 2 carries them.
    ["C:\\Users\\Zoë\\AppData\\Local\\Temp\\{527A491C-F5C5-43DC-99B7-251EB04769EE}\\X", "ZRCLVPN",
     "zoë", "pa€€word", "vpn.example.invalid"],
]


def in_code_page(values):
    try:
        "".join(values).encode("cp932")
        return True
    except UnicodeEncodeError:
        return False
# (made, read, accepted)
PARAM_TIMES = [
    (datetime.datetime(2026, 12, 16, 10, 15, 59), datetime.datetime(2026, 12, 16, 10, 15, 59), True),
    (datetime.datetime(2026, 12, 16, 10, 15, 59), datetime.datetime(2026, 12, 16, 10, 16, 0), True),
    (datetime.datetime(2026, 12, 31, 23, 59, 30), datetime.datetime(2027, 1, 1, 0, 0, 10), True),
    (datetime.datetime(2026, 12, 16, 10, 15, 59), datetime.datetime(2026, 12, 16, 10, 17, 0), False),
]
# Joined lists made by hand, read by both implementations of the helper's reading.
JOINED_LISTS = ['  a   b  ', 'a,b', 'a , b', 'a,,b', ',a', 'a,', 'a, ', '"a ""b"""', '"open', '"ab"cd',
                'ab"cd"', '"x,y",z', '""', '\x01a\x1fb']


def at(moment):
    return moment.strftime("%Y/%m/%d %H:%M:%S")


def text_args(command, key, variant, check, layout=None):
    args = [command, "--key", key, "--variant", str(variant)]
    if check:
        args.append("--check")
    if layout:
        args += ["--layout", layout]
    return args


def line_structure(text):
    """Line lengths between CR LF pairs; a trailing '' means the text ends in CR LF."""
    return [len(line) for line in text.split("\r\n")]


class Tests:
    def __init__(self, zrkqadmin, keys, checker, config_header=None, errorlog_program=None):
        self.prog = [zrkqadmin]
        self.keys = keys
        self.c = checker
        self.pieces = read_param_pieces(config_header) if config_header else None
        self.errorlog_program = errorlog_program

    def run(self, args, **kw):
        secret = kw.pop("secret", None)
        if "--key" in args and args.index("--key") + 1 < len(args):
            secret = args[args.index("--key") + 1]
        return self.c.run(self.prog, args, secret=secret, **kw)

    def ok(self, result, what):
        return self.c.expect(result.rc == 0 and result.err == b"", what + ": exit 0, nothing on stderr", result)

    # ------------------------------------------------------------ texts

    def cases(self):
        keys = itertools.cycle(KEYS)
        for (name, text), variant, check, layout in itertools.product(TEXTS.items(), VARIANTS, CHECKS, ref.LAYOUTS):
            yield name, text, next(keys), variant, check, layout

    def text_ours_to_reference(self):
        # The reference's key derivation against OpenSSL's EVP_BytesToKey, from
        # `openssl enc -aes-256-cbc -md sha256 -S 0102030405060708 -k pass -P` (count 1).
        key, iv = ref.derive_key_iv(b"pass", bytes.fromhex("0102030405060708") + b"xyz", rounds=1)
        self.c.expect(key.hex() == "6754afff30666360617109fccd765b13c5a11013d3e0139bc2b77d6dcc037e68" and
                      iv.hex() == "e5e0abb4fc2815322fe29e9be4829842", "reference EVP_BytesToKey known answer")
        for name, text, key, variant, check, layout in self.cases():
            what = f"ours -> reference: {name} v{variant} check={check} {layout} key={key!r}"
            r = self.run(text_args("encrypt-text", key, variant, check, layout) + [text])
            if not self.ok(r, what):
                continue
            enc = r.out.decode("ascii", errors="replace")
            payload = len(ref.text_payload(text, variant)) + (ref.HEADER_SIZE if check else 0)
            stream = ref.decode_base64(enc)
            self.c.expect(len(stream) == ref.stream_length(payload), what + ": stream length", r)
            # Byte-identical layout: the reference lays the same bytes out the same way
            # (this also proves nothing follows the text).
            self.c.expect(ref.encode_base64(stream, layout) == enc, what + ": layout", r)
            try:
                plain = ref.decrypt_text(enc, key, variant, check)
                self.c.expect(plain == text, what + f": reference decrypts to {plain!r}", r)
            except ref.DecryptionError as e:
                self.c.expect(False, what + f": reference cannot decrypt ({e})", r)
        # The built-in keys are the deployment values (settings values are variant 1).
        for key_name, value in self.keys.items():
            what = f"ours -> reference: --key-name {key_name}"
            r = self.run(["encrypt-text", "--key-name", key_name, "--check", TEXTS["japanese"]], secret=value)
            if self.ok(r, what):
                plain = ref.decrypt_text(r.out.decode("ascii"), value, 1, True)
                self.c.expect(plain == TEXTS["japanese"], what, r)

    def text_reference_to_ours(self):
        manglings = itertools.cycle(["as made", "without line breaks", "with blanks and LF", "stdin"])
        for name, text, key, variant, check, layout in self.cases():
            mangling = next(manglings)
            what = f"reference -> ours: {name} v{variant} check={check} {layout} key={key!r} ({mangling})"
            enc = ref.encrypt_text(text, key, variant, check, layout)
            stdin = b""
            if mangling == "without line breaks":
                enc = enc.replace("\r\n", "")
            elif mangling == "with blanks and LF":
                # Decoding skips everything outside the alphabet.
                enc = " " + "\n ".join(enc[i:i + 10] for i in range(0, len(enc), 10)) + " \t"
            elif mangling == "stdin":
                stdin = enc.encode("ascii") + b"\r\n"
                enc = "-"
            r = self.run(text_args("decrypt-text", key, variant, check) + [enc], stdin=stdin)
            if self.ok(r, what):
                self.c.expect(r.out == text.encode("utf-8"), what + ": plain text", r)
        for key_name, value in self.keys.items():
            what = f"reference -> ours: --key-name {key_name}"
            enc = ref.encrypt_text(TEXTS["japanese"], value, 2, True)
            r = self.run(["decrypt-text", "--key-name", key_name, "--variant", "2", "--check", enc], secret=value)
            if self.ok(r, what):
                self.c.expect(r.out == TEXTS["japanese"].encode("utf-8"), what, r)

    # ------------------------------------------------------------ layouts

    def layouts(self):
        key = KEYS[0]
        # 57 consecutive stream lengths (27 .. 923; 16 and 57 are coprime) end at every
        # position of a line: 57*m + 55 and 57*m + 56 (283, 683) and whole lines (171) included.
        cases = [("a" * (16 * (blocks - 1)), layout) for blocks in range(1, 58) for layout in ref.LAYOUTS]
        results = self.c.run_many(self.prog, [text_args("encrypt-text", key, 2, False, layout) + [text]
                                              for text, layout in cases])
        for (text, layout), r in zip(cases, results):
            what = f"layout {layout}, stream {ref.stream_length(len(text))} bytes"
            if not self.ok(r, what):
                continue
            ours = r.out.decode("ascii")
            theirs = ref.encrypt_text(text, key, 2, False, layout)
            self.c.expect(line_structure(ours) == line_structure(theirs),
                          what + f": lines {line_structure(ours)} vs reference {line_structure(theirs)}", r)
            self.c.expect(ref.encode_base64(ref.decode_base64(ours), layout) == ours, what + ": bytes", r)
        # The documented shapes, independent of both implementations.
        shapes = [
            (0, "breaks", [36]), (16, "breaks", [60]), (35, "breaks", [76, 4]), (35, "none", [80]),
            (144, "none", [228]), (144, "breaks", [76, 76, 76, 0]), (144, "compat", [76, 76, 76, 0]),
            (256, "none", [380]), (256, "breaks", [76] * 5), (256, "compat", [76] * 5 + [0]),
            (271, "breaks", [76] * 5), (271, "compat", [76] * 5 + [0]),
        ]
        for size, layout, expected in shapes:
            what = f"shape of a {size}-byte text, layout {layout}"
            r = self.run(text_args("encrypt-text", key, 2, False, layout) + ["b" * size])
            if self.ok(r, what):
                got = line_structure(r.out.decode("ascii"))
                self.c.expect(got == expected, what + f": {got}, expected {expected}", r)
        # No --layout means InsertLineBreaks.
        r = self.run(["encrypt-text", "--key", key, "c" * 271])
        self.c.expect(r.rc == 0 and line_structure(r.out.decode("ascii")) == [76] * 5, "default layout", r)

    # ------------------------------------------------------------ files

    def files(self):
        keys = itertools.cycle(KEYS)
        with tempfile.TemporaryDirectory(prefix="zrkq-interop-") as tmp:
            for size in FILE_SIZES:
                data = data_of_size(size)
                key = next(keys)
                plain, enc, back = (os.path.join(tmp, f"{n}-{size}") for n in ("plain", "enc", "back"))
                with open(plain, "wb") as f:
                    f.write(data)
                what = f"encrypt-file ours -> reference, {size} bytes, key={key!r}"
                r = self.run(["encrypt-file", "--key", key, plain, enc])
                if self.ok(r, what):
                    with open(enc, "rb") as f:
                        stream = f.read()
                    self.c.expect(len(stream) == ref.stream_length(size), what + ": length", r)
                    try:
                        self.c.expect(ref.decrypt_stream(stream, key.encode()) == data, what + ": content", r)
                    except ref.DecryptionError as e:
                        self.c.expect(False, what + f": reference cannot decrypt ({e})", r)
                what = f"decrypt-file reference -> ours, {size} bytes, key={key!r}"
                with open(enc, "wb") as f:
                    f.write(ref.encrypt_stream(data, key.encode()))
                r = self.run(["decrypt-file", "--key", key, enc, back])
                if self.ok(r, what):
                    with open(back, "rb") as f:
                        self.c.expect(f.read() == data, what + ": content", r)
            # File keys by name: the phonebook and the client settings document.
            data = data_of_size(5000)
            plain, enc, back = (os.path.join(tmp, n) for n in ("named", "named.enc", "named.back"))
            with open(plain, "wb") as f:
                f.write(data)
            r = self.run(["encrypt-file", "--key-name", "phonebook", plain, enc], secret=self.keys["phonebook"])
            if self.ok(r, "encrypt-file --key-name phonebook"):
                with open(enc, "rb") as f:
                    self.c.expect(ref.decrypt_stream(f.read(), self.keys["phonebook"].encode()) == data,
                                  "encrypt-file --key-name phonebook: content", r)
            with open(enc, "wb") as f:
                f.write(ref.encrypt_stream(data, self.keys["client-settings"].encode()))
            r = self.run(["decrypt-file", "--key-name", "client-settings", enc, back],
                         secret=self.keys["client-settings"])
            if self.ok(r, "decrypt-file --key-name client-settings"):
                with open(back, "rb") as f:
                    self.c.expect(f.read() == data, "decrypt-file --key-name client-settings: content", r)
            # IN and OUT the same file: read completely before OUT is created.
            same = os.path.join(tmp, "same")
            data = data_of_size(40000)
            with open(same, "wb") as f:
                f.write(data)
            r1 = self.run(["encrypt-file", "--key", KEYS[0], same, same])
            r2 = self.run(["decrypt-file", "--key", KEYS[0], same, same])
            with open(same, "rb") as f:
                self.c.expect(r1.rc == 0 and r2.rc == 0 and f.read() == data, "IN and OUT the same file", r2)

    # ------------------------------------------------------------ failures

    def failures(self):
        key, wrong = "right-key", "wrong-key"
        # Wrong key with check data: the one wording of a wrong key, nothing on stdout.
        for variant, text in itertools.product(VARIANTS, ("ascii", "japanese")):
            made = {"reference": ref.encrypt_text(TEXTS[text], key, variant, True)}
            r = self.run(text_args("encrypt-text", key, variant, True) + [TEXTS[text]])
            made["ours"] = r.out.decode("ascii")
            for maker, enc in made.items():
                what = f"wrong key --check, v{variant} {text} made by {maker}"
                r = self.run(text_args("decrypt-text", wrong, variant, True) + [enc])
                self.c.expect(r.rc == 1 and r.out == b"" and r.err == b"zrkqadmin: decrypt-text: cannot decrypt the text: wrong key, or not an encrypted text\n", what, r)
                try:
                    ref.decrypt_text(enc, wrong, variant, True)
                    self.c.expect(False, what + ": the reference accepted the wrong key")
                except ref.DecryptionError:
                    pass
        # Damaged texts.
        good = ref.encrypt_text("damage me", key, 1, False, "none")
        stream = ref.decode_base64(good)
        damaged = {
            "header only (11 bytes)": ref.encode_base64(stream[:11], "none"),
            "empty text": "",
            "ciphertext cut short": ref.encode_base64(stream[:-1], "none"),
            "flipped last block": ref.encode_base64(stream[:-1] + bytes([stream[-1] ^ 0x55]), "none"),
        }
        for name, enc in damaged.items():
            for check in CHECKS:
                r = self.run(text_args("decrypt-text", key, 1, check) + [enc])
                self.c.expect(r.rc == 1 and r.out == b"" and r.err == b"zrkqadmin: decrypt-text: cannot decrypt the text: wrong key, or not an encrypted text\n",
                              f"damaged text: {name}, check={check}", r)

        with tempfile.TemporaryDirectory(prefix="zrkq-interop-") as tmp:
            out = os.path.join(tmp, "out")

            def expect_failure_without_out(args, what):
                r = self.run(args)
                self.c.expect(r.rc == 1 and r.err.startswith(b"zrkqadmin: ") and r.out == b"", what, r)
                if not self.c.expect(not os.path.lexists(out), what + ": no OUT left behind", r):
                    os.remove(out)  # keep the next case independent

            # A wrong key: 32768 and 100000 bytes are the cases where the chunks before the
            # failing last one come out as garbage; 0 bytes is where an empty result is right
            # for the right key.
            for size in (0, 16, 32768, 100000):
                enc = os.path.join(tmp, f"wrong-{size}")
                with open(enc, "wb") as f:
                    f.write(harness.stream_for_wrong_key(data_of_size(size), key, wrong, size))
                expect_failure_without_out(["decrypt-file", "--key", wrong, enc, out],
                                           f"decrypt-file with a wrong key, {size} bytes")
            # Files that are no encrypted stream.
            for name, content in {"empty": b"", "10 bytes": b"0123456789", "header only": bytes(11),
                                  "not whole blocks": data_of_size(11 + 17)}.items():
                bad = os.path.join(tmp, "bad")
                with open(bad, "wb") as f:
                    f.write(content)
                expect_failure_without_out(["decrypt-file", "--key", key, bad, out], f"decrypt-file of {name}")
            # Unreadable IN.
            for command in ("encrypt-file", "decrypt-file"):
                missing = os.path.join(tmp, "does-not-exist")
                expect_failure_without_out([command, "--key", key, missing, out], f"{command}: missing IN")
                expect_failure_without_out([command, "--key", key, tmp, out], f"{command}: IN is a folder")
            # OUT that cannot be created.
            src = os.path.join(tmp, "src")
            with open(src, "wb") as f:
                f.write(b"x")
            r = self.run(["encrypt-file", "--key", key, src, os.path.join(tmp, "no-such-dir", "out")])
            self.c.expect(r.rc == 1 and b"no-such-dir" in r.err, "encrypt-file: OUT in a missing folder", r)

    # ------------------------------------------------------------ command line

    def cli(self):
        help_runs = [["--help"], ["-h"]] + [[c, "--help"] for c in
                                            ("encrypt-text", "decrypt-text", "encrypt-file", "decrypt-file", "hash-text")]
        help_runs.append(["encrypt-text", "--key", "k", "--help", "x"])
        for args in help_runs:
            r = self.run(args)
            self.c.expect(r.rc == 0 and r.out.startswith(b"Usage: zrkqadmin") and r.err == b"", f"help {args}", r)

        usage_errors = [
            [], ["frobnicate"], ["encrypt-text", "--key", "k"], ["encrypt-text", "x"],
            ["encrypt-text", "--key", "k", "--key-name", "log", "x"], ["encrypt-text", "--key-name", "nope", "x"],
            ["encrypt-text", "--key", "k", "--variant", "3", "x"], ["encrypt-text", "--key", "k", "--variant", "", "x"],
            ["encrypt-text", "--key", "k", "--layout", "wrap", "x"], ["encrypt-text", "--key", "k", "--bogus", "x"],
            ["encrypt-text", "--key", "k", "-x", "y"], ["encrypt-text", "--key", "k", "x", "y"],
            ["encrypt-text", "--key", "k", "--key", "k", "x"], ["encrypt-text", "x", "--key"],
            ["encrypt-text", "--key", "k", "--check=yes", "x"],
            ["decrypt-text", "--key", "k", "--layout", "none", "x"], ["encrypt-file", "--key", "k", "in"],
            ["encrypt-file", "--key", "k", "--check", "in", "out"], ["hash-text"], ["hash-text", "--key", "k", "x"],
        ]
        for args in usage_errors:
            r = self.run(args)
            self.c.expect(r.rc == 1 and r.out == b"" and r.err.startswith(b"zrkqadmin: ") and b"--help" in r.err,
                          f"usage error {args}", r)

        # The key travels in --key=VALUE form too, and '--' ends the options.
        r = self.run(["encrypt-text", "--key=a=b", "--variant=2", "--", "--not-an-option"])
        if self.ok(r, "--key=VALUE and --"):
            self.c.expect(ref.decrypt_text(r.out.decode(), "a=b", 2) == "--not-an-option", "--key=VALUE and --", r)

        # TEXT '-' reads standard input and drops one trailing line break.
        for stdin, expected in ((b"line\r\n", "line"), (b"line\n\n", "line\n"), (b"line", "line"),
                                ("日本語\n".encode(), "日本語"), (b"", "")):
            r = self.run(["encrypt-text", "--key", "k", "--variant", "2", "-"], stdin=stdin)
            if self.ok(r, f"stdin {stdin!r}"):
                self.c.expect(ref.decrypt_text(r.out.decode(), "k", 2) == expected, f"stdin {stdin!r}", r)

        # hash-text: MD5 test vectors of RFC 1321 and a Japanese text (its UTF-8 bytes).
        for text in ("", "a", "abc", "message digest", TEXTS["japanese"]):
            r = self.run(["hash-text", text])
            self.c.expect(r.rc == 0 and r.out == hashlib.md5(text.encode()).hexdigest().encode(), f"hash-text {text!r}", r)
        r = self.run(["hash-text", "-"], stdin=b"abc\n")
        self.c.expect(r.out == b"900150983cd24fb0d6963f7d28e17f72", "hash-text from stdin", r)

        # A Setting.ini value: hash text + payload, settings key, variant 1, default layout.
        payload = "ZRCLVPN-接続"
        r = self.run(["hash-text", payload])
        value = r.out.decode() + payload
        r = self.run(["encrypt-text", "--key-name", "settings", value], secret=self.keys["settings"])
        if self.ok(r, "settings value"):
            plain = ref.decrypt_text(r.out.decode(), self.keys["settings"], 1)
            self.c.expect(plain[:32] == hashlib.md5(plain[32:].encode()).hexdigest() and plain[32:] == payload,
                          "settings value: hash text checks", r)


    # ------------------------------------------------------------ parameter channel

    def params(self):
        k1, k2 = self.pieces
        secret_pieces = [k1, k2]

        def unpack(packed, read, pieces=()):
            args = ["params-unpack", "--at", at(read)] + (["--key1", pieces[0], "--key2", pieces[1]] if pieces else [])
            r = self.run(args + [packed])
            for piece in secret_pieces + list(pieces):
                self.c.expect(piece.encode() not in r.out + r.err, "no key piece in the output", r)
            return r

        def lines(values):
            return "".join(v + "\n" for v in values).encode("utf-8")

        for values, (made, read, in_time), variant in itertools.product(PARAM_VALUES, PARAM_TIMES, (2, 1)):
            what = f"{values!r} variant {variant} made {at(made)} read {at(read)}"
            # Variant 1 turns characters that code page 932 lacks into '?': the hash
            # text no longer fits and the string is refused.
            accepted = in_time and (variant == 2 or in_code_page(values))
            # reference -> ours (read as the helper does, either variant)
            packed = ref.encrypt_params(values, made, k1, k2, variant)
            r = unpack(packed, read)
            if accepted:
                if self.ok(r, "reference -> ours: " + what):
                    self.c.expect(r.out == lines(values), "reference -> ours: values of " + what, r)
            else:
                self.c.expect(r.rc == 1 and r.out == b"" and
                              r.err == ("zrkqadmin: params-unpack: 下記文字列の復号化に失敗\r\n" + packed + "\n").encode("utf-8"),
                              "reference -> ours: refused " + what, r)
            # ours -> reference (read in the variant asked for only)
            option = ["--variant", str(variant)]
            r = self.run(["params-pack", "--at", at(made)] + option + ["--"] + values)
            if not self.ok(r, "ours pack: " + what):
                continue
            ours = r.out.decode("ascii")
            self.c.expect(ours.endswith("\n") and not any(c in ours[:-1] for c in " \r\n"),
                          "ours pack: one line " + what, r)
            if in_time and not in_code_page(values):
                # Our unpack in the variant that made it reads it, and in the other not.
                for read_as in (1, 2):
                    r = self.run(["params-unpack", "--at", at(read), "--variant", str(read_as), ours[:-1]])
                    self.c.expect((r.rc == 0 and r.out == lines(values)) == (read_as == variant == 2),
                                  f"ours unpack --variant {read_as}: {what}", r)
            try:
                got = ref.decrypt_params(ours[:-1], read, k1, k2, (variant,))
                self.c.expect(accepted and got == values, f"ours -> reference: {what}: {got!r}", r)
            except ref.DecryptionError:
                self.c.expect(not accepted, "ours -> reference: refused " + what, r)

        # Without --variant, as the tool packs: variant 1 when the values fit code page 932
        # (the string an earlier build made, which its helper reads), else variant 2. The
        # reference packs the same values with the salt header of ours: the whole string
        # must come out the same, byte for byte.
        moment = PARAM_TIMES[0][0]
        for values in PARAM_VALUES:
            expected = 1 if in_code_page(values) else 2
            r = self.run(["params-pack", "--at", at(moment), "--"] + values)
            if not self.ok(r, f"ours pack without --variant: {values!r}"):
                continue
            ours = r.out.decode("ascii").strip()
            header = ref.decode_base64(ours)[:ref.HEADER_SIZE]
            self.c.expect(ours == ref.encrypt_params(values, moment, k1, k2, expected, header=header),
                          f"ours pack without --variant is variant {expected}, byte for byte: {values!r}", r)

        # Other key pieces on both sides; the deployment pieces refuse them.
        other = ("Support-One-1", "Support-Two-2")
        moment = PARAM_TIMES[0][0]
        packed = ref.encrypt_params(PARAM_VALUES[0], moment, *other)
        r = unpack(packed, moment, other)
        self.c.expect(r.rc == 0 and r.out == lines(PARAM_VALUES[0]), "reference -> ours: --key1/--key2", r)
        r = unpack(packed, moment)
        self.c.expect(r.rc == 1, "reference -> ours: other pieces refused by the deployment pieces", r)
        r = self.run(["params-pack", "--at", at(moment), "--key1", other[0], "--key2", other[1]] + PARAM_VALUES[0])
        if self.ok(r, "ours pack --key1/--key2"):
            self.c.expect(ref.decrypt_params(r.out.decode().strip(), moment, *other) == PARAM_VALUES[0],
                          "ours -> reference: --key1/--key2", r)

        # The reading rules, on joined lists made by hand (with their right hash text).
        for joined in JOINED_LISTS:
            plain = ref.hash_text(joined) + joined
            packed = ref.encrypt_text(plain, ref.param_key(moment, k1, k2), 1, False, "none")
            r = unpack(packed, moment)  # with a note on stderr: these are not five values
            if self.c.expect(r.rc == 0, f"reading of {joined!r}: accepted", r):
                expected = ref.split_params(joined)
                self.c.expect(r.out == lines(expected), f"reading of {joined!r}: reference says {expected!r}", r)

    # ------------------------------------------------------------ logs

    def logs(self):
        log_key = self.keys["log"]
        messages = ["【TFMZRKQMonitoringMain.ConnectVPN】FAILED", "下記文字列の復号化に失敗\r\nqpoW8bkz3/KJ+",
                    "ＺＯＲＡ３クラウド：復旧処理①～ｶﾀｶﾅ"]
        with tempfile.TemporaryDirectory(prefix="zrkq-interop-") as tmp:
            # reference -> ours: a shared error log and an application log with its backup.
            shared = os.path.join(tmp, "ZRCON64.log")
            with open(shared, "wb") as f:
                for i, m in enumerate(messages):
                    f.write(ref.shared_log_record(f"2026/12/16 10:15:0{i}", m, log_key))
                f.write(ref.shared_log_record("2026/12/16 10:15:09", "エラーメッセージの暗号化に失敗", log_key,
                                              encrypt=False))
            app, old = os.path.join(tmp, "ZRKQConnect.log"), os.path.join(tmp, "ZR3CLDError.old")
            with open(app, "wb") as f:
                for i, kind in enumerate(ref.LOG_TAGS):
                    f.write(ref.application_log_entry(f"2026/12/16 10:16:0{i}", kind, messages[i], log_key))
            with open(old, "wb") as f:
                f.write(ref.application_log_entry("2026/12/15 09:00:00", "error", messages[0], log_key))

            r = self.run(["log-decode", "--json", shared, app, old])
            if self.ok(r, "log-decode of reference logs"):
                got = [json.loads(line) for line in r.out.decode("utf-8").splitlines()]
                expected = [(shared, f"2026/12/16 10:15:0{i}", "error", "ok", m) for i, m in enumerate(messages)]
                expected.append((shared, "2026/12/16 10:15:09", "error", "plain", "エラーメッセージの暗号化に失敗"))
                expected += [(app, f"2026/12/16 10:16:0{i}", kind, "ok", messages[i])
                             for i, kind in enumerate(ref.LOG_TAGS)]
                expected.append((old, "2026/12/15 09:00:00", "error", "ok", messages[0]))
                self.c.expect([(e["file"], e["timestamp"], e["kind"], e["status"], e["message"]) for e in got]
                              == expected, f"log-decode of reference logs: {got!r}", r)
            r = self.run(["log-decode", shared])
            self.c.expect(r.rc == 0 and "2026/12/16 10:15:00  error      【TFMZRKQMonitoringMain.ConnectVPN】FAILED\n"
                          in r.out.decode("utf-8"), "log-decode text of a reference shared log", r)

            # ours -> reference: records written by TZRCON64Util::WriteErrorLog in a process.
            if not self.errorlog_program:
                self.c.expect(False, "--errorlog-program is needed for the logs group")
                return
            program_data = os.path.join(tmp, "ProgramData")
            folder = os.path.join(program_data, "Morvane", "Common", "ErrorLog")
            os.makedirs(folder)
            for m in messages:
                self.c.run([self.errorlog_program], [m.replace("\r\n", "\\r\\n"), "encrypt", program_data])
            self.c.run([self.errorlog_program], [messages[2], "plain", program_data])
            name = os.path.splitext(os.path.basename(self.errorlog_program))[0] + ".log"
            with open(os.path.join(folder, name), "rb") as f:
                entries = ref.read_log(f.read())
            self.c.expect(len(entries) == 4, f"ours -> reference: 4 records in the shared log: {entries!r}")
            for (timestamp, kind, body), m in zip(entries, messages):
                try:
                    plain = ref.decrypt_text(body, log_key, 1)
                    self.c.expect(re.fullmatch(r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d", timestamp) and kind == "error" and
                                  plain == ref.hash_text(m) + m, f"ours -> reference: record of {m!r}: {plain!r}")
                except ref.DecryptionError as e:
                    self.c.expect(False, f"ours -> reference: record of {m!r} does not decrypt ({e})")
            if len(entries) == 4:
                self.c.expect(entries[3][2] == messages[2], "ours -> reference: unencrypted record in code page 932")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zrkqadmin", required=True)
    parser.add_argument("--config-header", required=True)
    parser.add_argument("--errorlog-program")
    parser.add_argument("group", choices=["text-ours-to-reference", "text-reference-to-ours", "layouts", "files",
                                          "failures", "cli", "params", "logs"])
    args = parser.parse_args()
    checker = Checker(args.group)
    tests = Tests(args.zrkqadmin, read_deployment_keys(args.config_header), checker, args.config_header,
                  args.errorlog_program)
    getattr(tests, args.group.replace("-", "_"))()
    return checker.finish()


if __name__ == "__main__":
    sys.exit(main())
