// AVI, MPEG program stream and ASF/WMV videos through libavcodec and
// libavformat. The encoder opens with the first frame and closes with
// MclWriteClose; a file that grows past the split size continues in
// "<name>_01<ext>", "<name>_02<ext>" and so on.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "mcl_internal.h"
#include "os/files.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace nyx::mcl {

struct VideoEncoder {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* ctx = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    int srcWidth = 0, srcHeight = 0, srcBits = 0;
    std::int64_t pts = 0;
    int part = 0;
    std::string currentPath;
    // The part's file: beside an existing one until the whole video is written.
    std::unique_ptr<os::ReplacingFile> file;

    ~VideoEncoder() {
        sws_freeContext(sws);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
        if (fmt) {
            if (fmt->pb) avio_closep(&fmt->pb);
            avformat_free_context(fmt);
        }
    }
};

Writer::Writer() = default;

// Freed without MclWriteClose: the video is given up, and a file that was at
// its name stays as it was.
Writer::~Writer() {
    video.reset();
    doneParts.clear();
}

namespace {

struct CodecChoice {
    AVCodecID id = AV_CODEC_ID_NONE;
    const char* muxer = nullptr;
    std::uint32_t tag = 0;  // AVI FourCC written to the file, 0 = the muxer's own
};

const AVCodecTag* const* riffVideoTags() {
    static const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
    return tags;
}

bool isPrintable(std::uint32_t fourcc) {
    for (int i = 0; i < 4; ++i) {
        const unsigned c = (fourcc >> (8 * i)) & 0xFF;
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

// The pixel format an encoder gets: the formats the camera images were
// always written in for the long-known codecs, 4:2:0 where the encoder takes
// it, else the one of its formats closest to the source.
AVPixelFormat pixelFormatFor(const AVCodec* codec, int bits) {
    switch (codec->id) {
    case AV_CODEC_ID_RAWVIDEO: return bits == 8 ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_BGR24;
    case AV_CODEC_ID_MJPEG: return AV_PIX_FMT_YUVJ420P;
    default: break;
    }
    if (!codec->pix_fmts) return AV_PIX_FMT_YUV420P;
    std::vector<AVPixelFormat> usable;
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == AV_PIX_FMT_YUV420P) return *f;
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(*f);
        if (!d || (d->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL)) || !sws_isSupportedOutput(*f)) continue;
        usable.push_back(*f);
    }
    if (usable.empty()) return AV_PIX_FMT_NONE;
    usable.push_back(AV_PIX_FMT_NONE);
    return avcodec_find_best_pix_fmt_of_list(usable.data(), bits == 8 ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_BGR24, 0,
                                             nullptr);
}

// The encoder a codec is written with: the first one FFmpeg registered for
// it that runs on the processor alone, is not experimental and takes a pixel
// format the frames can be converted to.
const AVCodec* encoderFor(AVCodecID id) {
    void* it = nullptr;
    while (const AVCodec* c = av_codec_iterate(&it)) {
        if (c->id != id || !av_codec_is_encoder(c)) continue;
        if (c->capabilities & (AV_CODEC_CAP_HARDWARE | AV_CODEC_CAP_EXPERIMENTAL)) continue;
        if (pixelFormatFor(c, 24) == AV_PIX_FMT_NONE) continue;
        return c;
    }
    return nullptr;
}

CodecChoice chooseCodec(int format, std::uint32_t fourcc) {
    switch (format) {
    case kMclFormatAvi: {
        if (fourcc == MclFourCC("DIB ") || fourcc == 0) return {AV_CODEC_ID_RAWVIDEO, "avi", 0};
        // any FourCC an AVI file may carry for a codec FFmpeg encodes
        if (!isPrintable(fourcc)) return {};
        const AVCodecID id = av_codec_get_id(riffVideoTags(), fourcc);
        if (id == AV_CODEC_ID_NONE || id == AV_CODEC_ID_RAWVIDEO) return {};
        return {id, "avi", fourcc};
    }
    case kMclFormatMpeg:
        if (fourcc == kMclCodecMpeg1) return {AV_CODEC_ID_MPEG1VIDEO, "mpeg", 0};
        if (fourcc == kMclCodecMpeg4) return {AV_CODEC_ID_MPEG4, "mpeg", 0};
        return {};
    case kMclFormatWmv:
        return {AV_CODEC_ID_WMV2, "asf", 0};
    default:
        return {};
    }
}

