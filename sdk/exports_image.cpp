// Exports of the image reads: synchronous reads of one image or a run of
// images into an allocated buffer, the metadata record of an image in a
// buffer, and switching the camera's metadata mode.
#include "vq4_cam.h"

#include "buffers.h"
#include "camera_list.h"
#include "family_common.h"
#include "frames.h"
#include "metadata.h"
#include "sdk_library.h"
#include "sdk_log.h"

#include "os/probe.h"

#include <algorithm>
#include <cstring>

using namespace nyx::sdk;

namespace {

// Reads images first to last of a segment into an allocated buffer and returns when the library's
// synchronous request returns. Every argument is tested before the library is called, and the
// library's own result is passed on unchanged.
NYX_ErrorCode getImage(HANDLE ph, WORD segment, DWORD first, DWORD last, SHORT nr) {
    const char* name = "NYX_GetImage";
    NYX_Camera* cam = cameraOf(ph);
    if (cam == nullptr) return refuse(name, "CheckHandle", NYX_ERROR_SDK_INVALIDHANDLE);
    if (segment < 1 || segment > 4) return refuse(name, "CheckSegmentNumber", NYX_ERROR_SDK_WRONGVALUE);
    if (nr < 0 || nr >= NYX_MAX_BUFFERS) return refuse(name, "CheckBufferNumber", NYX_ERROR_SDK_BUFNR_RANGE);
    NYX_APIManagement& api = cam->strAPIManager;
    NYX_APIBuffer& b = api.strNYXBuf[nr];
    if (!(b.dwStatusDll & NYX_BUFFER_ALLOCATED))
        return refuse(name, "CheckBuffer availability", NYX_ERROR_SDK_BUFFER_NOTAVAIL);
    // Without an image size the bytes per image cannot be worked out. getImageEx sets the picture
    // size first and then comes through here.
    if (b.dwImageSize == 0)
        return refuse(name, "Buffer allocated externally: Please call NYX_GetImageEx!", NYX_ERROR_SDK_BUFFERSIZE);
    if (last < first) return refuse(name, "Check limits", NYX_ERROR_SDK_WRONGVALUE);
    // The size is kept in 64 bits until it has been compared with the buffer. Images 5 to 8 need 8
    // - 5 + 1 = 4 times the single size, and a range from 0 to 0xFFFFFFFF counts 4294967296
    // images, which a DWORD could not hold.
    std::uint64_t size = requestSize(*cam, b, segment);
    if (first != last) size *= static_cast<std::uint64_t>(last) - first + 1;
    // a single image is checked too: the library must never be told more
    // bytes than the buffer holds
    if (size > b.dwBufferSize) return refuse(name, "Buffer too small for the images", NYX_ERROR_SDK_BUFFERSIZE);
    // The entry point is tested together with the connection, because calling through a null
    // function pointer would crash the process.
    if (!interfaceConnected(*cam) || api.strEntryPoints.Get_Image_Queued == nullptr)
        return refuse(name, "Tried to call function, but handle is invalid.", NYX_ERROR_SDK_INVALIDHANDLE);
    // The size is no larger than dwBufferSize at this point, so narrowing it to a DWORD loses
    // nothing.
    const NYX_ErrorCode r = api.strEntryPoints.Get_Image_Queued(api.hInterface, 0, segment, first, last,
                                                                NYX_SYNCH_REQUEST_IMAGE, b.wBuf,
                                                                static_cast<DWORD>(size));
    SdkLog& log = sdkLog();
    // The text is built only while logging is on. It has no effect on the result.
    if (log.isOn()) {
        const char* fmt = "NYX_GetImage Handle: %p Seg %d 1stImg %u LastImg %u BufNr %d Requ.Size %u ImgSize %u "
                          "Buffer Size %u";
        char head[256];
        std::snprintf(head, sizeof head, fmt, ph, segment, first, last, nr, static_cast<DWORD>(size), b.dwImageSize,
                      b.dwBufferSize);
        if (r == NYX_NOERROR) {
            const WORD* w = b.wBuf;
            // Printing three words reads six bytes, so a smaller buffer is logged with zeros
            // instead of being read past its end.
            const bool three = b.dwBufferSize >= 6;
            log.writef(0, "%s OK %X\r\nData %04X %04X %04X ...\r\n", head, r, three ? w[0] : 0u, three ? w[1] : 0u,
                       three ? w[2] : 0u);
        } else {
            log.writef(r, "%s ---Error %X\r\n\r\n", head, r);
        }
    }
    return r;
}

// Stores the picture size in the buffer record and then reads as getImage does. If the size is
// refused, no image is requested.
NYX_ErrorCode getImageEx(HANDLE ph, WORD segment, DWORD first, DWORD last, SHORT nr, WORD x, WORD y, WORD bits) {
    const NYX_ErrorCode sized = setPictureSize("NYX_GetImageEx", ph, nr, x, y, bits);
    if (sized != NYX_NOERROR) return sized;
    return getImage(ph, segment, first, last, nr);
}

// Where the metadata record starts behind the image data of a buffer.
std::uint64_t metadataOffset(const NYX_Camera& cam, const NYX_APIBuffer& b) {
    const NYX_APIManagement& api = cam.strAPIManager;
    // The offset depends on how the transfer mode packs the pixels. With a dwImageSize of 8000000,
    // modes 1 and 2 give 1000000, mode 3 gives 12000000 and unlisted modes give 8000000. Modes 4
    // and 5 count one byte per pixel of the transfer size, so 2048 by 2048 gives 4194304. The
    // casts come before the multiplications so that these are done in 64 bits.
    switch (api.wTransferMode) {
    case 1:
    case 2: return b.dwImageSize / 8;
    case 3: return static_cast<std::uint64_t>(b.dwImageSize / 2) * 3;
    case 4:
    case 5: return static_cast<std::uint64_t>(api.wTxWidth) * api.wTxHeight;
    default: return b.dwImageSize;
    }
}

// Finds the metadata block behind the image data, has extractMetadata turn it into a record, and
// copies that record to the caller if the sizes agree. The offset follows the transfer mode and
// sizes held at the time of this call, so they must still match those the image was read with.
NYX_ErrorCode getMetaData(HANDLE ph, SHORT nr, NYX_MetaData* meta) {
    const char* name = "NYX_GetMetaData";
    if (!nyx::os::canWrite(meta, sizeof meta->wSize)) return refuse(name, "Check pointer", NYX_ERROR_SDK_BADMEMORY);
    NYX_Camera* cam = cameraOf(ph);
    if (cam == nullptr) return refuse(name, "CheckHandle", NYX_ERROR_SDK_INVALIDHANDLE);
    if (nr < 0 || nr >= NYX_MAX_BUFFERS) return refuse(name, "CheckBufferNumber", NYX_ERROR_SDK_BUFNR_RANGE);
    NYX_APIBuffer& b = cam->strAPIManager.strNYXBuf[nr];
    if (!(b.dwStatusDll & NYX_BUFFER_ALLOCATED))
        return refuse(name, "CheckBuffer availability", NYX_ERROR_SDK_BUFFER_NOTAVAIL);
    if (!metadataOn(*cam)) return refuse(name, "is not enabled.", NYX_ERROR_SDK_NOTAVAILABLE);

    SdkLog& log = sdkLog();
    // Logs the outcome and hands the code back unchanged. The refusals above return without it;
    // from here on each exit passes through it.
    auto done = [&](NYX_ErrorCode r) {
        if (log.isOn()) {
            if (r == NYX_NOERROR)
                log.writef(0, "Handle:  %p\r\nNYX_GetMetaData OK.\r\n", ph);
            else
                log.writef(r, "Handle:  %p\r\nNYX_GetMetaData error %x.\r\n\r\n", ph, r);
        }
        return r;
    };
    // The block must lie inside the buffer: the image size a caller stored
    // is not trusted to point there.
    const std::uint64_t offset = metadataOffset(*cam, b);
    // The sum is formed in 64 bits, so a large offset cannot wrap round and pass the comparison.
    if (b.wBuf == nullptr || offset + kMetadataBlockBytes > b.dwBufferSize)
        return done(refuse(name, "Check pointer and/or buffer.", NYX_ERROR_SDK_BADMEMORY));
    // wBuf points to words while the offset counts bytes, so the cast has to come before the
    // addition.
    BYTE* block = reinterpret_cast<BYTE*>(b.wBuf) + offset;
    if (!nyx::os::canWrite(block, kMetadataBlockBytes))
        return done(refuse(name, "Check pointer and/or buffer.", NYX_ERROR_SDK_BADMEMORY));
    // The record is read from the start of the same block afterwards, so this step must succeed
    // before recordSize means anything.
    if (extractMetadata(block, cam->strImage.wBitAlignment == 1) != MetadataResult::Ok)
        return done(refuse(name, "Got zero length. Check availability", NYX_ERROR_SDK_NOTAVAILABLE));

    WORD recordSize = 0;
    std::memcpy(&recordSize, block, sizeof recordSize);
    WORD wanted = 0;
    std::memcpy(&wanted, &meta->wSize, sizeof wanted);
    // The sizes must match exactly. The second test limits the copy to the block that was checked
    // above, even when the caller asks for the same oversized length.
    if (recordSize != wanted || recordSize > kMetadataBlockBytes)
        return done(refuse(name, "Wrong size. Set wSize parameter in struct!", NYX_ERROR_SDK_STRUCTSIZE));
    // Only the size word of the caller's record was tested at the start; now that the full length
    // is known, the rest is tested too.
    if (!nyx::os::canWrite(meta, wanted)) return done(refuse(name, "Check pointer", NYX_ERROR_SDK_BADMEMORY));
    std::memcpy(meta, block, wanted);
    return done(NYX_NOERROR);
}

NYX_ErrorCode setMetaDataMode(HANDLE ph, WORD mode, WORD* size, WORD* version) {
    Frame f(ph, "NYX_SetMetaDataMode");
    if (!f.outputs({out(size), out(version)})) return f.result();
    if (!f.handle()) return f.result();
    NYX_Camera& cam = f.camera();
    if (!f.available((cam.strSensor.strDescription.dwGeneralCapsDESC1 & NYX_CAPS_METADATA) != 0)) return f.result();
    NYX_Recording& rec = cam.strRecording;
    // The cache is cleared before the command goes out, so a failure leaves it saying that
    // metadata is off.
    rec.wMetaDataMode = rec.wMetaDataSize = rec.wMetaDataVersion = 0;
    Telegram t(SET_METADATA_MODE, 11);
    t.u16(4, mode).u16(6, 0).u16(8, 0);
    Reply r;
    if (f.send(t, r, 15) != NYX_NOERROR) return f.result();
    // The mode is taken from the camera's answer and not from the argument, so the cache shows
    // what the camera reports.
    rec.wMetaDataMode = r.u16(4);
    rec.wMetaDataSize = *size = r.u16(10);
    rec.wMetaDataVersion = *version = r.u16(12);
    return NYX_NOERROR;
}

}  // namespace

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetImage(HANDLE ph, WORD wSegment, DWORD dw1stImage, DWORD dwLastImage,
                                                SHORT sBufNr) {
    return guarded([&] { return getImage(ph, wSegment, dw1stImage, dwLastImage, sBufNr); });
}

// The picture size given here stays in the buffer record after the call.
extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetImageEx(HANDLE ph, WORD wSegment, DWORD dw1stImage, DWORD dwLastImage,
                                                  SHORT sBufNr, WORD wXRes, WORD wYRes, WORD wBitPerPixel) {
    return guarded(
        [&] { return getImageEx(ph, wSegment, dw1stImage, dwLastImage, sBufNr, wXRes, wYRes, wBitPerPixel); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetMetaData(HANDLE ph, SHORT sBufNr, NYX_MetaData* pMetaData) {
    return guarded([&] { return getMetaData(ph, sBufNr, pMetaData); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetMetaDataMode(HANDLE ph, WORD wMetaDataMode, WORD* wMetaDataSize,
                                                       WORD* wMetaDataVersion) {
    return guarded([&] { return setMetaDataMode(ph, wMetaDataMode, wMetaDataSize, wMetaDataVersion); });
}
