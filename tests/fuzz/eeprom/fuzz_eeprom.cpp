// EEPROM images from outside: any file content loads into the start of an
// image only; every field decodes and encodes back to the same bytes and a
// stored text never touches bytes outside its field; pasted blocks land
// exactly where they should in both modes (the fixed mode stays at 512); and
// the hex editor's model keeps the current byte and the selection inside the
// data under any sequence of keys, characters, clicks, scrolls and pastes.
#include "service/eepromfields.h"
#include "service/hexeditmodel.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace nyx::service;

namespace {

// The input is loaded into an image prefilled with a known byte, and that image goes through three
// independent parts: field round trips, block pastes compared with copies taken beforehand, and a
// hex editor model driven by random operations. The parts take their Reader by value, so each one
// reads the same input again from its start. A broken rule ends in abort, which the fuzzer reports
// as a crash.
void check(bool ok) {
    if (!ok) std::abort();
}

// Reads the input front to back; past the end it gives zeros.
struct Reader {
    const std::uint8_t* p;
    std::size_t n;
    std::size_t i = 0;
    // Giving zeros past the end lets an operation that was cut short still finish; loops must ask
    // more() to stop.
    std::uint8_t byte() { return i < n ? p[i++] : 0; }
    bool more() const { return i < n; }
};

void fields(const EepromImage& img, const std::uint8_t* data, std::size_t size) {
    for (const FieldRef& f : allFields()) {
        const FieldSpec& s = fieldSpec(f.id);
        const auto at = static_cast<std::size_t>(fieldOffset(f));
        const std::uint32_t v = readField(img, f);
        EepromImage copy = img;
        writeField(copy, f, v);
        // The whole image is compared, so a write that spills into a neighbouring field is caught
        // too.
        check(copy == img);
        const std::string text = fieldText(img, f);
        switch (s.shown) {
        case FieldShown::Hex:
        case FieldShown::HexDecimal:
            // Two digits for each byte: a two-byte field gives four characters.
            check(text.size() == static_cast<std::size_t>(2 * fieldSize(f.id)));
            check(storeHexText(copy, f, text) && copy == img);
            break;
        case FieldShown::Decimal: check(std::strtoul(text.c_str(), nullptr, 10) == v); break;
        case FieldShown::Flag:
            storeFlag(copy, f, fieldFlag(img, f));
            // Storing a flag normalises it: 0 and 1 come back unchanged, while 0xA5 becomes 0 or 1
            // and so must differ from the image.
            check(copy[at] <= 1 && (copy[at] == img[at]) == (img[at] <= 1));
            break;
        case FieldShown::CoolingStart: {
            const int shown = coolingStartFromByte(img[at]);
            check(shown >= -128 && shown <= 0);
            // The round trip is tested on the shown value, not on the original byte.
            check(coolingStartFromByte(coolingStartToByte(shown)) == shown);
            break;
        }
        }
        // any text stored as hex changes the field's bytes only
        const std::string junk(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 6));
        // Reset first, because the flag case may have changed the copy. The result of storing the
        // junk is ignored, since a refusal is as good as a store.
        copy = img;
        storeHexText(copy, f, junk);
        for (std::size_t b = 0; b < EepromImage::kSize; ++b)
            if (b < at || b >= at + static_cast<std::size_t>(fieldSize(f.id))) check(copy[b] == img[b]);
    }
    for (int a = 0; a < 2; ++a)
        for (int r = 0; r < 4; ++r)
            for (int b = 0; b < 5; ++b) {
                const int ns = lineTimeNs(img, a, r, b);
                check(ns >= 2200);
                check(!lineTimeText(ns).empty());
            }
}