std::string partPath(const std::string& path, int part) {
    if (part == 0) return path;
    std::filesystem::path p(path);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%02d", part);
    return (p.parent_path() / (p.stem().string() + suffix + p.extension().string())).string();
}

// The NTSC rates (24, 30 and 60 x 1000/1001) as exact fractions: the MPEG-1
// and MPEG-2 encoders accept only these and the whole-number rates.
AVRational frameRate(double fps) {
    for (int n : {24, 30, 60})
        if (std::fabs(fps - n * 1000.0 / 1001.0) < 0.005) return AVRational{n * 1000, 1001};
    return av_d2q(fps, 65535);
}

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

int drain(VideoEncoder& v, bool flush) {
    if (flush) avcodec_send_frame(v.ctx, nullptr);
    for (;;) {
        int rc = avcodec_receive_packet(v.ctx, v.packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return 0;
        if (rc < 0) return rc;
        av_packet_rescale_ts(v.packet, v.ctx->time_base, v.stream->time_base);
        v.packet->stream_index = v.stream->index;
        rc = av_interleaved_write_frame(v.fmt, v.packet);
        if (rc < 0) return rc;
    }
}

// The frame size a video is written in: the writer's (the first image's
// when none was set), even for the YUV 4:2:0 encoders.
void fixFrameSize(Writer& w, const CodecChoice& choice, const Image& img) {
    if (w.width <= 0 || w.height <= 0) {
        w.width = img.width;
        w.height = img.height;
    }
    if (choice.id != AV_CODEC_ID_RAWVIDEO) {
        w.width &= ~1;
        w.height &= ~1;
    }
}

// The codec library's own messages never reach standard error: an export
// that works writes nothing there. The last error it reported on this thread
// goes into the text of a failure.
thread_local std::string t_libraryError;

void libraryLog(void*, int level, const char* fmt, va_list args) {
    if (level > AV_LOG_ERROR || !fmt) return;
    char line[256];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(line, sizeof line, fmt, copy);
    va_end(copy);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!text.empty()) t_libraryError = text;
}

void quietLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(libraryLog); });
    t_libraryError.clear();
}

// The encoder's settings from the writer's.
void configure(AVCodecContext* ctx, const Writer& w, const CodecChoice& choice, const AVCodec* codec, bool globalHeader) {
    const AVRational rate = frameRate(w.fps);
    ctx->width = w.width;
    ctx->height = w.height;
    ctx->pix_fmt = pixelFormatFor(codec, w.bits);
    ctx->time_base = av_inv_q(rate);
    ctx->framerate = rate;
    ctx->gop_size = w.keyInterval;
    ctx->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    if (w.bitRate[0] > 0) ctx->bit_rate = std::int64_t(w.bitRate[0]) * 1000;
    // The encoders take a buffer size only together with a maximum rate.
    if (w.bitRate[2] > 0) {
        ctx->rc_max_rate = std::int64_t(w.bitRate[2]) * 1000;
        ctx->rc_buffer_size = int(std::min<std::int64_t>(ctx->rc_max_rate, INT32_MAX));
    }
    if (w.bitRate[1] > 0) ctx->rc_min_rate = std::int64_t(w.bitRate[1]) * 1000;
    if (w.quality >= 1.0 && choice.id != AV_CODEC_ID_RAWVIDEO) av_opt_set(ctx->priv_data, "mbd", "rd", 0);
    if (choice.id == AV_CODEC_ID_MJPEG) {
        ctx->flags |= AV_CODEC_FLAG_QSCALE;
        ctx->global_quality = FF_QP2LAMBDA * (w.quality >= 1.0 ? 2 : 5);
    }
    if (globalHeader) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
}

