"""Small helpers shared by the interoperability drivers: running zrkqadmin, collecting
failures so that one run reports every broken case, and the tables of texts."""

import concurrent.futures
import random
import subprocess
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

import reference_format as ref

# Texts that cross between implementations. The Japanese one holds characters whose
# code page 932 forms are easy to get wrong: NEC row 13 (①), the full-width tilde that
# 932 and Shift_JIS map differently (～) and half-width katakana.
TEXTS = {
    "ascii": "Hello, ZRKQ! 0123 +/= ~",
    "empty": "",
    "16-bytes": "0123456789abcdef",
    "japanese": "ＺＯＲＡ３クラウド：復旧処理に成功しました。①～ｶﾀｶﾅ",
    # 258 bytes: with and without check data a 283-byte stream (57 * 4 + 55), where
    # the layouts breaks and compat differ.
    "multi-line": "line one\r\nline two\nend\ttab " + "x" * 231,
}

# Pass phrases: plain, UTF-8 beyond ASCII (pass phrases are UTF-8 in every variant),
# and the empty one (zero key and IV).
KEYS = ["Kp7-interop", "鍵パス①", ""]


def data_of_size(size, seed=1):
    return random.Random(seed * 1000003 + size).randbytes(size)


def stream_for_wrong_key(data, key, wrong, seed, last_byte_only=False):
    """An encrypted stream of data under key whose decryption with the wrong key fails
    for certain instead of in 255 of 256 cases: its header is drawn (deterministically)
    until the wrong key's last plain block is no valid padding. With last_byte_only, the
    last byte alone must already be invalid (above 16): wine's bcrypt looks at nothing
    else, where Windows and OpenSSL check every padding byte."""
    rnd = random.Random(seed)
    while True:
        stream = ref.encrypt_stream(data, key.encode(), header=rnd.randbytes(ref.HEADER_SIZE))
        k, iv = ref.derive_key_iv(wrong.encode(), stream[:ref.HEADER_SIZE])
        dec = Cipher(algorithms.AES(k), modes.CBC(iv)).decryptor()
        last = (dec.update(stream[ref.HEADER_SIZE:]) + dec.finalize())[-ref.BLOCK:]
        pad = last[-1]
        if pad > ref.BLOCK or (not last_byte_only and (pad == 0 or last[-pad:] != bytes([pad]) * pad)):
            return stream


class Result:
    def __init__(self, args, proc):
        self.args = args
        self.rc = proc.returncode
        self.out = proc.stdout
        self.err = proc.stderr

    def describe(self):
        return (f"command: {self.args}\n  exit {self.rc}\n  stdout {self.out[:300]!r}\n"
                f"  stderr {self.err[:300]!r}")


class Checker:
    """Runs a program and records failed expectations instead of stopping at the first."""

    def __init__(self, name):
        self.name = name
        self.failures = []
        self.cases = 0

    def run(self, prefix, args, stdin=b"", cwd=None, secret=None):
        proc = subprocess.run(list(prefix) + list(args), input=stdin, capture_output=True, cwd=cwd,
                              timeout=300)
        result = Result(args, proc)
        # The tool never shows a pass phrase it was given.
        if secret and len(secret) >= 4:
            s = secret.encode("utf-8")
            if s in result.out or s in result.err:
                self.expect(False, "key appears in the output", result)
        return result

    def run_many(self, prefix, jobs, parallel=4, **kw):
        """Runs [args] a few at a time (process start-up dominates); results in order."""
        with concurrent.futures.ThreadPoolExecutor(parallel) as pool:
            return list(pool.map(lambda args: self.run(prefix, args, **kw), jobs))

    def expect(self, condition, what, result=None):
        self.cases += 1
        if not condition:
            text = f"FAIL [{self.name}] {what}"
            if result is not None:
                text += "\n  " + result.describe()
            self.failures.append(text)
            print(text, file=sys.stderr)
        return condition

    def finish(self):
        print(f"{self.name}: {self.cases - len(self.failures)}/{self.cases} checks passed")
        return 1 if self.failures else 0
