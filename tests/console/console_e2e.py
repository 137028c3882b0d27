#!/usr/bin/python3
"""zrkqadmin.exe on a real console and on pipes, under wine64.

Run through wine-run.sh with ZRKQ_RUN_UNIX=1 (ZRKQ_WINE names wine64):
    console_e2e.py ZRKQADMIN_EXE

Console: wine's cmd in a pseudo-terminal, switched to code page 932 with chcp, runs
zrkqadmin.exe; wine's console writes what the program wrote as UTF-8 to the terminal.
Japanese text from log-decode and from an error message must arrive as the characters
they are (UTF-8 bytes written as if they were code page 932 arrive as other characters).
Pipes: standard output is UTF-8 without a byte-order mark, --json is ASCII, and standard
input that is not UTF-8 is refused.
"""

import json
import os
import pty
import select
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True

MESSAGE = "【接続】失敗しました"
WINE = os.environ.get("ZRKQ_WINE", "wine64")


class Checker:
    def __init__(self, name):
        self.name, self.cases, self.failures = name, 0, 0

    def expect(self, condition, what, detail):
        self.cases += 1
        if not condition:
            self.failures += 1
            print(f"FAIL [{self.name}] {what}\n  {detail!r}", file=sys.stderr)

    def finish(self):
        print(f"{self.name}: {self.cases - self.failures}/{self.cases} checks passed")
        return 1 if self.failures else 0


def win(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def on_console(command_line, typed=(), timeout=60):
    """Runs cmd /c COMMAND_LINE in a pseudo-terminal; returns (exit code, terminal bytes)."""
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="dumb")
    pid, fd = pty.fork()
    if pid == 0:
        os.execvpe(WINE, [WINE, "cmd", "/c", command_line], env)
    out = b""
    deadline = time.time() + timeout
    sent = False
    while time.time() < deadline:
        if typed and not sent and time.time() > deadline - timeout + 8:
            for piece in typed:
                os.write(fd, piece)
                time.sleep(1)
            sent = True
        ready, _, _ = select.select([fd], [], [], 0.5)
        if ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                break
            if not data:
                break
            out += data
    else:
        os.kill(pid, 9)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return os.waitstatus_to_exitcode(status), out


def run_piped(args, stdin=b""):
    return subprocess.run([WINE] + args, input=stdin, capture_output=True, timeout=120)


def main():
    exe = sys.argv[1]
    c = Checker("console")
    with tempfile.TemporaryDirectory(prefix="zrkq-console-") as tmp:
        log = os.path.join(tmp, "ZRKQConnect.log")
        with open(log, "wb") as f:
            f.write(b"[2026/12/16 10:15:00] \r\nErrorMsgST/\r\n" + MESSAGE.encode("cp932") + b"\r\n/ErrorMsgED\r\n\r\n")
        missing = os.path.join(tmp, "ない.log")

        # The console, code page 932.
        code, out = on_console(f"chcp 932 >nul & {win(exe)} log-decode --codepage 932 {win(log)}")
        c.expect(code == 0 and MESSAGE.encode("utf-8") in out,
                 "log-decode on a code page 932 console shows the Japanese message", out)
        code, out = on_console(f"chcp 932 >nul & {win(exe)} log-decode {win(missing)}")
        c.expect(code != 0 and "zrkqadmin: log-decode: cannot read".encode() in out and
                 "ない.log".encode("utf-8") in out, "an error message with a Japanese path on the console", out)

        want = run_piped([exe, "hash-text", "接続"]).stdout
        # Pipes: UTF-8 without a byte-order mark, --json in ASCII, refused non-UTF-8 input.
        r = run_piped([exe, "log-decode", "--codepage", "932", win(log)])
        c.expect(r.returncode == 0 and MESSAGE.encode("utf-8") in r.stdout and not r.stdout.startswith(b"\xef\xbb\xbf"),
                 "log-decode to a pipe: UTF-8", r)
        r = run_piped([exe, "log-decode", "--json", "--codepage", "932", win(log)])
        c.expect(r.returncode == 0 and all(b < 0x80 for b in r.stdout) and
                 json.loads(r.stdout)["message"] == MESSAGE, "log-decode --json to a pipe: ASCII", r)
        r = run_piped([exe, "hash-text", "-"], stdin="接続".encode("cp932"))
        c.expect(r.returncode == 1 and r.stdout == b"" and
                 r.stderr.startswith(b"zrkqadmin: hash-text: standard input is not UTF-8 text"),
                 "hash-text - refuses code page 932 bytes on a pipe", r)
        r = run_piped([exe, "hash-text", "-"], stdin="接続\r\n".encode("utf-8"))
        c.expect(r.returncode == 0 and r.stdout == want, "hash-text - reads UTF-8 from a pipe", r)
    return c.finish()


if __name__ == "__main__":
    sys.exit(main())
