// The resource library's two exports:
//   int NyxResLoadString(unsigned id, char* buffer, int size): copies string
//     id (terminated, cut to size - 1) and returns its length, 0 for an
//     unknown id or no buffer;
//   const unsigned char* NyxResBitmapData(unsigned id, unsigned* size): the
//     bitmap as the bytes of a BMP file (24 bits, bottom-up), valid while the
//     library is loaded; null (size 0) for an unknown id.
// The bitmaps are drawn on first use, never at load time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

struct Rgb {
    std::uint8_t r, g, b;
};

class Canvas {
public:
    Canvas(int w, int h) : w_(w), h_(h), px_(static_cast<std::size_t>(w) * h) {}
    int width() const { return w_; }
    int height() const { return h_; }
    void set(int x, int y, Rgb c) {
        if (x >= 0 && y >= 0 && x < w_ && y < h_) px_[static_cast<std::size_t>(y) * w_ + x] = c;
    }
    Rgb get(int x, int y) const { return px_[static_cast<std::size_t>(y) * w_ + x]; }
    void fillRect(int x0, int y0, int x1, int y1, Rgb c) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) set(x, y, c);
    }
    // A ring (or a disc with inner 0) centred at cx, cy.
    void ring(double cx, double cy, double outer, double inner, Rgb c) {
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) {
                const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                if (d <= outer && d >= inner) set(x, y, c);
            }
    }
    // The file: 14-byte header, 40-byte info header, rows bottom-up padded to 4 bytes.
    std::vector<unsigned char> bmp() const {
        const int stride = (w_ * 3 + 3) & ~3;
        const std::uint32_t imageSize = static_cast<std::uint32_t>(stride) * h_;
        std::vector<unsigned char> f(54 + imageSize, 0);
        auto put16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(&f[at], &v, 2); };
        auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&f[at], &v, 4); };
        f[0] = 'B';
        f[1] = 'M';
        put32(2, static_cast<std::uint32_t>(f.size()));
        put32(10, 54);
        put32(14, 40);
        put32(18, static_cast<std::uint32_t>(w_));
        put32(22, static_cast<std::uint32_t>(h_));
        put16(26, 1);
        put16(28, 24);
        put32(34, imageSize);
        put32(38, 3780);  // 96 dpi
        put32(42, 3780);
        for (int y = 0; y < h_; ++y) {
            unsigned char* row = &f[54 + static_cast<std::size_t>(h_ - 1 - y) * stride];
            for (int x = 0; x < w_; ++x) {
                const Rgb c = get(x, y);
                row[x * 3] = c.b;
                row[x * 3 + 1] = c.g;
                row[x * 3 + 2] = c.r;
            }
        }
        return f;
    }

private:
    int w_, h_;
    std::vector<Rgb> px_;
};

// Block letters N, Y, X of a 5 x 7 grid, one bit per cell, top row first.
const std::uint8_t kLetters[3][7] = {
    {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11},  // N
    {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04},  // Y
    {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},  // X
};

void letters(Canvas& c, int x0, int y0, int cell, Rgb colour) {
    for (int l = 0; l < 3; ++l)
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (kLetters[l][row] & (0x10 >> col))
                    c.fillRect(x0 + (l * 6 + col) * cell, y0 + row * cell, x0 + (l * 6 + col + 1) * cell,
                               y0 + (row + 1) * cell, colour);
}

// The maker's mark: a lens of three rings on a blue band, the letters beside it.
Canvas drawLogo(int w, int h, bool dark) {
    Canvas c(w, h);
    const Rgb paper = dark ? Rgb{18, 34, 64} : Rgb{255, 255, 255};
    const Rgb ink = dark ? Rgb{235, 240, 250} : Rgb{0, 85, 149};
    for (int y = 0; y < h; ++y) {
        const double t = static_cast<double>(y) / h;
        const Rgb row = dark ? Rgb{static_cast<std::uint8_t>(18 + 30 * t), static_cast<std::uint8_t>(34 + 40 * t),
                                   static_cast<std::uint8_t>(64 + 80 * t)}
                             : paper;
        c.fillRect(0, y, w, y + 1, row);
    }
    const double r = h * 0.38;
    c.ring(h * 0.5, h * 0.5, r, r * 0.78, ink);
    c.ring(h * 0.5, h * 0.5, r * 0.62, r * 0.45, Rgb{230, 120, 20});
    c.ring(h * 0.5, h * 0.5, r * 0.3, 0, ink);
    const int cell = std::max(1, std::min((w - h) / 19, h / 10));
    letters(c, h + cell, (h - 7 * cell) / 2, cell, ink);
    c.fillRect(h, h - h / 8, w - cell, h - h / 8 + std::max(1, h / 40), Rgb{230, 120, 20});
    return c;
}

struct Resource {
    std::once_flag once;
    std::vector<unsigned char> data;
};

const std::vector<unsigned char>* bitmap(unsigned id) {
    static Resource res[4];
    if (id < 15002 || id > 15005) return nullptr;
    Resource& r = res[id - 15002];
    std::call_once(r.once, [&] {
        switch (id) {
        case 15002: r.data = drawLogo(400, 167, true).bmp(); break;   // splash screen (the program's own is 400 x 167)
        case 15003: r.data = drawLogo(368, 130, false).bmp(); break;  // about box (the place of bitmap 570)
        case 15004: r.data = drawLogo(240, 112, false).bmp(); break;  // printed pages
        case 15005: r.data = drawLogo(96, 24, true).bmp(); break;     // captions
        }
    });
    return &r.data;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int NyxResLoadString(unsigned id, char* buffer, int size) {
    const char* text = id == 15000 ? "support@nyx-imaging.com" : id == 15001 ? "www.nyx-imaging.com" : nullptr;
    if (!text || !buffer || size <= 0) return 0;
    const int n = std::min(static_cast<int>(std::strlen(text)), size - 1);
    std::memcpy(buffer, text, static_cast<std::size_t>(n));
    buffer[n] = '\0';
    return n;
}

extern "C" __attribute__((visibility("default"))) const unsigned char* NyxResBitmapData(unsigned id,
                                                                                        unsigned* size) {
    const std::vector<unsigned char>* data = bitmap(id);
    if (size) *size = data ? static_cast<unsigned>(data->size()) : 0;
    return data ? data->data() : nullptr;
}
