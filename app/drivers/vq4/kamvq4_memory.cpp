// CKamVQ4: the camera memory layout, recorded image counts, the image size,
// the double-image flag, the Vano readout formats and the temporary files.
#include "drivers/vq4/kamvq4.h"

#include "camera/rawdecompress.h"
#include "vq4_interface.h"
#include "camera/recorderbase.h"
#include "drivers/vq4/vq4_rules.h"
#include "drivers/vq4/vq4_setrules.h"
#include "os/prompt.h"
#include "os/registry.h"
#include "services/logfile.h"
#include "services/registryvalues.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The value lies above INT_MAX, so the cast makes it a negative int. The code serves for a zero
// page size as well as for image sizes out of range.
constexpr int kNoMemory = static_cast<int>(0xA0104003u);

int ask(const std::string& text, std::uint32_t icon) {
    return nyx::os::messageBox(text, "", nyx::os::MB_YESNO | icon);
}

// Index 4 is valid and gives code 0; an index of 5 or more falls back to 0x100 instead of reading
// past the table.
WORD readoutCode(WORD index) {
    static const WORD codes[5] = {0x100, 0x200, 0x300, 0x400, 0};
    return index < 5 ? codes[index] : 0x100;
}

// Inverse of readoutCode for its five codes. Any other code also becomes 4, so 0x500 read from a
// camera would turn into index 4 and then into code 0.
WORD readoutIndex(WORD code) {
    switch (code) {
    case 0x100: return 0;
    case 0x200: return 1;
    case 0x300: return 2;
    case 0x400: return 3;
    default: return 4;
    }
}

}  // namespace

