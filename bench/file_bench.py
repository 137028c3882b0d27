#!/usr/bin/env python3
"""zrkqadmin encrypt-file and decrypt-file against `openssl enc` on the same files.

Usage: file_bench.py ZRKQ_BENCH_SPAWN ZRKQADMIN WORK-DIR SIZE-MiB... [--repetitions N]
                     [--bad-input-size MiB] [--start-reference PROGRAM [--start-runs N]]

For each size, a file of that many MiB is encrypted and decrypted by the real zrkqadmin
process and by `openssl enc -aes-256-cbc` with the key and IV that the stream format
derives for the same header (so OpenSSL does the same cipher work on the same bytes,
without a derivation). The runs of one repetition go in a random order. Each run is a
child of the launcher zrkq_bench_spawn, which measures its wall time and takes its peak
resident set from wait4(). Before anything is timed, our ciphertext must equal OpenSSL's after the 11-byte
header, and the decryptions must give the input back.

With --bad-input-size, the encrypted file of that size is then given to decrypt-file
truncated, damaged and under a wrong key: each run must fail with the clear error and
leave nothing in its output folder; their peak resident sets are measured too.

With --start-reference, first `zrkqadmin --version` and PROGRAM (an empty program linked
with libcrypto) are started N times each (40), in turn in a random order, through the
same launcher: the start of the process, its shared libraries and their set-up.

Prints one measurement per line, "name value" (seconds, KiB); the names are those that
bench/run.sh's rows refer to. Exit status 1 when a check fails (the message says which).
"""
import hashlib
import os
import random
import statistics
import subprocess
import sys

MIB = 1 << 20
HEADER = 11
ROUNDS = 2048
PASS_PHRASE = "bench file key \u00e9\u3042"  # not a deployment key
WRONG_PHRASES = [f"wrong bench key {i}" for i in range(40)]


def fail(message):
    sys.exit(f"file_bench: check failed: {message}")


def derive(passphrase: bytes, header: bytes):
    """Key and IV of the stream format (EVP_BytesToKey, SHA-256, 2048 rounds)."""
    salt = header[:8]
    out, prev = b"", b""
    while len(out) < 48:
        d = prev + passphrase + salt
        for _ in range(ROUNDS):
            d = hashlib.sha256(d).digest()
        out += d
        prev = d
    return out[:32], out[32:48]


SPAWN = None  # zrkq_bench_spawn
RESULT = None  # the file it writes its result to


def run(args):
    """Runs a child through the launcher; returns (exit code, stderr, wall seconds, peak RSS KiB)."""
    child = subprocess.run([SPAWN, RESULT, *args], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, check=False)
    if child.returncode != 0:
        sys.exit(f"file_bench: zrkq_bench_spawn failed: {child.stderr.decode(errors='replace').strip()}")
    with open(RESULT) as f:
        fields = dict(kv.split("=", 1) for kv in f.read().split())
    return int(fields["exit"]), child.stderr, float(fields["wall_s"]), int(fields["peak_rss_kib"])


def checked(args, what):
    code, err, seconds, rss = run(args)
    if code != 0:
        fail(f"{what}: exit {code}: {err.decode(errors='replace').strip()}")
    return seconds, rss


def start_times(admin, reference, runs):
    """zrkqadmin --version against the reference program, start to exit."""
    cases = {"zrkqadmin": [admin, "--version"], "reference": [reference]}
    for args in cases.values():  # warm-up: the libraries in the page cache
        for _ in range(3):
            checked(args, f"{args[0]} (warm-up)")
    times = {k: [] for k in cases}
    rss = {k: [] for k in cases}
    order = list(cases)
    for _ in range(runs):
        random.shuffle(order)
        for k in order:
            seconds, kib = checked(cases[k], " ".join(cases[k]))
            times[k].append(seconds)
            rss[k].append(kib)
    for k in cases:
        print(f"files.start.{k}.time_s {statistics.median(times[k]):.6f}")
        print(f"files.start.{k}.peak_rss_kib {max(rss[k])}")
    sys.stdout.flush()


