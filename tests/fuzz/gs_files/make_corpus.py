#!/usr/bin/python3
"""Writes the corpus of the global-shutter correction files: valid seeds
(ok_*) and broken or hostile files each reader must refuse or bound (bad_*)."""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def put(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("latin-1"))


def b16(w, h, file_size=None, header_size=128, header_bytes=None, pixels=None, magic=b"NYX-", pad=0):
    px = pixels if pixels is not None else struct.pack("<" + "H" * (w * h), *[(i * 977) & 0xFFFF for i in range(w * h)])
    hb = header_size if header_bytes is None else header_bytes
    hdr = bytearray(hb)
    hdr[0:4] = magic
    fs = header_size + w * h * 2 if file_size is None else file_size
    struct.pack_into("<IIII", hdr, 4, fs & 0xFFFFFFFF, header_size & 0xFFFFFFFF, w & 0xFFFFFFFF, h & 0xFFFFFFFF)
    return bytes(hdr) + px + bytes(pad)


os.makedirs(OUT, exist_ok=True)
# parameter files
put("ok_calcpar.ini", "// correction of camera 3001\r\nOFFSET=0x20\r\nAVG_NUMBER=100\r\n"
    "CALC_LIST_NAME= mine.defpix\r\nCALC_IMA_NAME=dark.b16\r\n")
put("bad_calcpar_paths.ini", "CALC_LIST_NAME=../../../etc/shadow\nCALC_IMA_NAME=/tmp/x\nCALC_IMA_NAME=..\\..\\x\n")
put("bad_calcpar_numbers.ini", "OFFSET=0x\nOFFSET=99999999999999999999999\nAVG_NUMBER=-5\nAVG_NUMBER=0x\n")
put("bad_calcpar_longname.ini", "CALC_IMA_NAME=" + "A" * 5000)
put("bad_calcpar_unterminated.ini", "CALC_LIST_NAME=")
put("bad_calcpar_comment_only.ini", "//OFFSET=5 AVG_NUMBER=7")
put("bad_calcpar_binary.ini", bytes(range(256)) * 4)
# defect lists
put("ok_calclist.defpix", "15;25\r\n16; 25\r\n3;1\r\n33;17\r\n2;17\r\n20;9\r\n20;10\r\n")
put("ok_calclist_block.defpix", "".join("%d;%d\n" % (x, y) for y in range(1, 18) for x in range(2, 34, 3)))
put("bad_calclist_numbers.defpix", "-1;5\n5;-1\n70000;3\n3;99999999999999999999\n2147483648;1\n")
put("bad_calclist_forms.defpix", "12 ;34\n;\n;;\n12;\n;12\nabc;def\n12:34\n\r\n\n\r")
put("bad_calclist_outside.defpix", "0;0\n65535;65535\n1;1\n40;5\n5;40\n")
put("bad_calclist_unsorted.defpix", "".join("%d;%d\n" % ((i * 7) % 32 + 2, 17 - i % 17) for i in range(300)))
put("bad_calclist_same_row.defpix", "".join("%d;5\n" % x for x in range(2, 34)) * 3)
# correction images
put("ok_calcima.b16", b16(16, 8))
put("ok_calcima_1024.b16", b16(16, 8, header_size=1024))
put("ok_calcima_tail.b16", b16(16, 8, pad=7))
put("bad_calcima_empty.b16", b"")
put("bad_calcima_short.b16", b16(16, 8)[:150])
put("bad_calcima_magic.b16", b16(16, 8, magic=b"PCO-"))
put("bad_calcima_filesize_big.b16", b16(16, 8, file_size=128 + 16 * 8 * 2 + 1000))
put("bad_calcima_filesize_small.b16", b16(16, 8, file_size=200))
put("bad_calcima_filesize_wrap.b16", b16(16, 8, file_size=0xFFFFFFFF))
put("bad_calcima_header_zero.b16", b16(16, 8, header_size=0, header_bytes=128))
put("bad_calcima_header_huge.b16", b16(16, 8, header_size=0x7FFFFFFF, header_bytes=128))
put("bad_calcima_header_past_file.b16", b16(16, 8, header_size=1000, header_bytes=128))
put("bad_calcima_cut_pixels.b16", b16(16, 8)[:-2])
put("bad_calcima_size_huge.b16", b16(16, 8, file_size=128 + 0x10000 * 0x10000 * 2, pixels=b"\0" * 512)[:4] +
    struct.pack("<IIII", 0xFFFFFFFF, 128, 0x10000, 0x10000) + bytes(108) + bytes(512))
put("bad_calcima_width_zero.b16", b16(0, 8, pixels=bytes(256)))
