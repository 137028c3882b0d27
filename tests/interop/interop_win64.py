#!/usr/bin/python3
"""Interoperability of the host build of zrkqadmin with the win64 build under wine64.

Usage: interop_win64.py --host HOST_ZRKQADMIN GROUP --win WINE_RUN PREFIX WIN_ZRKQADMIN
GROUP: text, file or params. What the host build encrypts, the win64 build decrypts, and
the other way round. Wine costs about a second per process start, so each group starts a
handful of Windows processes and runs them a few at a time.
"""

import argparse
import concurrent.futures
import json
import os
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import reference_format as ref  # noqa: E402
from harness import TEXTS, Checker, data_of_size  # noqa: E402

# (variant, check data, text, layout of the encrypting side). The last is the Japanese
# variant-1 text: code page 932 on both sides (the host's setting, wine's ANSI code page).
TEXT_CASES = [
    (1, False, "ascii", "breaks"),
    (1, True, "multi-line", "compat"),
    (2, False, "multi-line", "none"),
    (2, True, "japanese", "breaks"),
    (1, True, "japanese", "compat"),
]
FILE_SIZES = (0, 16, 100000)
KEY = "Kp7-interop-鍵"
WRONG_KEY = "not-the-key"
WINE_PARALLEL = 4


def text_args(command, key, variant, check, layout=None):
    args = [command, "--key", key, "--variant", str(variant)]
    if check:
        args.append("--check")
    if layout:
        args += ["--layout", layout]
    return args