def write_input(path, size):
    """size bytes that do not compress: 1 MiB of random bytes, varied per MiB."""
    block = bytearray(os.urandom(MIB))
    with open(path, "wb") as f:
        for i in range(0, size, MIB):
            block[:8] = i.to_bytes(8, "little")
            f.write(block[: min(MIB, size - i)])


def same_bytes(a, b, skip=0):
    """Whether file a from byte skip on is file b, byte for byte."""
    with open(a, "rb") as fa, open(b, "rb") as fb:
        fa.seek(skip)
        while True:
            x, y = fa.read(MIB), fb.read(MIB)
            if x != y:
                return False
            if not x:
                return True


def main():
    argv = sys.argv[1:]
    repetitions, bad_size, reference, start_runs = 5, None, None, 40
    if "--repetitions" in argv:
        i = argv.index("--repetitions")
        repetitions = int(argv[i + 1])
        del argv[i : i + 2]
    if "--bad-input-size" in argv:
        i = argv.index("--bad-input-size")
        bad_size = int(argv[i + 1])
        del argv[i : i + 2]
    if "--start-reference" in argv:
        i = argv.index("--start-reference")
        reference = argv[i + 1]
        del argv[i : i + 2]
    if "--start-runs" in argv:
        i = argv.index("--start-runs")
        start_runs = int(argv[i + 1])
        del argv[i : i + 2]
    if len(argv) < 4:
        sys.exit(__doc__)
    global SPAWN, RESULT
    SPAWN, admin, work, sizes = argv[0], argv[1], argv[2], [int(s) for s in argv[3:]]
    RESULT = os.path.join(work, "spawn-result")
    if bad_size is not None and bad_size not in sizes:
        sys.exit("file_bench: --bad-input-size must be one of the sizes")
    openssl = "openssl"
    key_arg = ["--key", PASS_PHRASE]
    if reference is not None:
        start_times(admin, reference, start_runs)

    for mib in sizes:
        size = mib * MIB
        d = os.path.join(work, f"{mib}MiB")
        os.makedirs(d)
        p = {n: os.path.join(d, n) for n in ("plain", "ours.enc", "openssl.body", "t.enc", "t.dec", "t.body", "t.odec")}
        write_input(p["plain"], size)

        # Set-up, untimed: our stream, OpenSSL's ciphertext under its key and IV.
        checked([admin, "encrypt-file", *key_arg, p["plain"], p["ours.enc"]], f"encrypt-file {mib} MiB")
        with open(p["ours.enc"], "rb") as f:
            header = f.read(HEADER)
        key, iv = derive(PASS_PHRASE.encode(), header)
        enc = [openssl, "enc", "-aes-256-cbc", "-K", key.hex(), "-iv", iv.hex()]
        checked([*enc, "-in", p["plain"], "-out", p["openssl.body"]], f"openssl enc {mib} MiB")
        if not same_bytes(p["ours.enc"], p["openssl.body"], skip=HEADER):
            fail(f"{mib} MiB: encrypt-file's ciphertext differs from openssl enc's")

        runs = {
            ("encrypt", "zrkqadmin"): [admin, "encrypt-file", *key_arg, p["plain"], p["t.enc"]],
            ("encrypt", "openssl"): [*enc, "-in", p["plain"], "-out", p["t.body"]],
            ("decrypt", "zrkqadmin"): [admin, "decrypt-file", *key_arg, p["ours.enc"], p["t.dec"]],
            ("decrypt", "openssl"): [*enc, "-d", "-in", p["openssl.body"], "-out", p["t.odec"]],
        }
        times = {k: [] for k in runs}
        rss = {k: [] for k in runs}
        order = list(runs)
        for _ in range(repetitions):
            random.shuffle(order)
            for k in order:
                seconds, kib = checked(runs[k], f"{k[1]} {k[0]} {mib} MiB")
                times[k].append(seconds)
                rss[k].append(kib)
        if not same_bytes(p["plain"], p["t.dec"]) or not same_bytes(p["plain"], p["t.odec"]):
            fail(f"{mib} MiB: a decryption did not give the input back")
        if os.path.getsize(p["t.enc"]) != HEADER + size // 16 * 16 + 16:
            fail(f"{mib} MiB: encrypted size")
        for (op, who), values in times.items():
            print(f"files.{op}.{mib}MiB.{who}.time_s {statistics.median(values):.6f}")
            print(f"files.{op}.{mib}MiB.{who}.peak_rss_kib {max(rss[(op, who)])}")
        sys.stdout.flush()

        if mib == bad_size:
            bad_input(admin, d, p, key_arg)
        os.remove(RESULT)
        for name in ("plain", "openssl.body", "t.body", "t.odec", "t.dec", "t.enc", "ours.enc"):
            if os.path.exists(p[name]):
                os.remove(p[name])
        os.rmdir(d)


