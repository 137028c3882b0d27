#!/usr/bin/python3
"""An independent implementation of the encrypted stream and text formats.

Written from the format description alone, with Python's hashlib and the
`cryptography` package, so that interoperability tests compare zrkqadmin with
something that shares none of its code.

Stream: 11-byte header (random) || AES-256-CBC/PKCS#7 ciphertext.
Key and IV: OpenSSL's EVP_BytesToKey with SHA-256, the first 8 header bytes as salt
and 2048 rounds; an empty pass phrase gives a zero key and a zero IV.
Check data: the payload is the header again, then the data.
Text variant 1: the text in code page 932; variant 2: UTF-8. Pass phrases: UTF-8.
Text: the stream in Base64, in the layout none, breaks or compat.

Also the parameter string of the dial helper and the entries of the application and
shared error logs, from their descriptions.

Usable as a module (the test drivers import it) and as a small command-line tool:
  reference_format.py encrypt-text --key K [--variant 1|2] [--check] [--layout L] TEXT
  reference_format.py decrypt-text --key K [--variant 1|2] [--check] TEXT
  reference_format.py encrypt-file --key K IN OUT
  reference_format.py decrypt-file --key K IN OUT
"""

import argparse
import hashlib
import os
import sys

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

HEADER_SIZE = 11
SALT_SIZE = 8
ROUNDS = 2048
BLOCK = 16
LINE = 76
ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
LAYOUTS = ("none", "breaks", "compat")
ENCODINGS = {1: "cp932", 2: "utf-8"}


class DecryptionError(Exception):
    """Wrong key, damaged data, or a check block that does not match."""


# ------------------------------------------------------------------ key derivation

def _sha256_repeated(data, rounds):
    digest = hashlib.sha256(data).digest()
    for _ in range(rounds - 1):
        digest = hashlib.sha256(digest).digest()
    return digest


def derive_key_iv(passphrase: bytes, header: bytes, rounds=ROUNDS):
    """EVP_BytesToKey(SHA-256, salt = header[:8], count = rounds) -> (32-byte key, 16-byte IV)."""
    if not passphrase:
        return bytes(32), bytes(16)
    salt = header[:SALT_SIZE]
    d1 = _sha256_repeated(passphrase + salt, rounds)
    d2 = _sha256_repeated(d1 + passphrase + salt, rounds)
    return d1, d2[:16]


# ------------------------------------------------------------------ stream format

def encrypt_stream(data: bytes, passphrase: bytes, check=False, header=None) -> bytes:
    if header is None:
        header = os.urandom(HEADER_SIZE)
    assert len(header) == HEADER_SIZE
    key, iv = derive_key_iv(passphrase, header)
    payload = header + data if check else data
    padder = padding.PKCS7(BLOCK * 8).padder()
    padded = padder.update(payload) + padder.finalize()
    enc = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    return header + enc.update(padded) + enc.finalize()


def decrypt_stream(stream: bytes, passphrase: bytes, check=False) -> bytes:
    header = stream[:HEADER_SIZE]
    body = stream[HEADER_SIZE:]
    if len(header) < HEADER_SIZE or not body:
        raise DecryptionError("no ciphertext after the header")
    if len(body) % BLOCK:
        raise DecryptionError("ciphertext is not a whole number of blocks")
    key, iv = derive_key_iv(passphrase, header)
    dec = Cipher(algorithms.AES(key), modes.CBC(iv)).decryptor()
    padded = dec.update(body) + dec.finalize()
    unpadder = padding.PKCS7(BLOCK * 8).unpadder()
    try:
        payload = unpadder.update(padded) + unpadder.finalize()
    except ValueError as e:
        raise DecryptionError("bad padding") from e
    if not check:
        return payload
    if len(payload) < HEADER_SIZE or payload[:HEADER_SIZE] != header:
        raise DecryptionError("check block differs from the header")
    return payload[HEADER_SIZE:]


