#!/usr/bin/python3
"""Writes the b16 reader's corpus: valid seeds (ok_*) and hostile files the
reader must refuse (bad_*)."""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def b16(w, h, header_size=1024, file_size=None, extended=True, double=False, pixels=None, block_version=308):
    px = pixels if pixels is not None else struct.pack("<" + "H" * (w * h), *[(i * 1237) & 0xFFFF for i in range(w * h)])
    hdr = bytearray(max(header_size, 512) if header_size <= 1024 else 1024)
    hdr[0:4] = b"NYX-"
    fs = header_size + len(px) if file_size is None else file_size
    struct.pack_into("<iiii", hdr, 4, fs, header_size, w, h)
    if extended:
        struct.pack_into("<i", hdr, 20, -1)
    if double:
        struct.pack_into("<i", hdr, 68, 21316)
    if header_size >= 256:
        struct.pack_into("<iii", hdr, 128 + 16, 1, w, h)
        struct.pack_into("<i", hdr, 128 + 116, block_version)
    hs = max(0, min(header_size, 1024))
    return bytes(hdr[:hs]) + px + (bytes(512 - hs - len(px)) if hs + len(px) < 512 else b"")


def put(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    good = b16(3, 2)
    put("ok_small.b16", good)
    put("ok_double.b16", b16(2, 4, double=True))
    put("ok_old128.b16", b16(16, 16, header_size=128))
    put("ok_old300.b16", b16(16, 16, header_size=300, block_version=200))
    put("bad_empty.b16", b"")
    put("bad_cut_header.b16", good[:100])
    put("bad_declares_1024_has_700.b16", good[:700])
    put("bad_magic.b16", b"XYZ-" + good[4:])
    put("bad_negative_header_size.b16", b16(3, 2, header_size=-8))
    put("bad_header_size_huge.b16", b16(3, 2, header_size=0x7FFFFFF0))
    put("bad_file_size_below_header.b16", b16(3, 2, file_size=12))
    put("bad_file_size_negative.b16", b16(3, 2, file_size=-1))
    put("bad_too_much_data.b16", b16(3, 2, file_size=1024 + 14))
    put("bad_width_times_height_overflows.b16", b16(3, 2)[:12] + struct.pack("<ii", 0x40000000, 4) + good[20:])
    put("bad_width_zero.b16", good[:12] + struct.pack("<i", 0) + good[16:])
    put("bad_height_negative.b16", good[:16] + struct.pack("<i", -2) + good[20:])
    put("bad_short_pixels.b16", good[:1024 + 6])


if __name__ == "__main__":
    main()
