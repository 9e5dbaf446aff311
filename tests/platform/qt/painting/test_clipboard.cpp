// The clipboard: a packed DIB goes out with its upright image and a text in
// one content and comes back byte for byte; an image put by another program
// comes back as a packed DIB; malformed DIBs are refused and change nothing.
#include "gui_fixture.h"
#include "os/bitmap.h"
#include "qt/clipboard.h"

#include <cstring>

using namespace nyx;
using namespace nyx::qt;
using nyx::qt::testing::GuiTest;

namespace {

// The packed DIB of a bitmap: header, palette, rows as stored.
std::vector<std::uint8_t> packed(const Bitmap& b) {
    BitmapInfoHeader h = b.infoHeader();
    const std::size_t pal = b.palette().size() * sizeof(RgbQuad);
    std::vector<std::uint8_t> out(sizeof(h) + pal + b.sizeImage());
    std::memcpy(out.data(), &h, sizeof(h));
    if (pal) std::memcpy(out.data() + sizeof(h), b.palette().data(), pal);
    std::memcpy(out.data() + sizeof(h) + pal, b.bits(), b.sizeImage());
    return out;
}

Bitmap paletteBitmap() {
    Bitmap b(7, 5, 8);
    std::vector<RgbQuad> pal(256);
    for (int i = 0; i < 256; ++i) pal[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i), 0, static_cast<std::uint8_t>(255 - i), 0};
    b.setPalette(pal);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) *b.pixel(x, y) = static_cast<std::uint8_t>(x * 30 + y);
    return b;
}

}  // namespace

class Clipboard : public GuiTest {};

TEST_F(Clipboard, DibAndTextGoOutTogetherAndComeBack) {
    const Bitmap b = paletteBitmap();
    const std::vector<std::uint8_t> dib = packed(b);
    ClipboardContent c;
    c.dib = dib;
    c.text = QStringLiteral("x\ty\r\n1\t2");
    c.data[QStringLiteral("application/x-nyx-binary")] = QByteArray("\x00\x01\x02", 3);
    ASSERT_TRUE(putClipboard(c));
    EXPECT_EQ(clipboardDib(), std::optional<std::vector<std::uint8_t>>(dib));
    EXPECT_EQ(clipboardText(), std::optional<QString>(QStringLiteral("x\ty\r\n1\t2")));
    EXPECT_EQ(clipboardData(QStringLiteral("application/x-nyx-binary")), std::optional<QByteArray>(QByteArray("\x00\x01\x02", 3)));
    // other programs see the picture upright
    const QImage img = clipboardImage();
    ASSERT_EQ(img.size(), QSize(7, 5));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            const int i = x * 30 + y;
            ASSERT_EQ(QColor(img.pixel(x, y)), QColor(255 - i, 0, i)) << x << "," << y;
        }
}

TEST_F(Clipboard, ImageOfAnotherProgramComesBackAsADib) {
    QImage img(5, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) img.setPixel(x, y, qRgb(x * 50, y * 100, 7));
    ClipboardContent c;
    c.image = img;
    ASSERT_TRUE(putClipboard(c));
    EXPECT_FALSE(clipboardText());
    const auto dib = clipboardDib();
    ASSERT_TRUE(dib);
    BitmapInfoHeader h;
    std::memcpy(&h, dib->data(), sizeof(h));
    EXPECT_EQ(h.biWidth, 5);
    EXPECT_EQ(h.biHeight, 3);  // bottom-up
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(dib->size(), 40u + 16u * 3u);
    // the bottom row comes first: pixel (1, 2) is at the start of the block's rows
    EXPECT_EQ((*dib)[40 + 3], 7);        // blue of (1, 2)
    EXPECT_EQ((*dib)[40 + 4], 200);      // green
    EXPECT_EQ((*dib)[40 + 5], 50);       // red
    EXPECT_EQ(imageFromPackedDib(*dib).convertToFormat(QImage::Format_RGB32), img);
}

TEST_F(Clipboard, MalformedDibsAreRefused) {
    ClipboardContent keep;
    keep.text = QStringLiteral("kept");
    ASSERT_TRUE(putClipboard(keep));
    const std::vector<std::uint8_t> good = packed(paletteBitmap());
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
    } cases[] = {
        {"short", [](auto& d) { d.resize(30); }},
        {"small header", [](auto& d) { d[0] = 12; }},
        {"header beyond the block", [](auto& d) { d[1] = 0x7F; }},
        {"compressed", [](auto& d) { d[16] = 1; }},
        {"4 bits per pixel", [](auto& d) { d[14] = 4; }},
        {"rows cut off", [](auto& d) { d.resize(d.size() - 3); }},
        {"huge width", [](auto& d) { d[7] = 0x40; }},
        {"more than 256 colours", [](auto& d) { d[34] = 1; }},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> d = good;
        c.damage(d);
        EXPECT_TRUE(imageFromPackedDib(d).isNull()) << c.what;
        ClipboardContent bad;
        bad.dib = d;
        EXPECT_FALSE(putClipboard(bad)) << c.what;
        EXPECT_EQ(clipboardText(), std::optional<QString>(QStringLiteral("kept"))) << c.what;
    }
    // a top-down DIB (negative height) is a valid one
    std::vector<std::uint8_t> topDown = good;
    const std::int32_t negative = -5;
    std::memcpy(topDown.data() + 8, &negative, 4);
    const QImage img = imageFromPackedDib(topDown);
    ASSERT_EQ(img.size(), QSize(7, 5));
    EXPECT_EQ(QColor(img.pixel(0, 0)), QColor(255 - 4, 0, 4));  // stored first, shown at the top now
    EXPECT_TRUE(packedDibFromImage(QImage()).empty());
    EXPECT_FALSE(putClipboard(ClipboardContent{}));
}