def stream_length(payload_length: int) -> int:
    return HEADER_SIZE + BLOCK * (payload_length // BLOCK + 1)


# ------------------------------------------------------------------ Base64 layouts

def _encode_group(chunk: bytes) -> str:
    """1 to 3 bytes -> 4 characters, '=' padded (RFC 4648 section 4)."""
    n = int.from_bytes(chunk + bytes(3 - len(chunk)), "big")
    chars = [ALPHABET[(n >> shift) & 63] for shift in (18, 12, 6, 0)]
    keep = len(chunk) + 1
    return "".join(chars[:keep]) + "=" * (4 - keep)


def encode_base64(data: bytes, layout: str) -> str:
    """none: one line. breaks: CR LF after every 76 characters made of complete groups,
    also after the very last group; never after a padded final group. compat: as
    breaks, plus CR LF after a last line of 76 characters that lacks one."""
    if layout not in LAYOUTS:
        raise ValueError(layout)
    whole = len(data) - len(data) % 3
    out = []
    line = 0
    for i in range(0, whole, 3):
        out.append(_encode_group(data[i:i + 3]))
        line += 4
        if layout != "none" and line == LINE:
            out.append("\r\n")
            line = 0
    if whole < len(data):
        out.append(_encode_group(data[whole:]))
    text = "".join(out)
    if layout == "compat" and text and not text.endswith("\r\n"):
        last_line = text.rsplit("\r\n", 1)[-1]
        if len(last_line) >= LINE:
            text += "\r\n"
    return text


def decode_base64(text: str) -> bytes:
    """Skips every character outside the alphabet ('=' and line breaks included); a
    trailing run of 2 or 3 characters gives 1 or 2 bytes, a single one nothing."""
    values = [ALPHABET.index(c) for c in text if c in ALPHABET]
    out = bytearray()
    for i in range(0, len(values) - len(values) % 4, 4):
        n = (values[i] << 18) | (values[i + 1] << 12) | (values[i + 2] << 6) | values[i + 3]
        out += n.to_bytes(3, "big")
    rest = values[len(values) - len(values) % 4:]
    if len(rest) == 2:
        out.append(((rest[0] << 2) | (rest[1] >> 4)) & 0xFF)
    elif len(rest) == 3:
        n = (rest[0] << 12) | (rest[1] << 6) | rest[2]
        out += ((n >> 2) & 0xFFFF).to_bytes(2, "big")
    return bytes(out)


# ------------------------------------------------------------------ text format

def text_payload(text: str, variant: int) -> bytes:
    # Windows replaces characters that code page 932 lacks with '?'.
    return text.encode(ENCODINGS[variant], errors="replace")


def encrypt_text(text: str, key: str, variant=1, check=False, layout="breaks", header=None) -> str:
    stream = encrypt_stream(text_payload(text, variant), key.encode("utf-8"), check, header)
    return encode_base64(stream, layout)


def decrypt_text(encrypted: str, key: str, variant=1, check=False) -> str:
    payload = decrypt_stream(decode_base64(encrypted), key.encode("utf-8"), check)
    return payload.decode(ENCODINGS[variant], errors="replace")


# ------------------------------------------------------------------ hash text

def hash_text(text: str) -> str:
    """MD5 of the text's UTF-8 bytes, 32 lower-case hexadecimal digits."""
    return hashlib.md5(text.encode("utf-8")).hexdigest()


# ------------------------------------------------------------------ parameter string
#
# The dial helper's single argument: the values joined by spaces, prefixed with the
# hash text of the joined list, encrypted in text variant 1 when the list converts to
# code page 932 and back (as earlier builds always did), otherwise in text variant 2,
# under a key of the local date and time to the minute, with the CR LF pairs
# of the layout removed. Accepted under the key of the reading minute or of the minute
# before, in either variant: the hash text tells which one fits.

def param_key(when, key1: str, key2: str) -> str:
    """Day, piece 1, minute, year, piece 2, hour, month; two digits each, four for the year."""
    return f"{when.day:02d}{key1}{when.minute:02d}{when.year:04d}{key2}{when.hour:02d}{when.month:02d}"


def join_params(values) -> str:
    """Values separated by single spaces. A value with a space, a character of code 1
    to 31 or a double quote is enclosed in double quotes with its quotes doubled; so is
    (the mend) a value with a comma, and an empty value is written as two quotes."""
    def needs_quotes(v):
        return v == "" or any(1 <= ord(c) <= 32 or c in '",' for c in v)
    return " ".join('"' + v.replace('"', '""') + '"' if needs_quotes(v) else v for v in values)


def split_params(text: str):
    """The helper's reading of the joined list: leading characters 1..32 skipped; an
    item in double quotes runs to the closing quote (a doubled quote is one quote; no
    closing quote: to the end); any other item runs up to a character of code 32 or
    less or a comma; after an item, characters 1..32, then one comma and characters
    1..32 after it are skipped; a comma as the very last character adds an empty item.
    A NUL character ends the text."""
    text = text.split("\0", 1)[0]
    n = len(text)
    blank = lambda i: i < n and 1 <= ord(text[i]) <= 32  # noqa: E731
    items = []
    i = 0
    while blank(i):
        i += 1
    while i < n:
        if text[i] == '"':
            item = []
            i += 1
            while i < n:
                if text[i] == '"':
                    if i + 1 < n and text[i + 1] == '"':
                        item.append('"')
                        i += 2
                        continue
                    i += 1
                    break
                item.append(text[i])
                i += 1
            items.append("".join(item))
        else:
            start = i
            while i < n and ord(text[i]) > 32 and text[i] != ",":
                i += 1
            items.append(text[start:i])
        while blank(i):
            i += 1
        if i < n and text[i] == ",":
            if i == n - 1:
                items.append("")
            i += 1
            while blank(i):
                i += 1
    return items


def encrypt_params(values, when, key1: str, key2: str, variant=2, header=None) -> str:
    joined = join_params(values)
    text = encrypt_text(hash_text(joined) + joined, param_key(when, key1, key2), variant=variant, layout="breaks",
                        header=header)
    return text.replace("\r\n", "")


def decrypt_params(encrypted: str, when, key1: str, key2: str, variants=(2, 1)):
    """The values, or DecryptionError when the string fits neither minute."""
    import datetime
    for moment in (when, when - datetime.timedelta(minutes=1)):
        for variant in variants:
            try:
                plain = decrypt_text(encrypted, param_key(moment, key1, key2), variant=variant)
            except DecryptionError:
                continue
            if plain[:32] == hash_text(plain[32:]):
                return split_params(plain[32:])
    raise DecryptionError("the parameter string fits neither this minute's key nor the last one's")


# ------------------------------------------------------------------ logs
#
# Application log entry: "[yyyy/mm/dd hh:mm:ss] " CR LF, start tag CR LF, body CR LF,
# end tag CR LF, CR LF. Shared error log record: the same without the empty line, tag
# ErrorMsgST/ and /ErrorMsgED, and a body of hash text + message. Bodies are text
# variant 1 under the log key, on one line. Files are in code page 932.

LOG_TAGS = {"error": ("ErrorMsgST/", "/ErrorMsgED"), "exception": ("ExceptMsgST/", "/ExceptMsgED"),
            "info": ("InfoMsgST/", "/InfoMsgED")}


def log_body(message: str, key: str, with_hash: bool) -> str:
    text = (hash_text(message) if with_hash else "") + message
    return encrypt_text(text, key, variant=1, layout="breaks").replace("\r\n", "")


def shared_log_record(timestamp: str, message: str, key: str, encrypt=True) -> bytes:
    line = log_body(message, key, True) if encrypt else message
    text = f"[{timestamp}] \r\nErrorMsgST/\r\n{line}\r\n/ErrorMsgED\r\n"
    return text.encode("cp932", errors="replace")


def application_log_entry(timestamp: str, kind: str, message: str, key: str) -> bytes:
    start, end = LOG_TAGS[kind]
    text = f"[{timestamp}] \r\n{start}\r\n{log_body(message, key, False)}\r\n{end}\r\n\r\n"
    return text.encode("cp932")


def read_log(data: bytes):
    """[(timestamp, kind, body)] of the complete entries of a log file's bytes."""
    lines = data.decode("cp932", errors="replace").replace("\r\n", "\n").split("\n")
    entries = []
    for i in range(len(lines) - 3):
        head = lines[i]
        if not (head.startswith("[") and head.rstrip(" ").endswith("]")):
            continue
        for kind, (start, end) in LOG_TAGS.items():
            if lines[i + 1] == start and lines[i + 3] == end:
                entries.append((head.rstrip(" ")[1:-1], kind, lines[i + 2]))
    return entries


# ------------------------------------------------------------------ command line

def _main(argv):
    parser = argparse.ArgumentParser(description="Reference implementation of the encrypted formats.")
    sub = parser.add_subparsers(dest="command", required=True)
    for name in ("encrypt-text", "decrypt-text"):
        p = sub.add_parser(name)
        p.add_argument("--key", required=True)
        p.add_argument("--variant", type=int, choices=(1, 2), default=1)
        p.add_argument("--check", action="store_true")
        if name == "encrypt-text":
            p.add_argument("--layout", choices=LAYOUTS, default="breaks")
        p.add_argument("text")
    for name in ("encrypt-file", "decrypt-file"):
        p = sub.add_parser(name)
        p.add_argument("--key", required=True)
        p.add_argument("input")
        p.add_argument("output")
    args = parser.parse_args(argv)
    out = sys.stdout.buffer
    try:
        if args.command == "encrypt-text":
            out.write(encrypt_text(args.text, args.key, args.variant, args.check, args.layout).encode("ascii"))
        elif args.command == "decrypt-text":
            out.write(decrypt_text(args.text, args.key, args.variant, args.check).encode("utf-8"))
        else:
            with open(args.input, "rb") as f:
                data = f.read()
            key = args.key.encode("utf-8")
            result = encrypt_stream(data, key) if args.command == "encrypt-file" else decrypt_stream(data, key)
            with open(args.output, "wb") as f:
                f.write(result)
    except DecryptionError as e:
        print(f"decryption failed: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(_main(sys.argv[1:]))
