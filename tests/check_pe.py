#!/usr/bin/env python3
"""Checks the PE headers of shipped programs: the system's exploit mitigations are
asked for and the files carry no symbols.

Usage: check_pe.py PROGRAM...

For every PROGRAM:
  - DllCharacteristics has DYNAMIC_BASE (ASLR) and NX_COMPAT (DEP), and on x86_64
    HIGH_ENTROPY_VA (64-bit ASLR) as well;
  - the relocations are kept (IMAGE_FILE_RELOCS_STRIPPED clear, a base relocation table
    present), without which the loader cannot move the image, whatever DYNAMIC_BASE says;
  - no COFF symbols (NumberOfSymbols zero; PointerToSymbolTable zero too, unless the
    string table that it then points to is needed for a section name longer than 8
    characters: i686's .eh_frame) and no debug section (.debug_*);
  - no import of CryptAcquireContext: the stack protector's guard is the program's own
    (platform/stack_guard_win32.cpp), not libssp's, which would load a cryptographic
    provider before the program has narrowed its DLL search.
Exit code 0 when all hold; otherwise 1, with one line per finding.
"""
import struct
import sys

IMAGE_FILE_RELOCS_STRIPPED = 0x0001
DYNAMIC_BASE = 0x0040
NX_COMPAT = 0x0100
HIGH_ENTROPY_VA = 0x0020
MACHINES = {0x014C: "i686", 0x8664: "x86_64"}
BASERELOC_DIRECTORY = 5


def findings(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"MZ" or len(data) < 0x40:
        return ["not a PE file"]
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return ["not a PE file"]
    machine, sections, _, symbol_table, symbols, optional_size, characteristics = struct.unpack_from(
        "<HHIIIHH", data, pe + 4)
    arch = MACHINES.get(machine)
    if arch is None:
        return [f"unknown machine 0x{machine:04x}"]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    if magic not in (0x10B, 0x20B):
        return [f"unknown optional header 0x{magic:x}"]
    dll_characteristics = struct.unpack_from("<H", data, optional + 70)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    count = struct.unpack_from("<I", data, directories - 4)[0]
    reloc_size = struct.unpack_from("<II", data, directories + 8 * BASERELOC_DIRECTORY)[1] \
        if count > BASERELOC_DIRECTORY else 0

    found = []
    wanted = DYNAMIC_BASE | NX_COMPAT | (HIGH_ENTROPY_VA if arch == "x86_64" else 0)
    if dll_characteristics & wanted != wanted:
        found.append(f"DllCharacteristics 0x{dll_characteristics:04x} lacks 0x{wanted & ~dll_characteristics:04x} "
                     f"(wanted 0x{wanted:04x} on {arch})")
    if characteristics & IMAGE_FILE_RELOCS_STRIPPED:
        found.append("relocations stripped (IMAGE_FILE_RELOCS_STRIPPED)")
    if reloc_size == 0:
        found.append("no base relocation table")
    if symbols != 0:
        found.append(f"symbol table present (NumberOfSymbols {symbols})")
    if b"CryptAcquireContext" in data:
        found.append("imports CryptAcquireContext (libssp's guard set-up instead of the program's own)")
    table = optional + optional_size
    long_names = False
    for i in range(sections):
        name = data[table + 40 * i:table + 40 * i + 8].rstrip(b"\0").decode("ascii", "replace")
        if name.startswith("/"):
            long_names = True
            strings = symbol_table + 18 * symbols
            offset = int(name[1:]) if name[1:].isdigit() else -1
            if symbol_table == 0 or offset < 4 or strings + offset >= len(data):
                found.append(f"section name {name} without a string table")
                continue
            name = data[strings + offset:data.index(b"\0", strings + offset)].decode("ascii", "replace")
        if name.startswith(".debug"):
            found.append(f"debug section {name}")
    if symbol_table != 0 and not long_names:
        found.append(f"symbol table present (PointerToSymbolTable 0x{symbol_table:x})")
    return found


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    bad = 0
    for path in argv[1:]:
        problems = findings(path)
        for p in problems:
            print(f"{path}: {p}")
        if not problems:
            print(f"{path}: ok")
        bad += bool(problems)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