// Opens the muxer and the encoder for one part of the video.
int openPart(Writer& w, VideoEncoder& v, const CodecChoice& choice) {
    quietLibrary();
    const AVCodec* codec = encoderFor(choice.id);
    if (!codec) return AVERROR_ENCODER_NOT_FOUND;
    v.currentPath = partPath(w.path, v.part);
    int rc = avformat_alloc_output_context2(&v.fmt, nullptr, choice.muxer, v.currentPath.c_str());
    if (rc < 0) return rc;
    v.stream = avformat_new_stream(v.fmt, nullptr);
    v.ctx = avcodec_alloc_context3(codec);
    if (!v.stream || !v.ctx) return AVERROR(ENOMEM);
    const AVRational rate = frameRate(w.fps);
    configure(v.ctx, w, choice, codec, (v.fmt->oformat->flags & AVFMT_GLOBALHEADER) != 0);
    rc = avcodec_open2(v.ctx, codec, nullptr);
    if (rc < 0) return rc;
    rc = avcodec_parameters_from_context(v.stream->codecpar, v.ctx);
    if (rc < 0) return rc;
    // what the encoder tells the container (its buffer size among them)
    for (int i = 0; i < v.ctx->nb_coded_side_data; ++i) {
        const AVPacketSideData& sd = v.ctx->coded_side_data[i];
        std::uint8_t* copy = av_stream_new_side_data(v.stream, sd.type, sd.size);
        if (!copy) return AVERROR(ENOMEM);
        std::memcpy(copy, sd.data, sd.size);
    }
    // An encoder that names its own FourCC (one per pixel format) keeps it;
    // uncompressed frames are always the plain bitmap kind.
    if (choice.id == AV_CODEC_ID_RAWVIDEO || !v.stream->codecpar->codec_tag) v.stream->codecpar->codec_tag = choice.tag;
    v.stream->time_base = v.ctx->time_base;
    v.stream->avg_frame_rate = rate;
    // whatever is planted at the name is refused, not written through; a
    // file there stays until the video is whole
    v.file = std::make_unique<os::ReplacingFile>(v.currentPath);
    if (v.file->fd() < 0) return AVERROR(v.file->error());
    rc = avio_open(&v.fmt->pb, nyx::os::descriptorPath(v.file->fd()).c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) return rc;
    rc = avformat_write_header(v.fmt, nullptr);
    if (rc < 0) return rc;
    v.frame = av_frame_alloc();
    v.packet = av_packet_alloc();
    if (!v.frame || !v.packet) return AVERROR(ENOMEM);
    v.frame->format = v.ctx->pix_fmt;
    v.frame->width = w.width;
    v.frame->height = w.height;
    rc = av_frame_get_buffer(v.frame, 0);
    if (rc < 0) return rc;
    if (v.ctx->pix_fmt == AV_PIX_FMT_PAL8) {
        auto* pal = reinterpret_cast<std::uint32_t*>(v.frame->data[1]);
        for (std::uint32_t i = 0; i < 256; ++i) pal[i] = 0xFF000000u | i << 16 | i << 8 | i;
    }
    v.pts = 0;
    return 0;
}

// Ends a part; written whole, it waits for the close of the whole video.
int finishPart(Writer& w, VideoEncoder& v) {
    int rc = drain(v, true);
    const int trailer = av_write_trailer(v.fmt);
    if (rc >= 0) rc = trailer;
    // a write refused on the way (a full disk) is kept by the stream, not returned
    if (rc >= 0 && v.fmt->pb) {
        avio_flush(v.fmt->pb);
        if (v.fmt->pb->error < 0) rc = v.fmt->pb->error;
    }
    const int closed = avio_closep(&v.fmt->pb);
    if (rc >= 0) rc = closed;
    if (rc >= 0 && v.file) w.doneParts.push_back(std::move(v.file));
    return rc;
}

