#!/usr/bin/python3
"""Writes the TIFF reader's corpus: valid seeds (ok_*), hostile files that the
reader must refuse (bad_*) and damaged files it may read or refuse (any_*).
Run from this folder; needs tiffcp for the compressed seeds."""
import os
import struct
import subprocess

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
BYTE, ASCII, SHORT, LONG, RATIONAL = 1, 2, 3, 4, 5
SIZES = {BYTE: 1, ASCII: 1, SHORT: 2, LONG: 4, RATIONAL: 8}


def info_block(w, h, version=308):
    b = bytearray(896)
    struct.pack_into("<iii", b, 16, 1, w, h)
    struct.pack_into("<i", b, 116, version)
    struct.pack_into("<i", b, 200, 12)       # bit depth
    struct.pack_into("<i", b, 220, 5000)     # colour temperature
    struct.pack_into("<i", b, 232, 100)      # gamma LUT
    struct.pack_into("<ddddddddd", b, 236, 1, 0, 0, 0, 1, 0, 0, 0, 1)
    return bytes(struct.pack("<HH", 896, 0) + b + bytes(4))


def build(w, h, strips, entries, be=False, text=b""):
    """strips: list of byte strings; entries: (tag, type, values) with values a
    list of ints, or bytes for BYTE/ASCII data. "STRIPS"/"COUNTS" stand for the
    strip tables."""
    e = ">" if be else "<"
    out = bytearray(b"MM\x00\x2a" if be else b"II\x2a\x00") + bytes(4)
    out += text.ljust(56, b"\x00")[:56]
    offsets = []
    for s in strips:
        offsets.append(len(out))
        out += s
    resolved = []
    for tag, typ, vals in entries:
        if vals == "STRIPS":
            vals = offsets
        elif vals == "COUNTS":
            vals = [len(s) for s in strips]
        if isinstance(vals, (bytes, bytearray)):
            data, count = bytes(vals), len(vals) // SIZES[typ]
        else:
            fmt = {SHORT: "H", LONG: "I", BYTE: "B"}[typ]
            data, count = struct.pack(e + fmt * len(vals), *vals), len(vals)
        resolved.append([tag, typ, count, data])
    for r in resolved:
        if len(r[3]) > 4:
            if len(out) % 2:
                out += b"\x00"
            off = len(out)
            out += r[3]
            r[3] = struct.pack(e + "I", off)
    if len(out) % 2:
        out += b"\x00"
    ifd = len(out)
    struct.pack_into(e + "I", out, 4, ifd)
    out += struct.pack(e + "H", len(resolved))
    for tag, typ, count, data in resolved:
        out += struct.pack(e + "HHI", tag, typ, count) + data.ljust(4, b"\x00")
    out += bytes(4)
    return bytes(out)


def grey16(w=4, h=3, extra=(), be=False, info=True):
    rows = [struct.pack((">" if be else "<") + "H" * w, *[(y * 977 + x * 131) & 0xFFFF for x in range(w)])
            for y in range(h)]
    entries = [(256, LONG, [w]), (257, LONG, [h]), (258, SHORT, [16]), (259, SHORT, [1]), (262, SHORT, [1]),
               (273, LONG, "STRIPS"), (277, SHORT, [1]), (278, LONG, [1]), (279, LONG, "COUNTS")]
    if info:
        entries.append((50495, BYTE, info_block(w, h)))
    entries += list(extra)
    return build(w, h, rows, entries, be)