// Sizes segment 4 in pages for the preview and fits the other three around it. If the layout
// differs and a segment holds images, the user decides first. The new layout is written to
// strStorage here and is not sent to the camera.
int CKamVQ4::AdaptCameraMemory() {
    NYX_Camera& c = CamStruct;
    NYX_Storage& st = c.strStorage;
    const NYX_Description& d = c.strSensor.strDescription;
    // With defaults set, the search for recorded images and its questions are skipped, and the
    // layout is worked out again even if segment 4 already has the right size.
    const bool defaults = (dwHealthStatus & 1u) || !(dwHealthStatus & 2u);
    // Four times the largest sensor area, doubled for each of the two double-image capabilities.
    // The first factor is widened so that the whole product is counted in 64 bits.
    std::uint64_t pixels = std::uint64_t(d.wMaxWidthExtDESC) * d.wMaxHeightExtDESC * 4;
    if (d.dwGeneralCapsDESC1 & NYX_CAPS_CDI_MODE) pixels *= 2;
    if (d.wDoubleImageDESC) pixels *= 2;
    // The page size is the divisor below, so zero has to leave here, before any segment is
    // touched.
    if (st.wPageSize == 0) {
        ReportError(kNoMemory, "Error in AdaptCameraMemory! wPageSize must not be zero!!!\r\n", 0);
        return kNoMemory;
    }
    // Rounds up to whole pages: 2560 x 2160 x 4 is 22118400, which at a page size of 640 gives
    // 34560 pages; one pixel more would give 34561.
    const DWORD pages = static_cast<DWORD>((pixels + st.wPageSize - 1) / st.wPageSize);
    DWORD* seg = st.dwRamSegSize;
    bool adapt = true;
    if (seg[3] != pages && !defaults) {
        // Four DWORD sizes can exceed 32 bits together, so the sum is widened before it is
        // compared with the RAM size.
        const std::uint64_t needed = std::uint64_t(seg[0]) + seg[1] + seg[2] + pages;
        const bool tooSmall = st.dwRamSize < needed;
        // Counts down so that segment 4, the one about to be resized, is looked at first. The
        // first segment with images settles the matter and the loop ends; if none has images,
        // adapt stays true and nobody is asked.
        for (WORD s = 4; s >= 1; --s) {
            DWORD count = 0, capacity = 0;
            // A segment whose count can't be read is treated like an empty one.
            if (SdkFunctions.NYX_GetNumberOfImagesInSegment(hCamera, s, &count, &capacity) != 0 || count == 0)
                continue;
            adapt = false;
            std::string question =
                "Found external RecBANK configuration with valid images.\r\n"
                "Be informed that segment 4 is used as preview segment and\r\n"
                "can't be saved by Velmora. Use Salvor instead.\r\n";
            question += tooSmall  ? "Adapt to Velmora setup and delete all recorded images?\r\n"
                        : s == 4 ? "Adapt to Velmora setup and delete images in segment 4?\r\n"
                                 : "Adapt to Velmora setup?\r\n";
            if (ask(question, nyx::os::MB_ICONQUESTION) == nyx::os::IDYES) {
                // Where the first question announced a deletion, a second yes is required. A no to
                // either question leaves adapt false and the layout as it was found.
                if (tooSmall) {
                    adapt = ask("This will delete all recorded images.\r\nProceed with new memory setup?\r\n",
                                nyx::os::MB_ICONWARNING) == nyx::os::IDYES;
                } else if (s == 4) {
                    adapt = ask("This will delete all recorded images in segment 4.\r\n"
                                "Proceed with new memory setup?\r\n",
                                nyx::os::MB_ICONWARNING) == nyx::os::IDYES;
                } else {
                    adapt = true;
                }
            }
            if (adapt) {
                // A recording taken over from before is stopped before the layout changes, and the
                // flag is cleared so that later code doesn't count on it still running.
                if (bRecTakenOver) SdkFunctions.NYX_SetRecordingState(hCamera, 0);
                bRecTakenOver = 0;
            } else if (seg[3] < pages) {
                // The old layout stays. A segment 4 larger than needed still serves the preview; a
                // smaller one doesn't, which the flag records.
                nyx::os::messageBox("Preview not possible.\r\nRecBANK in segment 4 too small.\r\n", "",
                                    nyx::os::MB_OK | nyx::os::MB_ICONINFORMATION);
                bNoPreviewSegment = 1;
            }
            break;
        }
    }
    if (adapt && (seg[3] != pages || defaults)) {
        seg[3] = pages;
        const std::uint64_t first3 = std::uint64_t(seg[0]) + seg[1] + seg[2];
        // Segments 1 to 3 keep their sizes if everything fits and together they are at least as
        // large as segment 4. With 100000 pages of RAM, 34560 for segment 4 and 90000 in segment
        // 1, the sum is 124560, so segment 1 is cut to 65440 and segments 2 and 3 become 0.
        if (st.dwRamSize < first3 + seg[3] || first3 < seg[3]) {
            st.wActSeg = 1;
            // The comparison keeps the unsigned subtraction from wrapping to a huge size when
            // segment 4 takes all the RAM.
            seg[0] = st.dwRamSize > seg[3] ? st.dwRamSize - seg[3] : 0;
            seg[1] = seg[2] = 0;
        }
        bSettingsTakenOver = false;
    }
    // The active segment must have a size. If segment 1 was left with 0 above, this moves on to
    // the first segment that has pages, for instance 4.
    if (st.wActSeg >= 1 && st.wActSeg <= 4 && seg[st.wActSeg - 1] == 0) {
        for (WORD s = 1; s <= 4; ++s) {
            if (seg[s - 1] != 0) {
                st.wActSeg = s;
                break;
            }
        }
    }
    return 0;
}

// Brings the camera to two segments: 4 for the preview and 1 with the rest of the RAM, active. A
// recording taken over goes on only if the camera already had that arrangement.
int CKamVQ4::SetupSegments() {
    NYX_Storage& st = CamStruct.strStorage;
    DWORD before[4];
    // Copied before segments 2 and 3 are cleared, so a camera that had pages there counts as
    // changed below.
    std::memcpy(before, st.dwRamSegSize, sizeof before);
    st.dwRamSegSize[1] = st.dwRamSegSize[2] = 0;
    AdaptCameraMemory();
    WORD active = 0;
    SdkFunctions.NYX_GetActiveRamSegment(hCamera, &active);
    const bool changed = std::memcmp(before, st.dwRamSegSize, sizeof before) != 0;
    if (bRecTakenOver) {
        if (changed || active != 1) {
            SdkFunctions.NYX_SetRecordingState(hCamera, 0);
            bRecTakenOver = 0;
            bSettingsTakenOver = false;
        }
    } else {
        bSettingsTakenOver = false;
    }
    // Segment 1 gets whatever segment 4 leaves, even where AdaptCameraMemory kept a smaller size
    // for it.
    st.dwRamSegSize[0] = st.dwRamSize > st.dwRamSegSize[3] ? st.dwRamSize - st.dwRamSegSize[3] : 0;
    st.wActSeg = 1;
    // The camera is told only if it isn't on segment 1 already.
    if (active != 1) {
        ActiveSegment = 1;
        return static_cast<int>(SdkFunctions.NYX_SetActiveRamSegment(hCamera, 1));
    }
    return 0;
}

