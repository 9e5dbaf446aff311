// JPEG through libjpeg-turbo and JPEG 2000 (.jp2) through OpenJPEG.
#include <cstdio>
#include <csetjmp>
#include <algorithm>
#include <cmath>

#include <jpeglib.h>
#include <openjpeg.h>

#include "mcl_internal.h"
#include "os/files.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace nyx::mcl {
namespace {

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void jpegFail(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    setError(text);
    std::longjmp(err->jump, 1);
}

// Creates the file of a still: whatever is planted at its name (a link, a
// FIFO, a folder, a second name of another file) is refused and left as it
// is, and the error says what was found there. -1 when refused.
int createStill(const Writer& w) {
    const int fd = os::createOutputFile(w.path, O_WRONLY | O_TRUNC);
    if (fd < 0) setError("cannot create " + w.path + ": " + os::refusalText(errno));
    return fd;
}

}  // namespace

int writeJpeg(const Writer& w, const Image& img) {
    const int fd = createStill(w);
    if (fd < 0) return -1;
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        setError("cannot create " + w.path);
        ::close(fd);
        std::remove(w.path.c_str());
        return -1;
    }
    jpeg_compress_struct cinfo{};
    JpegError err{};
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::fclose(f);
        std::remove(w.path.c_str());
        return -1;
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
    if (std::fclose(f) != 0) {
        setError("cannot write " + w.path);
        std::remove(w.path.c_str());
        return -1;
    }
    return 0;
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
    bool ok = codec && opj_setup_encoder(codec, &params, image);
    const int fd = ok ? createStill(w) : -1;
    // the library takes a name: the descriptor's, so it writes the file just checked
    opj_stream_t* stream = fd >= 0 ? opj_stream_create_default_file_stream(os::descriptorPath(fd).c_str(), OPJ_FALSE)
                                   : nullptr;
    if (fd >= 0) ::close(fd);
    if (ok && fd < 0) {
        if (codec) opj_destroy_codec(codec);
        opj_image_destroy(image);
        return -1;
    }
    ok = stream && opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
         opj_end_compress(codec, stream);
    if (stream) opj_stream_destroy(stream);
    if (codec) opj_destroy_codec(codec);
    opj_image_destroy(image);
    if (!ok) {
        setError("cannot write " + w.path);
        std::remove(w.path.c_str());
        return -1;
    }
    return 0;
}

}  // namespace nyx::mcl
