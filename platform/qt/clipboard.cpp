/*
 * Turns packed DIB blocks into QImages and back, and moves both through the system clipboard as
 * QMimeData. No state is kept here: each read asks the clipboard for its present content.
 * putClipboard decodes a DIB through imageFromPackedDib when the caller gives no picture, and
 * clipboardDib goes the other way through clipboardImage and packedDibFromImage when the private
 * format is absent.
 */
#include "qt/clipboard.h"

#include "os/bitmap.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>

#include <cstring>

namespace nyx::qt {

QImage imageFromPackedDib(const std::vector<std::uint8_t>& dib) {
    if (dib.size() < sizeof(BitmapInfoHeader)) return {};
    BitmapInfoHeader h;
    std::memcpy(&h, dib.data(), sizeof(h));
    // biSize may exceed the plain header, as later header versions do, but not the block itself. A
    // negative height passes, since it marks top-down rows.
    if (h.biSize < sizeof(BitmapInfoHeader) || h.biSize > dib.size() || h.biCompression != 0 || h.biWidth <= 0 ||
        h.biHeight == 0 || (h.biBitCount != 8 && h.biBitCount != 24 && h.biBitCount != 32) || h.biClrUsed > 256)
        return {};
    // An 8-bit DIB with biClrUsed 0 has the full table of 256 entries; at other depths 0 means no
    // table.
    const std::uint64_t colours = h.biBitCount == 8 ? (h.biClrUsed ? h.biClrUsed : 256) : h.biClrUsed;
    // Widened before the sign change, because the lowest 32-bit height has no positive 32-bit
    // counterpart.
    const std::uint64_t rows = static_cast<std::uint64_t>(h.biHeight < 0 ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight);
    // Rows are padded to whole 32-bit units: 5 pixels at 24 bits are 120 bits, so (120 + 31) / 32
    // = 4 units, 16 bytes.
    const std::uint64_t stride = ((static_cast<std::uint64_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
    const std::uint64_t offset = h.biSize + colours * 4;
    if (offset + stride * rows > dib.size()) return {};
    // Qt's BMP reader does the decoding: give it the file header a packed DIB lacks
    QByteArray file(14, '\0');
    file[0] = 'B';
    file[1] = 'M';
    const std::uint32_t fileSize = static_cast<std::uint32_t>(14 + dib.size());
    // Counted from the start of the file: a 40-byte header with 256 colours gives 40 + 1024 =
    // 1064, plus 14 is 1078.
    const std::uint32_t bitsOffset = static_cast<std::uint32_t>(14 + offset);
    std::memcpy(file.data() + 2, &fileSize, 4);
    std::memcpy(file.data() + 10, &bitsOffset, 4);
    file.append(reinterpret_cast<const char*>(dib.data()), static_cast<qsizetype>(dib.size()));
    QBuffer buf(&file);
    QImageReader reader(&buf, "bmp");
    QImage img = reader.read();
    return img;
}

std::vector<std::uint8_t> packedDibFromImage(const QImage& image) {
    if (image.isNull()) return {};
    // BGR888 has the byte order of 24-bit DIB pixels, so rows can be copied whole; any alpha is
    // lost.
    const QImage rgb = image.convertToFormat(QImage::Format_BGR888);
    BitmapInfoHeader h;
    h.biWidth = rgb.width();
    h.biHeight = rgb.height();
    h.biBitCount = 24;
    const int stride = Bitmap::strideFor(rgb.width(), 24);
    h.biSizeImage = static_cast<std::uint32_t>(stride) * static_cast<std::uint32_t>(rgb.height());
    // The zero fill also sets the padding bytes at the row ends, which the copy below does not
    // touch.
    std::vector<std::uint8_t> out(sizeof(h) + h.biSizeImage, 0);
    std::memcpy(out.data(), &h, sizeof(h));
    for (int y = 0; y < rgb.height(); ++y)  // bottom-up
        std::memcpy(out.data() + sizeof(h) + static_cast<std::size_t>(rgb.height() - 1 - y) * static_cast<std::size_t>(stride),
                    rgb.constScanLine(y), static_cast<std::size_t>(rgb.width()) * 3);
    return out;
}

bool putClipboard(const ClipboardContent& content) {
    auto mime = std::make_unique<QMimeData>();
    QImage image = content.image;
    if (!content.dib.empty()) {
        if (image.isNull()) image = imageFromPackedDib(content.dib);
        if (image.isNull()) return false;  // not a bitmap: the clipboard keeps what it had
        mime->setData(kDibMimeType, QByteArray(reinterpret_cast<const char*>(content.dib.data()),
                                               static_cast<qsizetype>(content.dib.size())));
    }
    if (!image.isNull()) mime->setImageData(image);
    // An empty string that is not null still goes on the clipboard as text.
    if (!content.text.isNull()) mime->setText(content.text);
    for (const auto& [type, bytes] : content.data) mime->setData(type, bytes);
    if (mime->formats().isEmpty()) return false;
    // The clipboard takes ownership, hence release; on the early returns the unique_ptr frees the
    // object.
    QGuiApplication::clipboard()->setMimeData(mime.release());
    return true;
}

std::optional<std::vector<std::uint8_t>> clipboardDib() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime) return std::nullopt;
    // The private format comes first because it gives back the stored bytes unchanged, while the
    // way through an image always ends at 24 bits.
    if (mime->hasFormat(kDibMimeType)) {
        const QByteArray b = mime->data(kDibMimeType);
        return std::vector<std::uint8_t>(b.begin(), b.end());
    }
    const QImage img = clipboardImage();
    if (img.isNull()) return std::nullopt;
    return packedDibFromImage(img);
}

QImage clipboardImage() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || !mime->hasImage()) return {};
    return qvariant_cast<QImage>(mime->imageData());
}

std::optional<QString> clipboardText() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || !mime->hasText()) return std::nullopt;
    return mime->text();
}

std::optional<QByteArray> clipboardData(const QString& mimeType) {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || !mime->hasFormat(mimeType)) return std::nullopt;
    return mime->data(mimeType);
}

}  // namespace nyx::qt
