#!/usr/bin/env python3
"""Writes the seed corpora of fuzz/archive.cpp and fuzz/lzss.cpp.

usage: fuzz/make_corpus.py PATH/TO/arcpack

Archives come from arcpack (raw and compressed, with no key and with the
build's index key), plus damaged copies; LZSS seeds are hand-made streams and
the compressed entries of those archives, each behind its two-byte unpacked
size."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
arcpack = os.path.abspath(sys.argv[1])
arc_dir = os.path.join(here, "corpus", "archive")
lz_dir = os.path.join(here, "corpus", "lzss")
for d in (arc_dir, lz_dir):
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)

work = tempfile.mkdtemp()
src = os.path.join(work, "src")
os.makedirs(src)
files = {
    "Script01.TXT": ("".join("<KW>line %d\r\n" % (i % 5) for i in range(40))).encode(),
    "画像.bmp": bytes((i * 7) % 256 if i % 3 else 0 for i in range(600)),
    "empty.dat": b"",
}
for name, data in files.items():
    with open(os.path.join(src, name), "wb") as f:
        f.write(data)


def pack(out, *options):
    subprocess.run([arcpack, "create", out, *options, src], check=True, stdout=subprocess.DEVNULL)
    with open(out, "rb") as f:
        return f.read()


def put(directory, name, data):
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


archives = {
    "raw_nokey.arc": pack(os.path.join(work, "a.arc"), "--key", ""),
    "raw_key.arc": pack(os.path.join(work, "b.arc")),
    "packed_nokey.arc": pack(os.path.join(work, "c.arc"), "--key", "", "--compress"),
    "packed_key.arc": pack(os.path.join(work, "d.arc"), "--compress"),
}
for name, data in archives.items():
    put(arc_dir, name, data)
packed = archives["packed_nokey.arc"]
put(arc_dir, "truncated.arc", packed[:-7])
put(arc_dir, "count_too_large.arc", struct.pack("<II", 1000, 0) + packed[8:60])
put(arc_dir, "header_only.arc", struct.pack("<II", 0, 1))
name32 = b"N" * 32 + struct.pack("<III", 3, 3, 52) + b"abc"
put(arc_dir, "unterminated_name.arc", struct.pack("<II", 1, 0) + name32)
lead = b"AB\x83\x00XYZ".ljust(32, b"Q") + struct.pack("<III", 2, 2, 52) + b"hi"
put(arc_dir, "lead_before_nul.arc", struct.pack("<II", 1, 0) + lead)

hand = {
    "literals": (8, bytes([0xFF]) + b"abcdefgh"),
    "zeros_ref": (18, bytes([0x00, 0x00, 0xFF])),
    "overlap": (6, bytes([0x01]) + b"a" + bytes([0xEE, 0xF2])),
    "into_zeros": (6, bytes([0x03]) + b"xy" + bytes([0xEC, 0xF1])),
    "past_end": (5, bytes([0x01]) + b"q" + bytes([0xEE, 0xFF])),
    "cut": (10, bytes([0x01]) + b"a" + bytes([0xEE])),
}
for name, (size, stream) in hand.items():
    put(lz_dir, name, struct.pack("<H", size) + stream)
# The compressed entries of the unkeyed archive.
count = struct.unpack_from("<I", packed, 0)[0]
for i in range(count):
    at = 8 + 44 * i
    unpacked, stored, offset = struct.unpack_from("<III", packed, at + 32)
    put(lz_dir, "entry%d" % i, struct.pack("<H", unpacked) + packed[offset:offset + stored])
shutil.rmtree(work)
