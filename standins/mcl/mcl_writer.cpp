// Writer handles and their settings.
#include <mutex>

#include "mcl_internal.h"

namespace nyx::mcl {
namespace {
// Guards lastError, a single text shared by all writers and threads, so a later failure on one
// handle replaces the text left by another.
std::mutex errorLock;
std::string lastError;
}  // namespace

// The handle is the Writer's address as an integer. Handle 0 becomes a null pointer, which callers
// test for; any other value is used as it stands, so it must come from MclCreate and not yet have
// been freed.
Writer* writerFrom(MclHandle h) { return reinterpret_cast<Writer*>(static_cast<std::uintptr_t>(h)); }

void setError(std::string text) {
    std::lock_guard lock(errorLock);
    lastError = std::move(text);
}

}  // namespace nyx::mcl

using nyx::mcl::Writer;
using nyx::mcl::writerFrom;

// Declares w in the calling function and returns -1 for handle 0, so it fits only functions whose
// int result uses -1 for failure. Getters that return the value itself test w by hand.
#define MCL_WRITER(h)              \
    Writer* w = writerFrom(h);     \
    if (!w) return -1

extern "C" {

MclHandle MclCreate() { return reinterpret_cast<std::uintptr_t>(new Writer); }

// Handle 0 is accepted, since deleting a null pointer does nothing.
void MclFree(MclHandle writer) { delete writerFrom(writer); }

int MclVideoSetFileFormat(MclHandle h, int format) {
    MCL_WRITER(h);
    switch (format) {
    case kMclFormatAvi: case kMclFormatJpeg: case kMclFormatMpeg: case kMclFormatJpeg2000: case kMclFormatWmv:
        w->format = format;
        return 0;
    default:
        // A refused format leaves the one set before in place.
        nyx::mcl::setError("unknown file format");
        return -1;
    }
}

int MclVideoSetFileName(MclHandle h, const char* path) {
    MCL_WRITER(h);
    // Null is refused here, but an empty path passes and is only caught by MclWriteImage.
    if (!path) return -1;
    w->path = path;
    return 0;
}

int MclVideoSetCodec(MclHandle h, std::uint32_t codec) {
    MCL_WRITER(h);
    w->codec = codec;
    return 0;
}

std::uint32_t MclVideoGetCodec(MclHandle h) {
    Writer* w = writerFrom(h);
    return w ? w->codec : 0;
}

const char* MclVideoGetCodecName(MclHandle h) {
    Writer* w = writerFrom(h);
    if (!w) return "";
    return nyx::mcl::videoCodecName(*w);
}

// The last argument is ignored. A preset changes fps alone, not the file format, and an unlisted
// one returns -1 with fps unchanged.
int MclSetFormatPreset(MclHandle h, int preset, int) {
    MCL_WRITER(h);
    // The presets fix the frame rate the format's standard expects.
    switch (preset) {
    case 5: case 7: w->fps = 25.0; break;   // MPEG-1 / MPEG-4 PAL
    case 10: w->fps = 25.0; break;           // WMV
    default: return -1;
    }
    return 0;
}

int MclVideoSetFormat(MclHandle h, int width, int height, int bits) {
    MCL_WRITER(h);
    // All three values are checked before the first is stored, so a refused call such as 640 x 480
    // at 16 bits leaves the old geometry whole.
    if (width <= 0 || height <= 0 || (bits != 8 && bits != 24)) return -1;
    w->width = width;
    w->height = height;
    w->bits = bits;
    return 0;
}

int MclVideoGetFormat(MclHandle h, int* width, int* height, int* bits) {
    MCL_WRITER(h);
    if (width) *width = w->width;
    if (height) *height = w->height;
    if (bits) *bits = w->bits;
    return 0;
}

int MclVideoSetFrameRate(MclHandle h, double fps) {
    MCL_WRITER(h);
    // Written as a negated test so that NaN is refused too: NaN > 0.0 is false. 1000.0 still
    // passes.
    if (!(fps > 0.0) || fps > 1000.0) return -1;
    w->fps = fps;
    return 0;
}

double MclVideoGetFrameRate(MclHandle h) {
    Writer* w = writerFrom(h);
    return w ? w->fps : 0.0;
}

int MclVideoSetKeyFrameRate(MclHandle h, int interval) {
    MCL_WRITER(h);
    if (interval <= 0) return -1;
    w->keyInterval = interval;
    return 0;
}

int MclVideoGetKeyFrameRate(MclHandle h) {
    Writer* w = writerFrom(h);
    return w ? w->keyInterval : 0;
}

int MclVideoSetKeepDuration(MclHandle h, int keep) {
    MCL_WRITER(h);
    w->keepDuration = keep;
    return 0;
}

int MclSetSplitting(MclHandle h, double bytes) {
    MCL_WRITER(h);
    w->splitBytes = bytes;
    return 0;
}

int MclVideoSetQuality(MclHandle h, double quality) {
    MCL_WRITER(h);
    w->quality = quality;
    return 0;
}

int MclVideoSetBitRate(MclHandle h, int kbits, int minKbits, int maxKbits) {
    MCL_WRITER(h);
    // Slots 0, 1 and 2 hold kbits, minKbits and maxKbits; MclVideoGetBitRate reads them back in
    // this order.
    w->bitRate[0] = kbits;
    w->bitRate[1] = minKbits;
    w->bitRate[2] = maxKbits;
    return 0;
}

int MclVideoGetBitRate(MclHandle h, int* kbits, int* minKbits, int* maxKbits) {
    MCL_WRITER(h);
    if (kbits) *kbits = w->bitRate[0];
    if (minKbits) *minKbits = w->bitRate[1];
    if (maxKbits) *maxKbits = w->bitRate[2];
    return 0;
}

int MclVideoSetDpi(MclHandle h, int x, int y) {
    MCL_WRITER(h);
    if (x <= 0 || y <= 0 || x > 65535 || y > 65535) return -1;
    w->dpiX = x;
    w->dpiY = y;
    return 0;
}

int MclVideoSetAspectRatio(MclHandle h, int ratio) {
    MCL_WRITER(h);
    w->aspect = ratio;
    return 0;
}

// AVI writers offer the codec choice; it needs the GUI thread of a widget application.
int MclVideoHasCodecDlg(MclHandle h) {
    Writer* w = writerFrom(h);
    return w && nyx::mcl::codecDialogAvailable(*w) ? 1 : 0;
}

int MclVideoShowCodecDlg(MclHandle h) {
    Writer* w = writerFrom(h);
    return w && nyx::mcl::showCodecDialog(*w) ? 1 : 0;
}

// Checks run in the order handle, image, path, format, and the first failure decides the error
// text; handle 0 returns -1 without setting one.
int MclWriteImage(MclHandle h, MclHandle image) {
    MCL_WRITER(h);
    nyx::mcl::Image* img = nyx::mcl::imageFrom(image);
    if (!img || img->pixels.empty()) {
        nyx::mcl::setError("empty image");
        return -1;
    }
    if (w->path.empty()) {
        nyx::mcl::setError("no file name");
        return -1;
    }
    switch (w->format) {
    case kMclFormatJpeg: return nyx::mcl::writeJpeg(*w, *img);
    case kMclFormatJpeg2000: return nyx::mcl::writeJpeg2000(*w, *img);
    // The three video formats share one frame writer, and MclWriteClose ends what it began.
    case kMclFormatAvi: case kMclFormatMpeg: case kMclFormatWmv: return nyx::mcl::videoWriteFrame(*w, *img);
    default: nyx::mcl::setError("no file format"); return -1;
    }
}

int MclWriteClose(MclHandle h) {
    MCL_WRITER(h);
    return nyx::mcl::videoClose(*w);
}

const char* MclGetErrorStr() {
    // Each thread gets its own copy, so the returned pointer outlives the lock and stays valid
    // until the same thread calls again. A pointer into lastError could be invalidated by setError
    // on another thread.
    static thread_local std::string copy;
    std::lock_guard lock(nyx::mcl::errorLock);
    copy = nyx::mcl::lastError;
    return copy.c_str();
}
}