void pastes(const EepromImage& img, Reader in) {
    std::vector<std::uint8_t> fixed(img.bytes.begin(), img.bytes.end());
    std::vector<std::uint8_t> grown = fixed;
    while (in.more() && grown.size() < 8192) {
        const std::size_t len = in.byte() % 40;
        std::vector<std::uint8_t> block(len);
        for (auto& b : block) b = in.byte();
        // The position runs from 0 to 512 inclusive; 512 is the end, where nothing fits.
        const std::size_t fixedAt = (in.byte() | in.byte() << 8) % (fixed.size() + 1);
        const std::vector<std::uint8_t> before = fixed;
        const std::size_t placed = pasteBlock(fixed, fixedAt, block.data(), len, true);
        // At position 500 with 39 bytes, only 12 are placed and the other 27 are dropped.
        check(fixed.size() == 512 && placed == std::min(len, 512 - fixedAt));
        check(std::equal(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(placed), fixed.begin() + static_cast<std::ptrdiff_t>(fixedAt)));
        check(std::equal(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(fixedAt), fixed.begin()));
        // The tail stays where it was, so the fixed mode overwrites; in the growing mode below the
        // tail moves up by len, so it inserts.
        check(std::equal(before.begin() + static_cast<std::ptrdiff_t>(fixedAt + placed), before.end(), fixed.begin() + static_cast<std::ptrdiff_t>(fixedAt + placed)));

        const std::size_t at = fixedAt % (grown.size() + 1);
        const std::vector<std::uint8_t> old = grown;
        check(pasteBlock(grown, at, block.data(), len, false) == len);
        check(grown.size() == old.size() + len);
        check(std::equal(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(at), grown.begin()));
        check(std::equal(block.begin(), block.end(), grown.begin() + static_cast<std::ptrdiff_t>(at)));
        check(std::equal(old.begin() + static_cast<std::ptrdiff_t>(at), old.end(), grown.begin() + static_cast<std::ptrdiff_t>(at + len)));
    }
}

void invariants(const HexEditModel& m, bool fixedMode) {
    const int len = m.length();
    if (fixedMode) check(len == 512);
    check(m.current() >= 0 && m.current() <= std::max(0, len - 1));
    check(m.firstShown() >= 0);
    // Start and end may be -1 and are not compared with each other; selection() must still give an
    // ordered half-open range.
    check(m.selectionStart() >= -1 && m.selectionStart() <= len);
    check(m.selectionEnd() >= -1 && m.selectionEnd() <= len);
    const auto [lo, hi] = m.selection();
    check(0 <= lo && lo <= hi && hi <= len);
    check(m.selectedBytes().size() == static_cast<std::size_t>(hi - lo));
    const std::string text = m.copyText();
    // One character per byte in Ascii mode, three otherwise: four selected bytes give 4 or 12.
    check(text.size() == static_cast<std::size_t>((m.mode() == HexEditModel::Mode::Ascii ? 1 : 3) * (hi - lo)));
    (void)m.caret();
}

void model(const EepromImage& img, Reader in, bool fixedMode) {
    HexEditModel m;
    m.setFixedLength(fixedMode);
    m.setData(img.data(), 512);
    m.layout(18 * 14 + 5, 14);
    int ops = 0;
    while (in.more() && ops++ < 2000 && m.length() < 8192) {
        const std::uint8_t op = in.byte();
        // The low three bits choose the operation and higher bits the modifiers: 0x13 is operation
        // 3, a click, with shift.
        const bool shift = op & 0x10, ctrl = op & 0x20;
        switch (op % 8) {
        case 0:
        case 1: m.keyDown(static_cast<HexEditModel::Key>(in.byte() % 10), shift, ctrl); break;
        case 2: m.character(in.byte(), ctrl); break;
        case 3:
            // The anchor must be set before setCurrent moves the current byte, or the selection
            // would start at the click.
            if (shift) m.anchorAt(m.current());
            if (const auto hit = m.hitTest(in.byte() % 80, in.byte() % 22 - 1)) {
                m.setCurrent(*hit);
                if (shift) m.endAt(hit->current);
            }
            break;
        case 4: m.scroll(static_cast<HexEditModel::Scroll>(in.byte() % 5), in.byte() % 40); break;
        case 5: shift ? m.selectAll() : m.clearSelection(); break;
        case 6: ctrl ? m.cutSelection() : m.deleteSelection(); break;
        case 7: {
            std::vector<std::uint8_t> block(in.byte() % 24);
            for (auto& b : block) b = in.byte();
            m.paste(block.data(), block.size());
            break;
        }
        }
        if (op & 0x40) m.layout(in.byte() * 3, 14);  // the control lays out again after SetData
        // Checked after each operation, so a failure points to the last one applied.
        invariants(m, fixedMode);
    }
    std::vector<std::uint8_t> out(600, 0xEE);
    // The free mode can grow past 600 bytes, yet the full length must be returned, not the number
    // that fits.
    check(m.getData(out.data(), 600) == m.length());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    EepromImage img;
    // The filler shows which bytes the loader left alone: after three input bytes, positions 3 to
    // 511 must still hold 0xA5.
    img.bytes.fill(0xA5);
    const std::size_t n = loadBinBytes(data, size, img);
    check(n == std::min<std::size_t>(size, 512));
    for (std::size_t i = 0; i < 512; ++i) check(img[i] == (i < n ? data[i] : 0xA5));

    fields(img, data, size);
    pastes(img, Reader{data, size});
    model(img, Reader{data, size}, false);
    model(img, Reader{data, size}, true);
    return 0;
}