// Gives the video up: nothing of it stays, a file that was at a part's name
// stays as it was.
int fail(Writer& w, const std::string& what, int rc) {
    // what was found at a name and refused, in the words of the file layer
    const int sys = AVUNERROR(rc);
    const bool refused = sys == ELOOP || sys == EMLINK || sys == EISDIR || sys == EINVAL || sys == EBUSY || sys == EEXIST;
    std::string text = what + ": " + (refused && rc < 0 ? os::refusalText(sys) : avError(rc));
    if (!t_libraryError.empty()) text += " (" + t_libraryError + ")";
    t_libraryError.clear();
    setError(text);
    w.video.reset();
    w.doneParts.clear();
    return -1;
}

int convertInto(VideoEncoder& v, const Image& img) {
    if (!v.sws || v.srcWidth != img.width || v.srcHeight != img.height || v.srcBits != img.bits) {
        sws_freeContext(v.sws);
        v.sws = nullptr;
        v.srcWidth = img.width;
        v.srcHeight = img.height;
        v.srcBits = img.bits;
        const AVPixelFormat in = img.bits == 8 ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_BGR24;
        const AVPixelFormat out = v.ctx->pix_fmt == AV_PIX_FMT_PAL8 ? AV_PIX_FMT_GRAY8 : v.ctx->pix_fmt;
        v.sws = sws_getContext(img.width, img.height, in, v.ctx->width, v.ctx->height, out, SWS_BILINEAR,
                               nullptr, nullptr, nullptr);
        if (!v.sws) return AVERROR(EINVAL);
    }
    int rc = av_frame_make_writable(v.frame);
    if (rc < 0) return rc;
    const std::uint8_t* src[1] = {img.pixels.data()};
    const int srcStride[1] = {img.rowBytes()};
    sws_scale(v.sws, src, srcStride, 0, img.height, v.frame->data, v.frame->linesize);
    return 0;
}

}  // namespace

const char* videoCodecName(const Writer& w) {
    const CodecChoice choice = chooseCodec(w.format, w.codec);
    const AVCodec* codec = choice.id == AV_CODEC_ID_NONE ? nullptr : encoderFor(choice.id);
    auto& name = const_cast<std::string&>(w.codecName);
    name = codec ? (codec->long_name ? codec->long_name : codec->name) : "";
    return name.c_str();
}

const std::vector<AviCodec>& aviCodecs() {
    static const std::vector<AviCodec> list = [] {
        std::vector<AviCodec> codecs;
        const AVCodec* raw = encoderFor(AV_CODEC_ID_RAWVIDEO);
        if (raw) codecs.push_back({MclFourCC("DIB "), raw->name, "Full frames (uncompressed)"});
        const AVOutputFormat* avi = av_guess_format("avi", nullptr, nullptr);
        void* it = nullptr;
        while (const AVCodec* c = av_codec_iterate(&it)) {
            if (!av_codec_is_encoder(c) || c->type != AVMEDIA_TYPE_VIDEO || c->id == AV_CODEC_ID_RAWVIDEO) continue;
            if (!avi || avformat_query_codec(avi, c->id, FF_COMPLIANCE_NORMAL) != 1) continue;
            if (encoderFor(c->id) != c) continue;  // one entry per codec, its encoder's
            const std::uint32_t tag = av_codec_get_tag(riffVideoTags(), c->id);
            if (!isPrintable(tag) || chooseCodec(kMclFormatAvi, tag).id != c->id) continue;
            codecs.push_back({tag, c->name, c->long_name ? c->long_name : c->name});
        }
        std::sort(codecs.begin() + (raw ? 1 : 0), codecs.end(),
                  [](const AviCodec& a, const AviCodec& b) { return a.title < b.title; });
        return codecs;
    }();
    return list;
}