def bad_input(admin, d, p, key_arg):
    """Truncated, damaged and wrong-key input: the clear error, nothing left behind."""
    mib = os.path.getsize(p["plain"]) // MIB
    out_dir = os.path.join(d, "bad-out")
    os.makedirs(out_dir)
    out = os.path.join(out_dir, "out")

    # A wrong key passes the padding check in about 1 case of 256; the one used here is
    # drawn so that it fails: its verdict on the last two blocks (with the header, a
    # small stream of its own) is its verdict on the whole file.
    probe = os.path.join(d, "probe")
    with open(p["ours.enc"], "rb") as f:
        header = f.read(HEADER)
        f.seek(-32, os.SEEK_END)
        tail = f.read()
    with open(probe, "wb") as f:
        f.write(header + tail)
    wrong = None
    for phrase in WRONG_PHRASES:
        code, _, _, _ = run([admin, "decrypt-file", "--key", phrase, probe, out])
        if os.path.exists(out):
            os.remove(out)
        if code != 0:
            wrong = phrase
            break
    os.remove(probe)
    if wrong is None:
        fail("no wrong key found that the padding refuses")

    # Truncated inside the last block: t.enc is a good stream of its own.
    with open(p["t.enc"], "r+b") as f:
        f.truncate(os.path.getsize(p["t.enc"]) - 5)
    cases = [("wrong-key", ["--key", wrong], p["ours.enc"]), ("truncated", key_arg, p["t.enc"])]
    for name, key, source in cases:
        bad_case(admin, name, key, source, out_dir, out, mib)
    # Damaged: the last byte of the next-to-last block becomes, decrypted, the padding
    # byte of the last block: flipped, it is no valid padding length.
    with open(p["ours.enc"], "r+b") as f:
        f.seek(-17, os.SEEK_END)
        b = f.read(1)
        f.seek(-17, os.SEEK_END)
        f.write(bytes([b[0] ^ 0x55]))
    bad_case(admin, "damaged", key_arg, p["ours.enc"], out_dir, out, mib)
    os.rmdir(out_dir)


def bad_case(admin, name, key, source, out_dir, out, mib):
    code, err, seconds, kib = run([admin, "decrypt-file", *key, source, out])
    if code != 1 or not err.startswith(b"zrkqadmin: decrypt-file: cannot decrypt"):
        fail(f"decrypt-file of {name} input ({mib} MiB): exit {code}: {err.decode(errors='replace').strip()}")
    left = os.listdir(out_dir)
    if left:
        fail(f"decrypt-file of {name} input ({mib} MiB) left {left} behind")
    print(f"files.decrypt-{name}.{mib}MiB.zrkqadmin.time_s {seconds:.6f}")
    print(f"files.decrypt-{name}.{mib}MiB.zrkqadmin.peak_rss_kib {kib}")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