def put(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def patch_entry(data, tag, typ=None, count=None, value=None):
    """Changes one entry of the first (little-endian) directory."""
    b = bytearray(data)
    ifd = struct.unpack_from("<I", b, 4)[0]
    n = struct.unpack_from("<H", b, ifd)[0]
    for i in range(n):
        p = ifd + 2 + 12 * i
        if struct.unpack_from("<H", b, p)[0] == tag:
            if typ is not None:
                struct.pack_into("<H", b, p + 2, typ)
            if count is not None:
                struct.pack_into("<I", b, p + 4, count)
            if value is not None:
                struct.pack_into("<I", b, p + 8, value)
            return bytes(b)
    raise KeyError(tag)


def main():
    os.makedirs(OUT, exist_ok=True)
    base = grey16()
    put("ok_grey16.tif", base)
    put("ok_grey16_be.tif", grey16(be=True, info=False))
    put("ok_grey8.tif", build(5, 2, [bytes(range(5)), bytes(range(5, 10))],
                              [(256, SHORT, [5]), (257, SHORT, [2]), (258, SHORT, [8]), (273, SHORT, "STRIPS"),
                               (278, SHORT, [1]), (279, SHORT, "COUNTS")]))
    put("ok_rgb.tif", build(2, 2, [bytes(range(12))],
                            [(256, LONG, [2]), (257, LONG, [2]), (258, SHORT, [8, 8, 8]), (262, SHORT, [2]),
                             (273, LONG, "STRIPS"), (277, SHORT, [3]), (279, LONG, "COUNTS")]))
    src = os.path.join(OUT, "ok_grey16.tif")
    for opt, name in (("-c lzw:2", "ok_lzw_pred.tif"), ("-c packbits", "ok_packbits.tif"),
                      ("-B -c lzw", "ok_lzw_be.tif")):
        subprocess.run(["tiffcp"] + opt.split() + [src, os.path.join(OUT, name)], check=True)
    lzw = open(os.path.join(OUT, "ok_lzw_pred.tif"), "rb").read()

    # Truncated files.
    put("bad_empty.tif", b"")
    put("bad_header_only.tif", base[:6])
    put("bad_cut_in_strips.tif", base[:70])
    ifd = struct.unpack_from("<I", base, 4)[0]
    put("bad_cut_in_directory.tif", base[:ifd + 20])
    put("bad_mm_cut.tif", b"MM\x00\x2a\x00\x00\x00")
    # Offsets past the end and directory loops.
    put("bad_ifd_past_end.tif", base[:4] + struct.pack("<I", 0xFFFFFFF0) + base[8:])
    put("bad_ifd_is_header.tif", base[:4] + struct.pack("<I", 0) + base[8:])
    b = bytearray(base)
    struct.pack_into("<H", b, ifd, 0xFFFF)                  # entries run past the end
    put("bad_entry_count_past_end.tif", bytes(b))
    put("bad_strip_offset_past_end.tif", patch_entry(grey16(h=1), 273, value=0x7FFFFFF0))
    put("bad_strip_count_past_end.tif", patch_entry(grey16(h=1), 279, value=0x7FFFFFF0))
    put("bad_strip_table_past_end.tif", patch_entry(base, 273, value=0xFFFFFF00))
    put("bad_strip_table_huge_count.tif", patch_entry(base, 273, count=0x40000000))
    put("bad_strip_tables_differ.tif", patch_entry(base, 279, count=2))
    put("bad_info_tag_past_end.tif", patch_entry(base, 50495, value=0xFFFFF000))
    two = build(4, 2, [bytes(8), bytes(8)],
                [(256, LONG, [4]), (257, LONG, [2]), (258, SHORT, [16]), (273, LONG, "STRIPS"),
                 (279, LONG, [0xFFFFFFFF, 0xFFFFFFFF])])
    put("bad_strip_counts_overflow.tif", two)
    # Sizes that overflow or make no sense.
    put("bad_width_huge.tif", patch_entry(base, 256, value=0xFFFFFFFF))
    put("bad_pixels_overflow.tif", patch_entry(patch_entry(base, 256, value=0x10000), 257, value=0x10000))
    put("bad_width_zero.tif", patch_entry(base, 256, value=0))
    put("bad_bits_4.tif", patch_entry(base, 258, value=4))
    put("bad_bits_count_2.tif", patch_entry(base, 258, count=2))
    put("bad_compression_7.tif", patch_entry(base, 259, value=7))
    put("bad_info_tag_ascii.tif", patch_entry(base, 50495, typ=ASCII))
    put("bad_predictor_3.tif", patch_entry(lzw, 317, value=3))
    put("bad_lzw_rows_per_strip.tif", patch_entry(lzw, 278, value=2))
    put("bad_no_strips.tif", build(2, 2, [], [(256, LONG, [2]), (257, LONG, [2]), (258, SHORT, [16])]))
    # Damaged data and chain loops: read the first image or refuse, never hang.
    d = bytearray(lzw)
    off = struct.unpack_from("<I", lzw, 4)[0]          # directory after the strips
    for i in range(16, min(len(d), off), 3):
        d[i] ^= 0x5A
    put("any_lzw_garbage.tif", bytes(d))
    b = bytearray(base)
    n = struct.unpack_from("<H", b, ifd)[0]
    struct.pack_into("<I", b, ifd + 2 + 12 * n, ifd)        # next directory: itself
    put("any_next_ifd_self.tif", bytes(b))
    struct.pack_into("<I", b, ifd + 2 + 12 * n, 8)          # next directory inside the text area
    put("any_next_ifd_header.tif", bytes(b))
    put("any_lzw_empty_strips.tif", build(4, 2, [b"", b""],
                                          [(256, LONG, [4]), (257, LONG, [2]), (258, SHORT, [16]),
                                           (259, SHORT, [5]), (273, LONG, "STRIPS"), (278, LONG, [1]),
                                           (279, LONG, "COUNTS")]))
    put("any_info_tag_empty.tif", patch_entry(base, 50495, count=0))
    put("any_packbits_truncated.tif", open(os.path.join(OUT, "ok_packbits.tif"), "rb").read()[:-40])


if __name__ == "__main__":
    main()