// The counts come from one of three sources: the PC recorder, the program's own counters when
// averaging, doing math or recording directly, or the camera segment. Only outSegment may be null.
// Some paths leave segmentCount or outSegment unwritten, so callers should initialise them.
int CKamVQ4::GetNumberOfRecordedImages(DWORD* count, DWORD* maximum, DWORD* segmentCount, int segment,
                                       WORD* outSegment) {
    DWORD n = 0, m = 0;
    if ((iUseRecorderHolder & 1) && Recorder && !bDirectRecord) {
        *count = Recorder->GetCount();
        *maximum = Recorder->GetCapacity();
        *segmentCount = 0;
        return 0;
    }
    // A negative number stands for the active segment; 0 is passed on as it is.
    const WORD seg = segment < 0 ? ActiveSegment : static_cast<WORD>(segment);
    NYX_ErrorCode r = 0;
    if (iAvgCount > 1 || bMathOn || bDirectRecord) {
        // In direct recording, count and maximum describe the files, while segmentCount tells how
        // many images are in the camera segment.
        if (bDirectRecord && !(vq4::caps(CamStruct) & NYX_CAPS_NO_RECORDER)) {
            r = SdkFunctions.NYX_GetNumberOfImagesInSegment(hCamera, seg, &n, &m);
            *segmentCount = n;
            if (outSegment) *outSegment = ActiveSegment;
        }
        *count = static_cast<DWORD>(iRecImageCount);
        *maximum = static_cast<DWORD>(iMaxFiles);
        return static_cast<int>(r);
    }
    r = SdkFunctions.NYX_GetNumberOfImagesInSegment(hCamera, seg, &n, &m);
    *segmentCount = 0;
    // A camera that doesn't support the query is no error; n and m start at 0 for this case.
    if (r != 0 && vq4::notSupported(r)) r = 0;
    if (r != 0) {
        ReportError(static_cast<int>(r), "Error in GetNumberOfRecordedImages/GETNUMBEROFIMAGESINSEGMENT!\r\n", 0);
        return static_cast<int>(r);
    }
    *count = n;
    *maximum = m;
    if (outSegment) *outSegment = ActiveSegment;
    return 0;
}

// Gives the colour pattern, 0 to 3, for a region's first pixel: an odd column flips bit 0, an odd
// row bit 1. With p = 1, (0,0) gives 3, (1,0) gives 2, (0,1) gives 1 and (1,1) gives 0. Shifting
// the region by two pixels changes nothing.
int CKamVQ4::GetReadoutFactor(int column, int row) const {
    int p = CamStruct.strSensor.strDescription.wCameraValue2DESC & 0xF;
    // Values outside 1 to 4 are read as 1, which keeps 4 - p within two bits.
    if (p < 1 || p > 4) p = 1;
    return (4 - p) ^ (column & 1) ^ (2 * (row & 1));
}

