// The media library's calls: a writer and an image, both opaque 64-bit
// handles. Every call returns 0 on success unless it says otherwise.
#pragma once
#include <cstdint>

namespace nyx {
class Bitmap;
}

using MclHandle = std::uint64_t;

// File formats of MclVideoSetFileFormat.
inline constexpr int kMclFormatAvi = 6;
inline constexpr int kMclFormatJpeg = 8;
inline constexpr int kMclFormatMpeg = 11;
inline constexpr int kMclFormatJpeg2000 = 23;
inline constexpr int kMclFormatWmv = 25;
// Codecs of the MPEG format; stills take kMclCodecDefault.
inline constexpr std::uint32_t kMclCodecMpeg1 = 1;
inline constexpr std::uint32_t kMclCodecMpeg4 = 6;
inline constexpr std::uint32_t kMclCodecDefault = 0x7FFFFFFF;

constexpr std::uint32_t MclFourCC(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
           std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

#pragma GCC visibility push(default)
extern "C" {
MclHandle MclCreate();
void MclFree(MclHandle writer);
int MclVideoSetFileFormat(MclHandle writer, int format);
int MclVideoSetFileName(MclHandle writer, const char* path);
int MclVideoSetCodec(MclHandle writer, std::uint32_t codec);
std::uint32_t MclVideoGetCodec(MclHandle writer);
// Empty text when no encoder exists for the format and codec.
const char* MclVideoGetCodecName(MclHandle writer);
int MclSetFormatPreset(MclHandle writer, int preset, int reserved);
int MclVideoSetFormat(MclHandle writer, int width, int height, int bits);
int MclVideoGetFormat(MclHandle writer, int* width, int* height, int* bits);
int MclVideoSetFrameRate(MclHandle writer, double fps);
double MclVideoGetFrameRate(MclHandle writer);
int MclVideoSetKeyFrameRate(MclHandle writer, int interval);
int MclVideoGetKeyFrameRate(MclHandle writer);
int MclVideoSetKeepDuration(MclHandle writer, int keep);
int MclSetSplitting(MclHandle writer, double bytes);
int MclVideoSetQuality(MclHandle writer, double quality);
int MclVideoSetBitRate(MclHandle writer, int kbits, int minKbits, int maxKbits);
int MclVideoGetBitRate(MclHandle writer, int* kbits, int* minKbits, int* maxKbits);
int MclVideoSetDpi(MclHandle writer, int x, int y);
int MclVideoSetAspectRatio(MclHandle writer, int ratio);
int MclVideoHasCodecDlg(MclHandle writer);
int MclVideoShowCodecDlg(MclHandle writer);

MclHandle MclImgCreate();
void MclImgFree(MclHandle image);
int MclImgRedim(MclHandle image, int width, int height, int bits);
// Copies an 8-bit grey or 24-bit BGR bottom-up bitmap.
int MclDIBToImg(MclHandle image, const nyx::Bitmap* bitmap);
int MclImgResampleToFit(MclHandle image, int width, int height, int flag, int reserved);

int MclWriteImage(MclHandle writer, MclHandle image);
int MclWriteClose(MclHandle writer);
const char* MclGetErrorStr();
}
#pragma GCC visibility pop
