#!/usr/bin/env python3
"""Writes two releases of one product for bench/run: OLD of 1,000 files of mixed kinds and
sizes (mostly small, a few large: text, code with calls between functions, tables, packed
data), and NEW, the same with 20 files changed the ways releases change them (edits, code
that moved, growth, a cut). Seeded and dated, so every run writes the same files.

    make_release.py OLD_DIR NEW_DIR
"""
import os
import random
import struct
import sys

FILES = 1000
CHANGED = 20
WORDS = [b"function", b"return", b"const", b"value", b"index", b"node", b"if", b"else",
         b"(", b")", b"{", b"}", b"=", b";", b"kind", b"result", b"length", b"for"]


def size_of(rng):
    # Log-uniform from 256 bytes to 128 KiB, and one file in fifty of 1 to 3 MiB.
    if rng.random() < 0.02:
        return rng.randint(1 << 20, 3 << 20)
    return int(256 * (512 ** rng.random()))


def text(rng, n):
    out = bytearray()
    while len(out) < n:
        w = rng.choice(WORDS)
        if rng.random() < 0.25:
            w += str(rng.randrange(1000)).encode()
        out += w + (b"\r\n" if rng.random() < 0.12 else b" ")
    return bytes(out[:n])


def code(rng, n):
    # Functions of opcode-like bytes calling each other with E8 rel32.
    out = bytearray(rng.randrange(0x40, 0x58) for _ in range(n))
    starts = sorted(rng.randrange(n) for _ in range(max(1, n // 700)))
    p = 0
    while p + 5 <= n:
        if rng.random() < 1 / 6:
            target = rng.choice(starts)
            out[p] = 0xE8
            out[p + 1:p + 5] = struct.pack("<i", target - (p + 5))
            p += 5
        else:
            p += 1
    return bytes(out)


def table(rng, n):
    out = bytearray()
    while len(out) < n:
        out += struct.pack("<IIHH", rng.randrange(1 << 16), 0, rng.randrange(64), 0)
    return bytes(out[:n])


def packed(rng, n):
    return rng.randbytes(n)


KINDS = [(text, "TXT", 0.45), (code, "DLL", 0.3), (table, "DAT", 0.15), (packed, "PAK", 0.1)]


def make_old(rng):
    files = {}
    for i in range(FILES):
        r = rng.random()
        for make, ext, share in KINDS:
            if r < share:
                break
            r -= share
        # Names that differ in their first four bytes keep their versioned forms apart.
        files[f"{i:04d}.{ext}"] = make(rng, size_of(rng))
    return files


def edited(rng, data):
    data = bytearray(data)
    for _ in range(rng.randint(1, 8)):
        at = rng.randrange(len(data))
        data[at:at + rng.randint(0, 40)] = rng.randbytes(rng.randint(0, 40))
    return bytes(data)


def moved(rng, data):
    # A block inserted near the start: everything after it shifts.
    at = rng.randrange(max(1, len(data) // 8))
    return data[:at] + rng.randbytes(rng.randint(16, 4096)) + data[at:]


def grown(rng, data):
    return data + data[: len(data) // 4]


def cut(rng, data):
    return data[: len(data) * 3 // 4]


CHANGES = [edited] * 12 + [moved] * 4 + [grown] * 3 + [cut]


# Every file of the old release is dated OLD_TIME, and so is every file the new one keeps; a
# changed file is dated a day later. Dates taken from the clock would differ between the two
# releases wherever writing them crossed a second, and the run would carry those files too.
OLD_TIME = 1767225600  # 2026-01-01 00:00 UTC
NEW_TIME = OLD_TIME + 86400


def write(directory, files, changed=()):
    os.makedirs(directory, exist_ok=True)
    for name, data in files.items():
        path = os.path.join(directory, name)
        with open(path, "wb") as f:
            f.write(data)
        stamp = NEW_TIME if name in changed else OLD_TIME
        os.utime(path, (stamp, stamp))


def main():
    rng = random.Random(1011)
    old = make_old(rng)
    new = dict(old)
    names = sorted(n for n in old if len(old[n]) >= 1024)
    changed = rng.sample(names, CHANGED)
    for name, change in zip(changed, CHANGES):
        new[name] = change(rng, old[name])
    write(sys.argv[1], old)
    write(sys.argv[2], new, set(changed))


if __name__ == "__main__":
    main()