// Takes the image size from the stored segment in replay, or from the camera's settings when live,
// then renews the buffer if the size changed. Returns 1 if the size can't be determined or is out
// of range, otherwise 0.
std::uint8_t CKamVQ4::ReloadSize() {
    const ::SdkFunctions& f = SdkFunctions;
    WORD seg = 0;
    NYX_ErrorCode r = f.NYX_GetActiveRamSegment(hCamera, &seg);
    if (r != 0 && !vq4::notSupported(r)) {
        ReportError(static_cast<int>(r), "Error in ReloadSize/GETACTIVERAMSEGMENT!\r\n", 0);
        return 1;
    }
    wCurrentSegment = r == 0 ? seg : 0;
    DWORD count = 0, maximum = 0, inSegment = 0;
    const int gr = GetNumberOfRecordedImages(&count, &maximum, &inSegment, wCurrentSegment, nullptr);
    if (gr != 0 && !vq4::notSupported(static_cast<NYX_ErrorCode>(gr))) {
        ReportError(gr, "Error in ReloadSize/GetNumberOfImagesRecorded!\r\n", 0);
        return 1;
    }
    int width = iActWidth, height = iActHeight;
    WORD mode = 2;
    WORD x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool roiOk = true;
    RecorderDesc& active = stRecDesc[REC_DESC_ACTIVE];
    // Width and height are overwritten only on success, and the failure is reported here, so
    // callers just return.
    auto liveSize = [&]() -> bool {
        WORD w = 0, h = 0, mw = 0, mh = 0;
        const NYX_ErrorCode sr = f.NYX_GetSizes(hCamera, &w, &h, &mw, &mh);
        if (sr != 0) {
            ReportError(static_cast<int>(sr), "Error in ReloadSize/GETSIZES!\r\n", 0);
            return false;
        }
        width = w;
        height = h;
        return true;
    };
    if (bReplay || ReloadingSize) {
        mode = 1;
        NYX_Segment s{};
        // The SDK structure carries its own size, which has to be filled in before the call.
        s.wSize = sizeof s;
        // Segment 0 is no camera segment (a camera without camera memory):
        // its images are sized like the live ones, or by its PC recorder below.
        r = wCurrentSegment == 0 ? NYX_ErrorCode{0} : f.NYX_GetSegmentStruct(hCamera, wCurrentSegment, &s);
        if (r != 0) {
            ReportError(static_cast<int>(r), "Error in ReloadSize/GETSEGMENTSTRUCT!\r\n", 0);
            return 1;
        }
        if (s.dwImageCount > 0) {
            // The software region counts only if both its offsets are nonzero; otherwise the
            // segment's resolution and hardware region apply.
            if ((dwApiFlags & NYX_APIFLAG_SOFTROI) && s.wSoftRoiX0 && s.wSoftRoiY0) {
                width = s.wSoftRoiWidth;
                height = s.wSoftRoiHeight;
                wColorPattern = GetReadoutFactor(s.wSoftRoiX0, s.wSoftRoiY0);
            } else {
                width = s.wXRes;
                height = s.wYRes;
                wColorPattern = GetReadoutFactor(s.wRoiX0, s.wRoiY0);
            }
        } else {
            // An empty segment has no stored format to offer, so the live size is used. If the
            // region can't be read, the colour pattern stays as it was.
            if (f.NYX_GetROI(hCamera, &x0, &y0, &x1, &y1) == 0) wColorPattern = GetReadoutFactor(x0, y0);
            if (!liveSize()) return 1;
        }
        // iLastValid is a zero-based index: 12 images make it 11. A count of 0 leaves the old
        // index instead of setting -1.
        if (static_cast<std::int64_t>(count) != std::int64_t(active.iLastValid) + 1) {
            if (count != 0) active.iLastValid = static_cast<int>(count) - 1;
        }
        // The PC recorder's format has the last word over the size found above, but only during a
        // size reload, not in plain replay.
        if ((iUseRecorderHolder & 1) && Recorder && ReloadingSize) Recorder->GetFormat(&width, &height);
    } else {
        if (!liveSize()) return 1;
        roiOk = f.NYX_GetROI(hCamera, &x0, &y0, &x1, &y1) == 0;
        if (roiOk) wColorPattern = GetReadoutFactor(x0, y0);
        if (!bPreview && maximum != 0) active.iLastValid = static_cast<int>(maximum) - 1;
        // Without the region the new size is dropped too: iActWidth, iActHeight and the buffer
        // stay, and the call still counts as a success.
        if (!roiOk) return 0;
    }
    if (width > 0 && height > 0 && (width != iActWidth || height != iActHeight)) {
        // Checked before anything is stored, so a refused size leaves the old size and image in
        // force.
        if (vq4::imageBytes(width, height) == 0) {
            ReportError(kNoMemory, "Error in ReloadSize: image size out of range!\r\n", 0);
            return 1;
        }
        {
            // The readout bounds its index by the size: the old image is no
            // longer read once the size is the new one.
            std::lock_guard<std::mutex> lock(csPixel);
            iActWidth = width;
            iActHeight = height;
            stActImage.pixels = nullptr;
        }
        SetBuffer(0);
    }
    // Also sent when the size is unchanged, since mode may differ: 1 for stored images, 2 for live
    // ones. A failure is reported but doesn't fail the reload.
    r = f.NYX_SetImageParameters(hCamera, static_cast<WORD>(iActWidth), static_cast<WORD>(iActHeight), mode, nullptr,
                                 0);
    if (r != 0) ReportError(static_cast<int>(r), "Error in ReloadSize/SETIMAGEPARAMETERS!\r\n", 0);
    return 0;
}

