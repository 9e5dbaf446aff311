// Inner state of the media library's writer and image objects.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mcl.h"

namespace nyx::os {
class ReplacingFile;
}

namespace nyx::mcl {

// Pixels top-down, tightly packed: 1 byte grey or 3 bytes B, G, R.
struct Image {
    int width = 0;
    int height = 0;
    int bits = 24;
    std::vector<std::uint8_t> pixels;
    int rowBytes() const { return width * (bits / 8); }
};

struct VideoEncoder;  // FFmpeg state, open between the first frame and close

struct Writer {
    int format = 0;
    std::string path;
    std::uint32_t codec = 0;
    int width = 0, height = 0, bits = 24;
    double fps = 25.0;
    int keyInterval = 15;
    int keepDuration = 0;
    double splitBytes = 0.0;
    double quality = 1.0;
    int bitRate[3] = {0, 0, 0};
    int dpiX = 72, dpiY = 72;
    int aspect = 1;
    std::string codecName;
    std::unique_ptr<VideoEncoder> video;
    // Parts of the video written whole, put in place together at the close.
    std::vector<std::unique_ptr<os::ReplacingFile>> doneParts;
    Writer();
    ~Writer();
};

Writer* writerFrom(MclHandle h);
Image* imageFrom(MclHandle h);
void setError(std::string text);

// Still images: 0 on success.
int writeJpeg(const Writer& w, const Image& img);
int writeJpeg2000(const Writer& w, const Image& img);

// Videos.
const char* videoCodecName(const Writer& w);

// A codec FFmpeg writes into AVI files here: its FourCC, its encoder's name
// and the name a person reads. Uncompressed frames ("DIB ") come first.
struct AviCodec {
    std::uint32_t fourcc = 0;
    std::string encoder;
    std::string title;
};
const std::vector<AviCodec>& aviCodecs();
// Why the writer's settings cannot be written with a codec; empty when they can.
std::string videoCodecProblem(const Writer& w, std::uint32_t fourcc);
// The codec dialog of an AVI writer (GUI thread of a widget application):
// true when the user chose a codec, which the writer then uses.
bool codecDialogAvailable(const Writer& w);
bool showCodecDialog(Writer& w);
int videoWriteFrame(Writer& w, const Image& img);
int videoClose(Writer& w);

// Scales src into dst's size with libswscale.
bool resample(const Image& src, Image& dst);

}  // namespace nyx::mcl
