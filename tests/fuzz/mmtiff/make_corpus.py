#!/usr/bin/python3
"""Writes the multi-image reader's corpus: valid seeds (ok_*), hostile files
that the reader must refuse at open (bad_*) and damaged files it may open
and read within bounds or refuse (any_*). Run from anywhere."""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
BYTE, ASCII, SHORT, LONG, LONG8 = 1, 2, 3, 4, 16


def meta(k):
    return struct.pack("<I", 16) + bytes((j * 13 + k) & 0xFF for j in range(16))


def build(w=4, h=2, pages=3, big=False, comp=1, bits=16, patch=None, text=b"sequence"):
    """Multi-image file laid out as our writer does: header, text, each page's
    data with its metadata block, then all directories chained in order.
    patch(i, entries) may change page i's entries (tag, type, count, value)."""
    off, ent, cnt = (8, 20, 8) if big else (4, 12, 2)
    out = bytearray(b"II+\x00" + struct.pack("<HHQ", 8, 0, 0) if big else b"II*\x00" + bytes(4))
    text_at = len(out)
    out += text + b"\x00"
    data = []
    for k in range(pages):
        at = len(out)
        out += bytes((i * 7 + k) & 0xFF for i in range(w * h * ((bits + 7) // 8)))
        m = len(out)
        out += meta(k)
        data.append((at, m))
    dirs = []
    for k, (at, m) in enumerate(data):
        e = [(254, LONG, 1, 0), (256, SHORT, 1, w), (257, SHORT, 1, h), (258, SHORT, 1, bits), (262, SHORT, 1, 1),
             (273, LONG8 if big else LONG, 1, at), (277, SHORT, 1, 1), (278, SHORT, 1, h),
             (279, LONG, 1, w * h * ((bits + 7) // 8)), (259, SHORT, 1, comp), (50495, BYTE, 20, m)]
        if k == 0:
            e.append((305, ASCII, len(text) + 1, text_at))
        if patch:
            e = patch(k, e)
        dirs.append(e)
    starts = []
    pos = len(out)
    for e in dirs:
        starts.append(pos)
        pos += cnt + len(e) * ent + off
    for i, e in enumerate(dirs):
        out += struct.pack("<Q" if big else "<H", len(e))
        for tag, typ, count, value in e:
            out += struct.pack("<HHQQ" if big else "<HHII", tag, typ, count, value)
        nxt = starts[i + 1] if i + 1 < len(dirs) else 0
        out += struct.pack("<Q" if big else "<I", nxt)
    struct.pack_into("<Q" if big else "<I", out, 8 if big else 4, starts[0] if starts else 0)
    return out, starts


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(bytes(data))


def set_next(buf, starts, i, value, big=False):
    """Points page i's next-directory field at value."""
    off, ent, cnt = (8, 20, 8) if big else (4, 12, 2)
    n = struct.unpack_from("<Q" if big else "<H", buf, starts[i])[0]
    struct.pack_into("<Q" if big else "<I", buf, starts[i] + cnt + n * ent, value)


def huge_strip_bytes(big, h=4096):
    """An LZW page of one-row strips whose byte counts each reach nearly to
    the end of the file: together thousands of times the file's length."""
    typ = LONG8 if big else LONG
    width = 8 if big else 4

    def patch(at):
        return lambda k, e: [(273, typ, h, at) if t[0] == 273 else (279, typ, h, at + h * width) if t[0] == 279
                             else (278, SHORT, 1, 1) if t[0] == 278 else t for t in e]
    first, _ = build(w=4, h=h, pages=1, big=big, comp=5, patch=patch(0))
    at = len(first)
    b, _ = build(w=4, h=h, pages=1, big=big, comp=5, patch=patch(at))
    total = at + 2 * h * width
    b += b"".join(struct.pack("<Q" if big else "<I", 16) for _ in range(h))
    b += b"".join(struct.pack("<Q" if big else "<I", total - 16) for _ in range(h))
    return b


def two_strips(big, swapped, w=4, h=2):
    """Uncompressed pages of two one-row strips (the strip tables inline)."""
    row = w * 2
    typ = LONG if big else SHORT  # two of them fit in the entry
    shift = 32 if big else 16

    def patch(k, e):
        at = next(t[3] for t in e if t[0] == 273)
        first, second = (at + row, at) if swapped else (at, at + row)
        return [(273, typ, 2, first | second << shift) if t[0] == 273 else
                (279, typ, 2, row | row << shift) if t[0] == 279 else
                (278, SHORT, 1, 1) if t[0] == 278 else t for t in e]
    return build(w=w, h=h, big=big, patch=patch)[0]


def main():
    os.makedirs(OUT, exist_ok=True)
    for big in (False, True):
        sfx = "big" if big else "tif"
        write(f"ok_three_{sfx}.tif", build(big=big)[0])
        # Cycles: a directory that names itself, and one that names the first.
        b, s = build(big=big)
        set_next(b, s, 0, s[0], big)
        write(f"bad_cycle_self_{sfx}.tif", b)
        b, s = build(big=big)
        set_next(b, s, 2, s[0], big)
        write(f"bad_cycle_back_{sfx}.tif", b)
        # A huge entry count.
        b, s = build(big=big)
        struct.pack_into("<Q" if big else "<H", b, s[1], 0xFFFFFFFFFF if big else 0xFFFF)
        write(f"bad_entry_count_huge_{sfx}.tif", b)
        # The file ends inside the second directory.
        b, s = build(big=big)
        write(f"bad_cut_in_directory_{sfx}.tif", b[: s[1] + 10])
        # Sizes no image can have.
        write(f"bad_width_zero_{sfx}.tif", build(big=big, patch=lambda k, e: [(256, SHORT, 1, 0) if t[0] == 256 else t for t in e])[0])
        write(f"bad_size_huge_{sfx}.tif", build(big=big, patch=lambda k, e: [(t[0], LONG, 1, 0xFFFFFFFF) if t[0] in (256, 257) else t for t in e])[0])
        write(f"bad_bits_zero_{sfx}.tif", build(big=big, patch=lambda k, e: [(258, SHORT, 1, 0) if t[0] == 258 else t for t in e])[0])
        write(f"bad_compression_7_{sfx}.tif", build(big=big, comp=7)[0])
        # A page without strip offsets: the offset lists are out of step.
        write(f"bad_no_strip_{sfx}.tif", build(big=big, patch=lambda k, e: [t for t in e if not (k == 1 and t[0] == 273)])[0])
        # LZW strip tables that lie outside the file or do not fit the rows.
        write(f"bad_lzw_strip_past_end_{sfx}.tif", build(big=big, comp=5, patch=lambda k, e: [(273, t[1], 1, 1 << 31) if t[0] == 273 else t for t in e])[0])
        write(f"bad_lzw_strip_count_{sfx}.tif", build(big=big, comp=5, patch=lambda k, e: [(273, t[1], 1 << 30, 16) if t[0] == 273 else t for t in e])[0])
        # Damage the reader opens and must read within bounds (or refuse).
        write(f"any_strip_past_end_{sfx}.tif", build(big=big, patch=lambda k, e: [(273, t[1], 1, 1 << 31) if t[0] == 273 else t for t in e])[0])
        write(f"any_meta_past_end_{sfx}.tif", build(big=big, patch=lambda k, e: [(50495, BYTE, 1 << 31, 1 << 31) if t[0] == 50495 else t for t in e])[0])
        write(f"any_text_huge_{sfx}.tif", build(big=big, patch=lambda k, e: [(305, ASCII, 1 << 40 if big else 1 << 31, 8) if t[0] == 305 else t for t in e])[0])
        b, s = build(big=big)
        set_next(b, s, 1, len(b) + 100, big)
        write(f"any_next_past_end_{sfx}.tif", b)
        write(f"any_lzw_garbage_{sfx}.tif", build(big=big, comp=5)[0])
        write(f"any_packed_{sfx}.tif", build(big=big, comp=4097, w=16, h=2)[0])
        # The third directory names its strips twice, the first not at all:
        # the image list and the LZW strip tables would go out of step.
        write(f"bad_lzw_strip_tag_twice_{sfx}.tif", build(big=big, comp=5, patch=lambda k, e: (
            [t for t in e if t[0] != 273] if k == 0 else e + [t for t in e if t[0] == 273] if k == 2 else e))[0])
        write(f"bad_lzw_strip_bytes_huge_{sfx}.tif", huge_strip_bytes(big))
        # Two strips per page, the second row stored first; and in order.
        write(f"bad_strips_out_of_order_{sfx}.tif", two_strips(big, swapped=True))
        write(f"ok_two_strips_{sfx}.tif", two_strips(big, swapped=False))
    # Motorola byte order.
    b, _ = build()
    b[0:4] = b"MM\x00*"
    write("bad_big_endian.tif", b)
    # BigTIFF header with an offset size other than 8.
    b, _ = build(big=True)
    struct.pack_into("<H", b, 4, 4)
    write("bad_bigtiff_offset_size.tif", b)
    write("ok_rgb48_tif.tif", build(bits=48, patch=lambda k, e: [(277, SHORT, 1, 3) if t[0] == 277 else t for t in e])[0])


if __name__ == "__main__":
    main()