std::uint8_t CKamVQ4::SetBuffer(std::uint8_t keep) {
    // Sizes come from cameras and files: counted in 64 bits and refused
    // beyond the largest buffer the program allocates.
    const std::int64_t bytes = vq4::imageBytes(iActWidth, iActHeight);
    if (bytes == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "Error in SetBuffer: image size %d x %d out of range!\r\n", iActWidth,
                      iActHeight);
        ReportError(kNoMemory, text, 0);
        return 0;
    }
    // Unless the caller keeps the buffers, the current index goes back to the first one before the
    // base class sets them up.
    if (!keep) ActBuffer = 0;
    return CKamBase::SetBuffer(keep, static_cast<int>(bytes));
}

// Cameras without the capability aren't asked and get the flag cleared. If the query fails, the
// flag keeps its former value.
int CKamVQ4::GetNLDoubleShutter() {
    if (!CamStruct.strSensor.strDescription.wDoubleImageDESC) {
        bDoubleImage = 0;
        return 0;
    }
    WORD mode = 0;
    const NYX_ErrorCode r = SdkFunctions.NYX_GetDoubleImageMode(hCamera, &mode);
    if (r != 0) {
        ReportError(static_cast<int>(r), "Error in GetNLDoubleShutter/GETDOUBLEIMAGEMODE!\r\n", 0);
        return static_cast<int>(r);
    }
    bDoubleImage = mode == 1;
    return 0;
}

// The camera sends 12-bit codes the program expands itself: every image it
// completes is marked compressed, with the dither seed drawn anew each time
// that readout is chosen. The readout formats are those of the Camera Link
// cable: on any other link the images arrive as 16-bit values.
void CKamVQ4::setSoftExpansion(bool on) {
    switch (CamStruct.strAPIManager.wInterfaceType) {
    case NYX_INTERFACE_CAMERALINK_MTX:
    case NYX_INTERFACE_CAMERALINK_ME3:
    case NYX_INTERFACE_CAMERALINK_NAT:
    case NYX_INTERFACE_CAMERALINK_ME4:
    case NYX_INTERFACE_CAMERALINK_SER: break;
    default: on = false;
    }
    bSoftExpansion = on;
    iCompressionMode = on ? 1 : 0;
    // Switching off leaves the last seed untouched; it is replaced at the next switch-on.
    if (!on) return;
    dwExpansionStart = static_cast<DWORD>(RandomPixelValue(0x20000));
    stDecompTables.iDitherSeed = static_cast<std::int32_t>(dwExpansionStart);
}