class Tests:
    def __init__(self, host, win, checker, tmp):
        self.host = [host]
        self.win = win
        self.c = checker
        self.tmp = tmp

    def on_host(self, args, stdin=b""):
        return self.c.run(self.host, args, stdin=stdin, cwd=self.tmp, secret=KEY)

    def on_windows(self, jobs):
        """Runs [(args, stdin)] under wine, a few at a time; file names are relative to
        the work folder, which is the programs' current folder on both sides."""
        with concurrent.futures.ThreadPoolExecutor(WINE_PARALLEL) as pool:
            return list(pool.map(lambda job: self.c.run(self.win, job[0], stdin=job[1], cwd=self.tmp, secret=KEY),
                                 jobs))

    def ok(self, result, what):
        return self.c.expect(result.rc == 0 and result.err == b"", what + ": exit 0, nothing on stderr", result)

    def text(self):
        made_on_host = []
        for variant, check, name, layout in TEXT_CASES:
            r = self.on_host(text_args("encrypt-text", KEY, variant, check, layout) + [TEXTS[name]])
            self.ok(r, f"host encrypt-text {name} v{variant} check={check}")
            made_on_host.append(r.out.decode("ascii", errors="replace"))

        jobs = []
        for (variant, check, name, layout), enc in zip(TEXT_CASES, made_on_host):
            jobs.append((text_args("decrypt-text", KEY, variant, check) + [enc], b""))
            jobs.append((text_args("encrypt-text", KEY, variant, check, layout) + [TEXTS[name]], b""))
        # Standard input, a wrong key, and the hash text of a Japanese argument (UTF-16
        # arguments through wmain).
        stdin_case, wrong_case = made_on_host[3], made_on_host[4]
        jobs.append((text_args("decrypt-text", KEY, 2, True) + ["-"], stdin_case.encode() + b"\r\n"))
        jobs.append((text_args("decrypt-text", WRONG_KEY, 1, True) + [wrong_case], b""))
        jobs.append((["hash-text", TEXTS["japanese"]], b""))
        results = self.on_windows(jobs)

        for i, (variant, check, name, layout) in enumerate(TEXT_CASES):
            case = f"{name} v{variant} check={check} {layout}"
            decrypted, encrypted = results[2 * i], results[2 * i + 1]
            if self.ok(decrypted, f"host -> win64: {case}"):
                self.c.expect(decrypted.out == TEXTS[name].encode(), f"host -> win64: {case}: plain text", decrypted)
            if not self.ok(encrypted, f"win64 -> host: {case}: encrypt"):
                continue
            enc = encrypted.out.decode("ascii", errors="replace")
            # Exactly the layout, byte for byte: a console that turned LF into CR LF would
            # show here as CR CR LF.
            self.c.expect(ref.encode_base64(ref.decode_base64(enc), layout) == enc,
                          f"win64 -> host: {case}: layout", encrypted)
            r = self.on_host(text_args("decrypt-text", KEY, variant, check) + [enc])
            if self.ok(r, f"win64 -> host: {case}: decrypt"):
                self.c.expect(r.out == TEXTS[name].encode(), f"win64 -> host: {case}: plain text", r)
            try:
                self.c.expect(ref.decrypt_text(enc, KEY, variant, check) == TEXTS[name],
                              f"win64 -> reference: {case}", encrypted)
            except ref.DecryptionError as e:
                self.c.expect(False, f"win64 -> reference: {case}: {e}", encrypted)

        r_stdin, r_wrong, r_hash = results[-3:]
        if self.ok(r_stdin, "win64 decrypt-text from standard input"):
            self.c.expect(r_stdin.out == TEXTS["japanese"].encode(), "win64 decrypt-text from standard input", r_stdin)
        self.c.expect(r_wrong.rc == 1 and r_wrong.out == b"" and r_wrong.err == b"zrkqadmin: decrypt-text: cannot decrypt the text: wrong key, or not an encrypted text\n",
                      "win64 decrypt-text with a wrong key and --check", r_wrong)
        r = self.on_host(["hash-text", TEXTS["japanese"]])
        self.c.expect(r_hash.rc == 0 and r_hash.out == r.out and len(r.out) == 32, "hash-text agrees", r_hash)

    def file(self):
        def path(name):
            return os.path.join(self.tmp, name)

        jobs = []
        for size in FILE_SIZES:
            with open(path(f"plain-{size}"), "wb") as f:
                f.write(data_of_size(size))
            r = self.on_host(["encrypt-file", "--key", KEY, f"plain-{size}", f"host-{size}.enc"])
            self.ok(r, f"host encrypt-file {size} bytes")
            jobs.append((["decrypt-file", "--key", KEY, f"host-{size}.enc", f"win-{size}.back"], b""))
            jobs.append((["encrypt-file", "--key", KEY, f"plain-{size}", f"win-{size}.enc"], b""))
        # A wrong key on more than 32768 bytes (where the chunks before the last one come
        # out as garbage): no OUT.
        stream = harness.stream_for_wrong_key(data_of_size(40000), KEY, WRONG_KEY, 7, last_byte_only=True)
        with open(path("wrong.enc"), "wb") as f:
            f.write(stream)
        jobs.append((["decrypt-file", "--key", WRONG_KEY, "wrong.enc", "wrong.back"], b""))
        results = self.on_windows(jobs)

        for i, size in enumerate(FILE_SIZES):
            data = data_of_size(size)
            decrypted, encrypted = results[2 * i], results[2 * i + 1]
            if self.ok(decrypted, f"host -> win64: {size} bytes"):
                with open(path(f"win-{size}.back"), "rb") as f:
                    self.c.expect(f.read() == data, f"host -> win64: {size} bytes: content", decrypted)
            if not self.ok(encrypted, f"win64 -> host: {size} bytes: encrypt"):
                continue
            with open(path(f"win-{size}.enc"), "rb") as f:
                self.c.expect(len(f.read()) == ref.stream_length(size), f"win64 encrypt-file {size} bytes: length")
            r = self.on_host(["decrypt-file", "--key", KEY, f"win-{size}.enc", f"host-{size}.back"])
            if self.ok(r, f"win64 -> host: {size} bytes: decrypt"):
                with open(path(f"host-{size}.back"), "rb") as f:
                    self.c.expect(f.read() == data, f"win64 -> host: {size} bytes: content", r)
        r = results[-1]
        self.c.expect(r.rc == 1 and r.err.startswith(b"zrkqadmin: ") and not os.path.lexists(path("wrong.back")),
                      "win64 decrypt-file with a wrong key fails and leaves no OUT", r)


    def params(self):
        """Parameter strings between the builds (Japanese values through wmain and code
        page 932 on both sides), and log-decode of a reference shared error log."""
        values = ["C:\\Users\\Taro Yamada\\ZRCON7.pbk", "ＺＯＲＡ３クラウド", "user01", 'p"w,d①', ""]
        made, read = "2026/12/31 23:59:59", "2027/01/01 00:00:30"
        r = self.on_host(["params-pack", "--at", made, "--"] + values)
        self.ok(r, "host params-pack")
        from_host = r.out.decode("ascii").strip()
        log_key = KEY  # any key serves: log-decode is told it with --key
        with open(os.path.join(self.tmp, "ZRCON64.log"), "wb") as f:
            f.write(ref.shared_log_record("2026/12/16 10:15:00", "下記文字列の復号化に失敗", log_key))
            f.write(ref.shared_log_record("2026/12/16 10:15:01", "エラーメッセージの暗号化に失敗", log_key, False))
        unpack, pack, decode = self.on_windows([
            (["params-unpack", "--at", read, from_host], b""),
            (["params-pack", "--at", made, "--"] + values, b""),
            (["log-decode", "--key", log_key, "--json", "ZRCON64.log"], b""),
        ])
        expected = "".join(v + "\n" for v in values).encode("utf-8")
        if self.ok(unpack, "host -> win64: params-unpack"):
            self.c.expect(unpack.out == expected, "host -> win64: values", unpack)
        if self.ok(pack, "win64 params-pack"):
            r = self.on_host(["params-unpack", "--at", read, pack.out.decode("ascii").strip()])
            self.c.expect(r.rc == 0 and r.out == expected, "win64 -> host: values", r)
        if self.ok(decode, "win64 log-decode of a reference shared log"):
            got = [json.loads(line) for line in decode.out.decode("utf-8").splitlines()]
            self.c.expect([(e["status"], e["message"]) for e in got] ==
                          [("ok", "下記文字列の復号化に失敗"), ("plain", "エラーメッセージの暗号化に失敗")],
                          f"win64 log-decode: {got!r}", decode)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True, help="the host build's zrkqadmin")
    parser.add_argument("group", choices=["text", "file", "params"])
    parser.add_argument("--win", nargs=argparse.REMAINDER, required=True,
                        help="the command that runs the win64 zrkqadmin (wine-run.sh PREFIX EXE)")
    args = parser.parse_args()
    if not os.access(args.host, os.X_OK):
        print(f"host zrkqadmin not found at {args.host}: build the host preset first "
              "(cmake --build build/host), or set ZRKQ_HOST_BUILD_DIR", file=sys.stderr)
        return 1
    checker = Checker("win64 " + args.group)
    with tempfile.TemporaryDirectory(prefix="zrkq-interop-win64-") as tmp:
        getattr(Tests(args.host, args.win, checker, tmp), args.group)()
    return checker.finish()


if __name__ == "__main__":
    sys.exit(main())
