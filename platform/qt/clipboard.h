// The clipboard for images and text. An image goes on the clipboard twice:
// as a packed DIB (BITMAPINFOHEADER, colour table, bottom-up rows: what the
// program's exporters make and read back) under our own format, and as an
// upright QImage for every other program. Text and further named formats
// travel in the same put, as one clipboard content.
#pragma once

#include "qt/export.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace nyx::qt {

inline constexpr const char* kDibMimeType = "application/x-nyx-dib";

struct ClipboardContent {
    std::vector<std::uint8_t> dib;       // packed DIB (may be empty)
    QImage image;                        // made from the DIB when null and a DIB is given
    QString text;                        // a null string: no text
    std::map<QString, QByteArray> data;  // further formats by MIME type
};

// The upright picture of a packed DIB (8-bit with colour table, 24- or 32-bit,
// uncompressed, either row order); null for a block that does not hold one.
NYXQT_API QImage imageFromPackedDib(const std::vector<std::uint8_t>& dib);
// A packed 24-bit DIB of an image (bottom-up rows); empty for a null image.
NYXQT_API std::vector<std::uint8_t> packedDibFromImage(const QImage& image);

// Replaces the clipboard's content. False (clipboard unchanged) when there is
// nothing to put or the DIB is not one.
NYXQT_API bool putClipboard(const ClipboardContent& content);
// Our packed DIB when the clipboard has one, else one made from its image; nullopt without an image.
NYXQT_API std::optional<std::vector<std::uint8_t>> clipboardDib();
NYXQT_API QImage clipboardImage();
NYXQT_API std::optional<QString> clipboardText();
NYXQT_API std::optional<QByteArray> clipboardData(const QString& mimeType);

}  // namespace nyx::qt