// Types 0x1320 and 0x1340 take the readout code through the interface output format. The others
// take it in a 20-byte transfer record, combined with a data format in the low bits, and this also
// decides whether the program expands the images.
int CKamVQ4::HandleVanoPixelRate(bool sixteen) {
    const ::SdkFunctions& f = SdkFunctions;
    const WORD type = vq4::cameraType(CamStruct);
    const WORD code = readoutCode(wVanoReadoutFormat);
    auto fail = [&](NYX_ErrorCode r, const char* text) {
        ReportError(static_cast<int>(r), text, 0);
        return static_cast<int>(r);
    };
    if (type == 0x1320 || type == 0x1340) {
        WORD iface = 2, current = 0, r1 = 0, r2 = 0;
        NYX_ErrorCode r = f.NYX_GetInterfaceOutputFormat(hCamera, &iface, &current, &r1, &r2);
        if (r != 0) return fail(r, "Error in HandleVanoPixelRate/GETINTERFACEOUTPUTFORMAT!\r\n");
        if (current == code) return 0;
        r = f.NYX_SetInterfaceOutputFormat(hCamera, 2, code, 0, 0);
        // On a refusal the camera's own format is read back and replaces the setting, in memory
        // and in the registry, so that the next start doesn't ask for the refused one again.
        if (r != 0) {
            iface = 2;
            f.NYX_GetInterfaceOutputFormat(hCamera, &iface, &current, &r1, &r2);
            wVanoReadoutFormat = readoutIndex(current);
            const DWORD stored = wVanoReadoutFormat;
            char key[32];
            registryKey(key, sizeof key, nullptr);
            WriteRegistryValue(key, "VanoReadoutFormat", nyx::os::REG_BINARY, &stored, sizeof stored,
                               nyx::os::HKEY_CURRENT_USER);
            ReportError(static_cast<int>(r),
                        "Error in HandleVanoPixelRate/SETINTERFACEOUTPUTFORMAT! Reset to camera value\r\n", 0);
        }
        return 0;
    }
    // Off before any transfer call, so every early return below leaves expansion off.
    setSoftExpansion(false);
    BYTE* record = TransferCl;
    // The record is a plain byte array; memcpy reads and writes the DWORD at offset 12 without
    // relying on its alignment.
    auto setFormat = [&](DWORD value) { std::memcpy(record + 12, &value, 4); };
    auto dataFormat = [&]() {
        DWORD value = 0;
        std::memcpy(&value, record + 12, 4);
        return value;
    };
    WORD first = 0;
    std::memcpy(&first, record, 2);
    if (first & 1u) {
        setFormat(sixteen ? (code | 5u) : (code | 0xAu));
        const NYX_ErrorCode r = f.NYX_SetTransferParametersAuto(hCamera, record, 20);
        if (r != 0) return fail(r, "Error in HandleVanoPixelRate/SETTRANSFERPARAMETERSAUTO!\r\n");
        // The record is read again after the call. If 0x205 was asked for but it now holds 0x20A,
        // the data is compressed and has to be expanded even though sixteen was requested.
        setSoftExpansion(!sixteen || dataFormat() == (code | 0xAu));
        return 0;
    }
    // Loads the present settings first, so that only the format field differs when the record is
    // sent back.
    f.NYX_GetTransferParameter(hCamera, record, 20);
    WORD table = 0;
    bool expand = false;
    // For code 0x100 the four cases give 0x105, 0x107, 0x10A and 0x109. nyx_VanoNo5x12L is tested
    // before nyx_Vano5x12L and wins if both are set. Only 0x10A is expanded by the program; 0x10A
    // and 0x109 share the lookup table 0x1612, the other two leave table at 0.
    if (sixteen) {
        setFormat(code | 5u);
    } else if (GetRegistryDword("nyx_VanoNo5x12L") != 0) {
        setFormat(code | 7u);
    } else if (GetRegistryDword("nyx_Vano5x12L") == 0) {
        setFormat(code | 0xAu);
        expand = true;
        table = 0x1612;
    } else {
        setFormat(code | 9u);
        table = 0x1612;
    }
    NYX_ErrorCode r = f.NYX_SetTransferParameter(hCamera, record, 20);
    // A refused format leaves the camera sending in the one it has: its
    // images are expanded only once the compressed format is really set.
    // The refusal is the link's answer to this camera (a grabber applet
    // without the format, a board whose second port holds the other
    // applet): it comes again at every start and settings write, so it is
    // told once, and the run goes on in the format in force.
    if (r != 0) {
        const DWORD wanted = dataFormat();
        if (wanted != dwRefusedTransferFormat) {
            dwRefusedTransferFormat = wanted;
            char reason[100] = {};
            GetErrorText(static_cast<int>(r), reason, static_cast<int>(sizeof reason));
            reason[sizeof reason - 1] = '\0';
            char line[256];
            std::snprintf(line, sizeof line,
                          "%s Nr. %d: transfer format 0x%x not taken (%s); the camera keeps its format.\r\n",
                          strCamName, iBoard, static_cast<unsigned>(wanted), reason);
            g_LogFile.WriteText(line);
        }
        // The record still holds the refused format; reading it again brings it back to what the
        // camera uses.
        f.NYX_GetTransferParameter(hCamera, record, 20);
        return 0;
    }
    // A success clears the memory, so a later refusal of the same format is logged again.
    dwRefusedTransferFormat = 0;
    setSoftExpansion(expand);
    WORD parameter = 0;
    // Set after the format has been accepted. If this fails, the new format and the expansion
    // setting stay in force and the error is returned.
    r = f.NYX_SetActiveLookupTable(hCamera, &table, &parameter);
    if (r != 0) ReportError(static_cast<int>(r), "Error in HandleVanoPixelRate/SETACTIVELOOKUPTABLE!\r\n", 0);
    return static_cast<int>(r);
}
