#!/usr/bin/env python3
"""The Linux zrkqadmin loads libcurl only for the commands that talk to the service.

Usage: admin_libraries.py ZRKQADMIN CLOUD-STATE-DIR

--version and the file commands (encrypt-file, decrypt-file, settings-ini, log-decode)
must start with OpenSSL's libcrypto as their only library besides the C and C++
runtimes (and, in the tests' build, the sanitizer runtimes); service-check against the
cloud stand-in (CTest fixture zrkq_cloud) must load libcurl and get the stand-in's
answer. The libraries are those whose initialisers the dynamic linker runs
(LD_DEBUG=libs), so a library opened later with dlopen counts as well.
Exit status 0 when every check passes, 1 otherwise.
"""
import os
import re
import subprocess
import sys
import tempfile

RUNTIMES = re.compile(r"^(ld-linux-x86-64|libc|libm|libstdc\+\+|libgcc_s|libasan|libubsan)\.so[.0-9]*$")
failures = []


def check(ok, what):
    print(("ok: " if ok else "FAILED: ") + what)
    if not ok:
        failures.append(what)


def loaded(admin, args, cwd):
    """(exit code, stdout, names of the libraries initialised) of one run."""
    env = dict(os.environ, LD_DEBUG="libs")
    env.pop("LD_PRELOAD", None)
    r = subprocess.run([admin, *args], cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                       check=False)
    err = r.stderr.decode(errors="replace")
    names = sorted({os.path.basename(m) for m in re.findall(r"calling init: (\S+)", err)})
    return r.returncode, r.stdout.decode(errors="replace"), names


def stand_in_port(state):
    try:
        with open(os.path.join(state, "ports"), encoding="utf-8") as f:
            for line in f:
                if line.startswith("http="):
                    return int(line.strip().split("=", 1)[1])
    except FileNotFoundError:
        pass
    sys.exit(f"no http port in {state}/ports: is the cloud stand-in running (CTest fixture zrkq_cloud)?")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    admin, state = os.path.abspath(sys.argv[1]), sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="zrkq_admin_libraries.") as tmp:
        with open(os.path.join(tmp, "plain"), "wb") as f:
            f.write(os.urandom(5000))
        open(os.path.join(tmp, "empty.log"), "wb").close()
        key = ["--key", "library test key"]
        commands = [
            ["--version"],
            ["encrypt-file", *key, "plain", "plain.enc"],
            ["decrypt-file", *key, "plain.enc", "plain.dec"],
            ["settings-ini", "--force", "--out", "Setting.ini", "Info.AoCode=A1"],
            ["settings-ini", "--read", "Setting.ini"],
            ["log-decode", "empty.log"],
        ]
        for args in commands:
            code, _, names = loaded(admin, args, tmp)
            others = [n for n in names if not RUNTIMES.match(n) and not n.startswith("libcrypto.so")]
            check(code == 0 and any(n.startswith("libcrypto.so") for n in names) and not others,
                  f"zrkqadmin {args[0]}: exit {code}, libraries beside the runtimes and libcrypto: {others}")
        with open(os.path.join(tmp, "plain"), "rb") as a, open(os.path.join(tmp, "plain.dec"), "rb") as b:
            check(a.read() == b.read(), "decrypt-file gave the input back")

        url = f"http://127.0.0.1:{stand_in_port(state)}/s/libraries-{os.getpid()}/ZoraQvConnectWebService.asmx"
        code, out, names = loaded(admin, ["service-check", "--endpoint", url], tmp)
        check("libcurl.so.4" in names, f"service-check loaded libcurl: {names}")
        status = re.search(r"^http-status: (\d+)$", out, re.M)
        check(status is not None, f"service-check got an answer of the stand-in (exit {code}): {out.strip()}")
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
