// JPEG through libjpeg-turbo and JPEG 2000 (.jp2) through OpenJPEG.
#include <cstdio>
#include <csetjmp>
#include <algorithm>
#include <cmath>

#include <jpeglib.h>
#include <jerror.h>
#include <openjpeg.h>

#include "mcl_internal.h"
#include "os/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace nyx::mcl {
namespace {

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    std::string text;
    int sysError = 0;
};

void jpegFail(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    err->sysError = errno;
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    // a write the system refused: the system's reason, not the library's guess
    err->text = cinfo->err->msg_code == JERR_FILE_WRITE && err->sysError != 0 ? std::strerror(err->sysError) : text;
    std::longjmp(err->jump, 1);
}

// Begins the file of a still through the one writer rule: whatever is
// planted at its name (a link, a FIFO, a folder, a second name of another
// file) is refused and left as it is, and the error says what was found
// there; a file there stays until the new one is whole.
bool beginStill(const Writer& w, os::ReplacingFile& out) {
    if (out.fd() >= 0) return true;
    setError("cannot create " + w.path + ": " + os::refusalText(out.error()));
    return false;
}

// Gives a still up (an old file at its name stays as it was).
int stillFailed(const Writer& w, os::ReplacingFile& out, const std::string& why) {
    out.abandon();
    setError("cannot write " + w.path + (why.empty() ? std::string() : ": " + why));
    return -1;
}

// Puts a still written whole in place.
int stillDone(const Writer& w, os::ReplacingFile& out) {
    if (out.commit()) return 0;
    setError("cannot write " + w.path + ": " + std::strerror(errno));
    return -1;
}

// The JPEG 2000 encoder's output: a descriptor, and the first error of a write.
struct OpjSink {
    int fd;
    int error;
};

OPJ_SIZE_T opjWrite(void* data, OPJ_SIZE_T n, void* user) {
    auto* sink = static_cast<OpjSink*>(user);
    const auto* p = static_cast<const char*>(data);
    OPJ_SIZE_T done = 0;
    while (done < n) {
        const ssize_t w = ::write(sink->fd, p + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (sink->error == 0) sink->error = w < 0 ? errno : ENOSPC;
            return static_cast<OPJ_SIZE_T>(-1);
        }
        done += static_cast<OPJ_SIZE_T>(w);
    }
    return n;
}

OPJ_OFF_T opjSkip(OPJ_OFF_T n, void* user) {
    auto* sink = static_cast<OpjSink*>(user);
    return ::lseek(sink->fd, static_cast<off_t>(n), SEEK_CUR) < 0 ? -1 : n;
}

OPJ_BOOL opjSeek(OPJ_OFF_T at, void* user) {
    auto* sink = static_cast<OpjSink*>(user);
    return ::lseek(sink->fd, static_cast<off_t>(at), SEEK_SET) < 0 ? OPJ_FALSE : OPJ_TRUE;
}

}  // namespace

int writeJpeg(const Writer& w, const Image& img) {
    os::ReplacingFile out(w.path);
    if (!beginStill(w, out)) return -1;
    const int fd = ::dup(out.fd());
    std::FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (!f) {
        const int e = errno;
        if (fd >= 0) ::close(fd);
        return stillFailed(w, out, std::strerror(e));
    }
    jpeg_compress_struct cinfo{};
    JpegError err{};
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::fclose(f);
        return stillFailed(w, out, err.text);
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = JDIMENSION(img.width);
    cinfo.image_height = JDIMENSION(img.height);
    cinfo.input_components = img.bits == 8 ? 1 : 3;
    cinfo.in_color_space = img.bits == 8 ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    int q = int(std::lround(w.quality));
    q = q < 1 ? 1 : q > 100 ? 100 : q;
    jpeg_set_quality(&cinfo, q, TRUE);
    cinfo.write_JFIF_header = TRUE;
    cinfo.density_unit = 1;  // dots per inch
    cinfo.X_density = UINT16(w.dpiX);
    cinfo.Y_density = UINT16(w.dpiY);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(img.pixels.data() + std::size_t(cinfo.next_scanline) * img.rowBytes());
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    if (std::fclose(f) != 0) return stillFailed(w, out, std::strerror(errno));
    return stillDone(w, out);
}

int writeJpeg2000(const Writer& w, const Image& img) {
    const int comps = img.bits == 8 ? 1 : 3;
    opj_image_cmptparm_t parm[3]{};
    for (int c = 0; c < comps; ++c) {
        parm[c].dx = parm[c].dy = 1;
        parm[c].w = OPJ_UINT32(img.width);
        parm[c].h = OPJ_UINT32(img.height);
        parm[c].prec = 8;
        parm[c].sgnd = 0;
    }
    opj_image_t* image = opj_image_create(OPJ_UINT32(comps), parm, comps == 1 ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
    if (!image) {
        setError("out of memory");
        return -1;
    }
    image->x1 = OPJ_UINT32(img.width);
    image->y1 = OPJ_UINT32(img.height);
    const std::size_t n = std::size_t(img.width) * img.height;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = img.pixels.data() + i * comps;
        if (comps == 1) {
            image->comps[0].data[i] = p[0];
        } else {  // B, G, R in, R, G, B out
            image->comps[0].data[i] = p[2];
            image->comps[1].data[i] = p[1];
            image->comps[2].data[i] = p[0];
        }
    }
    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    params.tcp_mct = comps == 3 ? 1 : 0;
    // Each resolution level halves the picture: small pictures get fewer.
    while (params.numresolution > 1 && (std::min(img.width, img.height) >> (params.numresolution - 1)) == 0)
        --params.numresolution;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
    if (!codec || !opj_setup_encoder(codec, &params, image)) {
        if (codec) opj_destroy_codec(codec);
        opj_image_destroy(image);
        setError("cannot write " + w.path + ": the encoder refused the picture");
        return -1;
    }
    os::ReplacingFile out(w.path);
    if (!beginStill(w, out)) {
        opj_destroy_codec(codec);
        opj_image_destroy(image);
        return -1;
    }
    // The library writes through the descriptor begun here, and every
    // failed write keeps the system's reason.
    OpjSink sink{out.fd(), 0};
    opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
    if (stream) {
        opj_stream_set_user_data(stream, &sink, nullptr);
        opj_stream_set_write_function(stream, opjWrite);
        opj_stream_set_skip_function(stream, opjSkip);
        opj_stream_set_seek_function(stream, opjSeek);
    }
    const bool ok = stream && opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                    opj_end_compress(codec, stream) && sink.error == 0;
    if (stream) opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    if (!ok) return stillFailed(w, out, sink.error != 0 ? std::strerror(sink.error) : "");
    return stillDone(w, out);
}

}  // namespace nyx::mcl