std::string videoCodecProblem(const Writer& w, std::uint32_t fourcc) {
    const CodecChoice choice = chooseCodec(w.format, fourcc);
    const AVCodec* codec = choice.id == AV_CODEC_ID_NONE ? nullptr : encoderFor(choice.id);
    if (!codec) return "no encoder for this codec";
    Writer trial;
    trial.format = w.format;
    trial.codec = fourcc;
    trial.width = w.width > 0 ? w.width : 320;
    trial.height = w.height > 0 ? w.height : 240;
    trial.bits = w.bits;
    trial.fps = w.fps;
    trial.keyInterval = w.keyInterval;
    trial.quality = w.quality;
    std::copy(std::begin(w.bitRate), std::end(w.bitRate), std::begin(trial.bitRate));
    Image frame;
    frame.width = trial.width;
    frame.height = trial.height;
    fixFrameSize(trial, choice, frame);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx) return avError(AVERROR(ENOMEM));
    configure(ctx, trial, choice, codec, false);
    quietLibrary();
    const int rc = avcodec_open2(ctx, codec, nullptr);
    avcodec_free_context(&ctx);
    if (rc >= 0) return {};
    char text[160];
    std::snprintf(text, sizeof text, "%s cannot write %d x %d at %g fps: %s", codec->name, trial.width, trial.height,
                  trial.fps, avError(rc).c_str());
    std::string problem = text;
    if (!t_libraryError.empty()) problem += " (" + t_libraryError + ")";
    return problem;
}

int videoWriteFrame(Writer& w, const Image& img) {
    const CodecChoice choice = chooseCodec(w.format, w.codec);
    if (choice.id == AV_CODEC_ID_NONE) {
        setError("no encoder for this codec");
        return -1;
    }
    fixFrameSize(w, choice, img);
    if (w.video && w.splitBytes > 0.0 && w.video->fmt && w.video->fmt->pb &&
        double(avio_tell(w.video->fmt->pb)) + 2.0 * double(w.video->frame->linesize[0]) * w.height >= w.splitBytes) {
        int rc = finishPart(w, *w.video);
        if (rc < 0) return fail(w, "cannot finish " + w.video->currentPath, rc);
        const int next = w.video->part + 1;
        w.video.reset();
        w.video = std::make_unique<VideoEncoder>();
        w.video->part = next;
        rc = openPart(w, *w.video, choice);
        if (rc < 0) return fail(w, "cannot open " + partPath(w.path, next), rc);
    }
    if (!w.video) {
        w.video = std::make_unique<VideoEncoder>();
        int rc = openPart(w, *w.video, choice);
        if (rc < 0) return fail(w, "cannot open " + w.path, rc);
    }
    VideoEncoder& v = *w.video;
    int rc = convertInto(v, img);
    if (rc < 0) return fail(w, "cannot convert the frame", rc);
    v.frame->pts = v.pts++;
    rc = avcodec_send_frame(v.ctx, v.frame);
    if (rc >= 0) rc = drain(v, false);
    if (rc < 0) return fail(w, "cannot write " + v.currentPath, rc);
    return 0;
}

int videoClose(Writer& w) {
    if (!w.video) return 0;
    const int rc = finishPart(w, *w.video);
    if (rc < 0) return fail(w, "cannot finish " + w.video->currentPath, rc);
    w.video.reset();
    // every part in place, each over the file that was at its name
    for (auto& part : w.doneParts) {
        const std::string name = part->path();
        if (!part->commit()) {
            const int e = errno;
            w.doneParts.clear();
            return fail(w, "cannot put " + name + " in place", AVERROR(e));
        }
    }
    w.doneParts.clear();
    return 0;
}

}  // namespace nyx::mcl
