// CKamVQ4: the first open stage. Opens the camera through VQ4_Cam, names it
// in the program log, applies the transfer settings of its interface, reads
// its health, temperatures and memory, and binds the settings dialog.
#include "drivers/vq4/kamvq4.h"

#include "camera/cambuffer.h"
#include "drivers/vq4/vq4_rules.h"
#include "os/folders.h"
#include "os/library.h"
#include "os/prompt.h"
#include "os/registry.h"
#include "services/inifile.h"
#include "services/logfile.h"
#include "services/registryvalues.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

// Takes a camera from a board number to an open handle with its description, memory sizes, dialog
// and two image buffers in place. PreInit runs the steps in a fixed order, because each uses what
// the one before stored: the type feeds the banner, type and description choose the transfer
// settings, and the handle goes into the buffers. CamType, CamDescription and CamStruct carry the
// results between the steps. A step that returns nonzero ends the stage with that code, while
// refused options such as the software ROI are only noted. closeCameraHandle is the counterpart,
// and PreInit calls it first when a handle is still held.
int g_FireWireCameraCount = 0;

namespace {

// Stands in where the camera answered the call but its answer is bad: health error bits, or memory
// sizes of zero. With the top bit set it becomes a negative int.
constexpr int kHealthFailure = static_cast<int>(0xA0104001u);
// Returned before any camera is opened, when the library's functions are not bound.
constexpr int kSdkNotBound = static_cast<int>(0x80104004u);
constexpr char kStars[] = "*****************************************\r\n\r\n";

// Types whose memory is not used as recorder memory.
bool noRecorderMemoryType(WORD type) {
    // readCameraMemory accepts a page or RAM size of zero for these types, where other recorder
    // cameras fail the open.
    switch (type) {
    case 0x200: case 0x800: case 0x820: case 0x830: case 0x840:
    case 0x1200: case 0x1210: case 0x1220: case 0x1300: case 0x1310:
        return true;
    default:
        return false;
    }
}

// The banner writes a line, or in check mode only looks it up; the first
// missing line switches to writing (then the list starts again).
class Banner {
public:
    // m_check only goes from true to false. Once writing has begun it goes on through all later
    // lists of the same banner.
    explicit Banner(bool check) : m_check(check) {}
    bool checking() const { return m_check; }
    // False when a check found the line missing (the caller restarts the list).
    bool line(const std::string& text) {
        // Returning true in write mode is what ends the caller's loop: a restarted list cannot be
        // restarted a second time.
        if (!m_check) {
            g_LogFile.WriteText(text);
            return true;
        }
        // The search covers the log as a whole, so the order of the lines, or other lines between
        // them, makes no difference.
        if (g_LogFile.Contains(text.c_str())) return true;
        // The missing line is not written here. The caller starts its list again, so the lines
        // already found are written once more and the list stands complete in one place.
        m_check = false;
        return false;
    }

private:
    bool m_check;
};

// The attribute lets the compiler check the arguments against the format string, which a variadic
// function otherwise takes unchecked.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    // vsnprintf cuts the text at 511 characters and still terminates it. Longer texts have to be
    // put together from pieces, as healthText does.
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// The name field may fill all 16 bytes without a terminator. Copying it into 17 zeroed bytes
// leaves a zero at the end in that case too.
std::string hardwareLine(const NYX_HardwareVersion& v) {
    char name[17] = {};
    std::memcpy(name, v.szName, 16);
    return format("%s Rev. %04d Variant: %d Batch: %d\r\n", name, v.wRev, v.wVariant, v.wBatch);
}

// The version parts are padded to two digits: major 3 and minor 7 give "03.07".
std::string firmwareLine(const NYX_FirmwareVersion& v) {
    char name[17] = {};
    std::memcpy(name, v.szName, 16);
    return format("%s %02d.%02d Variant: %d\r\n", name, v.bMajor, v.bMinor, v.wVariant);
}

// The version lines of the program's companion libraries that can be found.
void writeSoftwareVersions(int board) {
    g_LogFile.WriteText("\r\nVQ4 PC-Software Versions\r\n");
    static const char* const names[][2] = {
        {"VQ4_CAM", "VQ4_Cam.dll"},       {"VQ4_DLG", "VQ4_Dlg.dll"},       {"VQ4_1394", "VQ4_1394.dll"},
        {"VQ4_CL_MTX", "VQ4_CL_MTX.dll"}, {"VQ4_CL_ME3", "VQ4_CL_ME3.dll"}, {"VQ4_CL_ME4", "VQ4_CL_ME4.dll"},
        {"VQ4_GIGE", "VQ4_GIGE.dll"},     {"VQ4_USB", "VQ4_USB.dll"},       {"VQ4_USB3", "VQ4_USB3.dll"},
        {"VQ4_WLAN", "VQ4_WLAN.dll"}};
    // True only when a path was found and the version call returned 0. The 100 passed on is the
    // size of the caller's text array, so both must change together.
    auto versionOf = [](const std::string& file, char* text) {
        int major = 0, minor = 0, build = 0;
        return !file.empty() && CKamBase::GetDllVersion(file.c_str(), &major, &minor, &build, text, 100) == 0;
    };
    // One array serves all the lookups below, which is why it is read only after versionOf
    // returned true.
    char text[100] = {};
    for (const auto& n : names) {
        if (versionOf(nyx::os::findLibraryFile(n[0]), text))
            g_LogFile.WriteText(format("%s Version String %s\r\n", n[1], text));
    }
    // This may be another copy of VQ4_1394 than the one the search above found, so it gets a line
    // marked as the system directory's.
    const std::string system = nyx::os::systemDir();
    if (versionOf(system + "/VQ4_1394.dll", text))
        g_LogFile.WriteText(format("VQ4_1394.dll (System-Dir) Version String %s\r\n", text));
    if (versionOf(system + "/drivers/nyx1394.sys", text))
        g_LogFile.WriteText(format("Nyx1394.sys Version String %s\r\n", text));
    if (versionOf(system + "/drivers/nyx1394_2k.sys", text))
        g_LogFile.WriteText(format("Nyx1394_2k.sys Version String %s\r\n", text));
    // The firmware heading is written here and not in writeBanner, so this function has to run
    // right before the first firmware line.
    g_LogFile.WriteText(format("\r\nVQ4 Firmware Versions (Board %d)\r\n", board));
    if (versionOf(system + "/drivers/ohci1394.sys", text))
        g_LogFile.WriteText(format("Ohci1394.sys Version String %s\r\n", text));
}

// The position is the bit number: entry 0 belongs to bit 0 of the mask and entry 3 to bit 3.
// Reordering the entries would name the wrong source.
const char* const kHealthPhrases[] = {
    " Power Supply Voltage Range ",
    " Power Supply Temperature ",
    " Camera temperature (board temperature / FPGA temperature) ",
    " Image Sensor temperature (for cooled camera versions only) ",
};
// Entry i belongs to bit 16 + i of the same mask.
const char* const kErrorPhrases[] = {
    " Camera Interface failure ",
    " Camera RAM module failure ",
    " Camera Main Board failure ",
    " Camera Head Boards failure ",
};

// Turns a mask into text by testing bits 0 to 3 and 16 to 19. For 0x10002 it names the power
// supply temperature (bit 1) and the camera interface (bit 16). Other bits show only in the hex
// number.
std::string healthText(const char* kind, DWORD bits) {
    std::string text = format("Error in PreInit/GETCAMERAHEALTHSTATUS! Some Camera %s Flag(s) set: 0x%X\r\n", kind,
                              static_cast<unsigned>(bits));
    text += "Source of error: ";
    for (int i = 0; i < 4; ++i)
        if (bits & (1u << i)) text += kHealthPhrases[i];
    for (int i = 0; i < 4; ++i)
        if (bits & (0x10000u << i)) text += kErrorPhrases[i];
    text += "\r\n";
    return text;
}

}  // namespace

// Needs hCamera open and CamType filled. The full version list is written only when some part of
// it is not in the log yet, so opening the same camera repeatedly does not repeat it.
void CKamVQ4::writeBanner() {
    const NYX_CameraType& t = CamType;
    const DWORD serial = t.dwSerialNumber;
    // Written at each open, outside the check, so the log shows every time the camera was found
    // and at which index.
    g_LogFile.WriteText(format("Found a VQ4 at %d, Ser. Nr. %d (0x%08x)\r\n", iCamIndex, static_cast<int>(serial),
                               static_cast<unsigned>(serial)));
    // Holds neither board nor index, so a camera moved to another board still counts as known. A
    // changed hardware or firmware number gives a new text and with it a new list.
    const std::string identity = format("Ser. Nr. %d, HW: %d FW: %d\r\n", static_cast<int>(serial),
                                        static_cast<int>(t.dwHardwareVersion), static_cast<int>(t.dwFirmwareVersion));
    Banner banner(g_LogFile.Contains(identity.c_str()));
    if (!banner.checking()) g_LogFile.WriteText(identity);

    // The camera's count is not trusted beyond the ten entries read here.
    const int hwCount = t.strHardwareVersions.wCount < 10 ? t.strHardwareVersions.wCount : 10;
    for (int i = 0; i < hwCount; ++i) {
        if (!banner.checking() && i == 0) g_LogFile.WriteText(format("VQ4 Hardware Versions (Board %d)\r\n", iBoard));
        // With three boards of which the second is missing, line() returns false at i = 1, i
        // becomes -1 and the loop's increment makes it 0. The heading and all three boards are
        // then written.
        if (!banner.line(hardwareLine(t.strHardwareVersions.Board[i]))) i = -1;  // restart in write mode
    }

    // The list from the camera type is the fallback. A successful read of block 0 replaces both
    // its entries and the count.
    NYX_FirmwareVersions block0 = t.strFirmwareVersions;
    NYX_FirmwareVersions read{};
    int fwCount = block0.wCount;
    if (SdkFunctions.NYX_GetFirmwareInfo(hCamera, 0, &read) == 0) {
        block0 = read;
        fwCount = read.wCount;
    }
    // A line missing here restarts only the firmware list. If the hardware list already switched
    // to writing, this one is written from its first entry without a lookup.
    for (int i = 0; i < fwCount && i < 10; ++i) {
        if (!banner.checking() && i == 0) writeSoftwareVersions(iBoard);
        if (!banner.line(firmwareLine(block0.Device[i]))) i = -1;
    }
    // Further blocks of ten entries.
    int remaining = fwCount - 10;
    // For 25 devices remaining starts at 15: block 1 gives ten entries and block 2 the last five.
    // With ten devices or fewer the loop does not run.
    for (WORD block = 1; remaining > 0; ++block, remaining -= 10) {
        NYX_FirmwareVersions more{};
        // A block that cannot be read is left out. The continue still runs the loop's step, so the
        // next block keeps its right number.
        if (SdkFunctions.NYX_GetFirmwareInfo(hCamera, block, &more) != 0) continue;
        // Still checking at this point means the first ten entries were all found; the further
        // ones are then taken as logged and not looked up.
        if (banner.checking()) continue;
        const int n = remaining < 10 ? remaining : 10;
        for (int i = 0; i < n; ++i) g_LogFile.WriteText(firmwareLine(more.Device[i]));
    }
}

// Needs CamType and CamDescription. Each transfer block is read before it is changed, so that
// fields not set here go back with the values the camera reported.
int CKamVQ4::applyInterfaceSettings() {
    const ::SdkFunctions& f = SdkFunctions;
    const WORD type = CamType.wCameraType;
    const DWORD caps = CamDescription.dwGeneralCapsDESC1;
    // Used by the GigE and FireWire cases. Setting iBoard to -1 marks the object as having no
    // board, as after a failed open.
    auto fail = [&](NYX_ErrorCode r, const char* text) {
        ReportError(static_cast<int>(r), text, 0);
        iBoard = -1;
        return static_cast<int>(r);
    };
    switch (CamType.wCameraInterface) {
    case 4: {  // GigE
        char key[64];
        registryKey(key, sizeof key, "GigE");
        NYX_ErrorCode r = f.NYX_GetTransferParameter(hCamera, TransferGigE, sizeof TransferGigE);
        if (r != 0) return fail(r, "Error in PreInit/GETTRANSFERPARAMETER!\r\n");
        // The block is a byte array, so its first 16 bytes are copied out, changed as four words
        // and copied back: 0 is the packet delay, 1 the resend percentage, 2 the flags and 3 the
        // pixel format.
        DWORD words[4];
        std::memcpy(words, TransferGigE, sizeof words);
        words[2] = 1;
        words[3] = 0x01100007;  // Mono16
        // The address lies behind the 16 bytes that are written back, so it stays as read. Its
        // bytes are stored last first, hence the section name below counts from 5 down to 0.
        const BYTE* mac = TransferGigE + 24;
        char folder[260] = {};
        CLogFile::GetLogFolder(folder, sizeof folder);
        CIniFile ini(std::string(folder) + "vq4_gige_param.ini");
        // A file that loads replaces the registry altogether, even if it has no section for this
        // camera. Both ways use the same defaults of 4000, 1 and 30.
        if (ini.Load()) {
            // Only the first byte has the 0x prefix and no byte is padded: 00, 0A and 1B at the
            // start give "0x0-a-1b". A section written with leading zeros does not match this
            // text.
            const std::string section =
                format("0x%x-%x-%x-%x-%x-%x", mac[5], mac[4], mac[3], mac[2], mac[1], mac[0]);
            words[2] = static_cast<DWORD>(ini.GetInt(section, "EthernetFlags", 1));
            words[0] = static_cast<DWORD>(ini.GetInt(section, "EthernetPacketDelay", 4000));
            words[1] = static_cast<DWORD>(ini.GetInt(section, "EthernetResendPercent", 30));
        } else {
            auto machine = [&](const char* name, DWORD def) {
                DWORD v = def;
                unsigned size = sizeof v;
                // A value of another size is treated like a missing one. The call may have written
                // into v by then, so the default is put back.
                if (ReadRegistryValue(key, name, &v, &size, nyx::os::HKEY_LOCAL_MACHINE) != 0 || size != sizeof v)
                    v = def;
                return v;
            };
            words[0] = machine("EthernetPacketDelay", 4000);
            words[2] = machine("EthernetFlags", 1);
            words[1] = machine("EthernetResendPercent", 30);
        }
        std::memcpy(TransferGigE, words, sizeof words);
        r = f.NYX_SetTransferParameter(hCamera, TransferGigE, sizeof TransferGigE);
        if (r != 0) return fail(r, "Error in PreInit/SETTRANSFERPARAMETER!\r\n");
        return 0;
    }
    case 1: {  // FireWire
        // Counted before the first call that can fail, because closeCameraHandle lowers the count
        // for interface 1 whatever became of these settings.
        ++g_FireWireCameraCount;
        NYX_ErrorCode r = f.NYX_GetTransferParameter(hCamera, TransferFw, sizeof TransferFw);
        if (r != 0) return fail(r, "Error in PreInit/GETTRANSFERPARAMETER!\r\n");
        const DWORD packet = 4096;
        // The packet size goes into two fields, at bytes 0 and 16. The 20 bytes sent below end
        // exactly behind the second.
        std::memcpy(TransferFw, &packet, 4);
        std::memcpy(TransferFw + 16, &packet, 4);
        r = f.NYX_SetTransferParameter(hCamera, TransferFw, 20);
        if (r != 0) return fail(r, "Error in PreInit/SETTRANSFERPARAMETER!\r\n");
        DWORD timeouts[3] = {200, 3000, 250};
        r = f.NYX_SetTimeouts(hCamera, timeouts, sizeof timeouts);
        // Refused time-outs are reported, but the open goes on with those already in force.
        if (r != 0) ReportError(static_cast<int>(r), "Error in PreInit/SETTIMEOUTS!\r\n", 0);
        return 0;
    }
    default:
        break;
    }
    f.NYX_GetTransferParameter(hCamera, TransferCl, sizeof TransferCl);
    // From here on the settings are for Camera Link only. Other interfaces keep the block just
    // read and change nothing.
    if (CamType.wCameraInterface != 2) return 0;
    auto setBaud = [&](DWORD baud) { std::memcpy(TransferCl, &baud, 4); };
    if (type == 0x1300 || type == 0x1310 || type == 0x1302) {
        f.NYX_GetTransferParameter(hCamera, TransferCl, sizeof TransferCl);
        setBaud(115200);
        f.NYX_SetTransferParameter(hCamera, TransferCl, sizeof TransferCl);
    }
    // Either the capability bit together with at most 12 bits of dynamic range, or a frame rate
    // type whatever its range. A 14-bit camera with the bit set does not qualify by the first
    // rule.
    const bool twelveBit = ((caps & 0x10u) && CamDescription.wDynResDESC <= 12) || vq4::isFrameRateType(type);
    // A nonzero registry value keeps the camera's present data format.
    if (twelveBit && GetRegistryDword("CameralinkNo2x12") == 0) {
        f.NYX_GetTransferParameter(hCamera, TransferCl, sizeof TransferCl);
        // Taken after the fresh read and before the first change. Its 20 bytes cover both fields
        // changed below, the baud rate at 0 and the format at 12.
        BYTE kept[20];
        std::memcpy(kept, TransferCl, sizeof kept);
        setBaud(115200);
        const DWORD format2x12 = 2;
        std::memcpy(TransferCl + 12, &format2x12, 4);
        // A refused format does not end the open: the kept block is sent again, and only if that
        // fails too does the camera count as unusable. iBoard is left as it is on this way.
        if (const NYX_ErrorCode sr = f.NYX_SetTransferParameter(hCamera, TransferCl, sizeof TransferCl); sr != 0) {
            ReportError(static_cast<int>(sr),
                        "Error in PreInit/SETTRANSFERPARAMETER NYX_CL_DATAFORMAT_2x12!\r\nFalling back to previous "
                        "setting.\r\n",
                        0);
            std::memcpy(TransferCl, kept, sizeof kept);
            const NYX_ErrorCode r = f.NYX_SetTransferParameter(hCamera, TransferCl, sizeof TransferCl);
            if (r != 0) {
                ReportError(static_cast<int>(r),
                            "Error in PreInit/SETTRANSFERPARAMETER While falling back to previous setting.\r\n", 0);
                return static_cast<int>(r);
            }
        }
    }
    return 0;
}

// Warnings are reported and the open continues. Error bits stop it, with a box for the user, since
// the camera must not be started in that state.
int CKamVQ4::checkHealth() {
    NYX_General& g = CamStruct.strGeneral;
    NYX_ErrorCode r =
        SdkFunctions.NYX_GetCameraHealthStatus(hCamera, &g.dwHealthWarnings, &g.dwHealthErrors, &g.dwHealthStatus);
    if (r != 0) {
        ReportError(static_cast<int>(r), "Error in PreInit/GETCAMERAHEALTHSTATUS!\r\n", 0);
        return static_cast<int>(r);
    }
    dwHealthStatus = g.dwHealthStatus;
    if (g.dwHealthWarnings) ReportError(kHealthFailure, healthText("Warning", g.dwHealthWarnings), 0);
    if (g.dwHealthErrors) {
        const std::string text = healthText("Error", g.dwHealthErrors);
        ReportError(kHealthFailure, text, 0);
        nyx::os::messageBox(text + "Can't start camera. Please contact manufacturer.", "",
                            nyx::os::MB_OK | nyx::os::MB_ICONERROR);
        return kHealthFailure;
    }
    return 0;
}

// Fills the storage part of CamStruct, which ClearCameraStruct zeroed before. A camera that does
// not support one of these calls passes that step.
int CKamVQ4::readCameraMemory() {
    const ::SdkFunctions& f = SdkFunctions;
    NYX_Storage& s = CamStruct.strStorage;
    // True means a real error that was reported and must be returned. "Not supported" counts as
    // success, so the fields concerned are not to be relied on.
    auto failed = [&](NYX_ErrorCode r, const char* text) {
        if (r == 0 || vq4::notSupported(r)) return false;
        ReportError(static_cast<int>(r), text, 0);
        return true;
    };
    NYX_ErrorCode r = f.NYX_GetCameraRamSize(hCamera, &s.dwRamSize, &s.wPageSize);
    if (failed(r, "Error in PreInit/GETCAMERARAMSIZE!\r\n")) return static_cast<int>(r);
    // An unsupported size call gets past the line above, so this test also catches a camera that
    // should have recorder memory but gave no sizes.
    if (!(CamDescription.dwGeneralCapsDESC1 & NYX_CAPS_NO_RECORDER) && !noRecorderMemoryType(CamType.wCameraType) &&
        (s.wPageSize == 0 || s.dwRamSize == 0)) {
        ReportError(kHealthFailure,
                    format("Error after PreInit/GETCAMERARAMSIZE! Camera memory failure: wPageSize %d, dwRamSize %d\r\n",
                           s.wPageSize, static_cast<int>(s.dwRamSize)),
                    0);
        return kHealthFailure;
    }
    r = f.NYX_GetCameraRamSegmentSize(hCamera, s.dwRamSegSize);
    if (failed(r, "Error in PreInit/GETCAMERARAMSEGMENTSIZE!\r\n")) return static_cast<int>(r);
    r = f.NYX_GetActiveRamSegment(hCamera, &s.wActSeg);
    if (failed(r, "Error in PreInit/GETACTIVERAMSEGMENT!\r\n")) return static_cast<int>(r);
    r = f.NYX_GetAcqEnblSignalStatus(hCamera, &CamStruct.strRecording.wAcquEnableStatus);
    if (failed(r, "Error in PreInit/GETACQENBLSIGNALSTATUS!\r\n")) return static_cast<int>(r);
    // Set without asking the camera: in this structure a newly opened camera counts as not
    // recording.
    CamStruct.strRecording.wRecState = 0;
    return 0;
}

// The memset has to come first, since it would wipe the sizes. Each nested structure carries a
// wSize of its own, so one added to NYX_Camera needs a line here as well.
void CKamVQ4::ClearCameraStruct(NYX_Camera& c) {
    std::memset(&c, 0, sizeof c);
    c.wSize = sizeof c;
    c.wRevision = NYX_CAMERA_REVISION;
    c.strGeneral.wSize = sizeof c.strGeneral;
    c.strGeneral.strCamType.wSize = sizeof c.strGeneral.strCamType;
    c.strSensor.wSize = sizeof c.strSensor;
    c.strSensor.strDescription.wSize = sizeof c.strSensor.strDescription;
    c.strSensor.strDescription2.wSize = sizeof c.strSensor.strDescription2;
    c.strSensor.strSignalDesc.wSize = sizeof c.strSensor.strSignalDesc;
    c.strTiming.wSize = sizeof c.strTiming;
    c.strStorage.wSize = sizeof c.strStorage;
    c.strRecording.wSize = sizeof c.strRecording;
    c.strImage.wSize = sizeof c.strImage;
    c.strImage.strColorSet.wSize = sizeof c.strImage.strColorSet;
    c.strAPIManager.wSize = sizeof c.strAPIManager;
}

int CKamVQ4::PreInit(int board, int index) {
    // A second first stage on the same object (a reopen) lets go of the
    // camera it still holds before it opens one again.
    if (hCamera) closeCameraHandle();
    iBoard = board;
    iCamIndex = index;
    // Tested before the first call through SdkFunctions for the new camera, as its pointers are
    // usable only once the library is bound.
    if (!bSdkBound) {
        g_LogFile.WriteText("VQ4_CAM.dll not found. Can't init VQ4!\r\n");
        g_LogFile.WriteText(kStars);
        return kSdkNotBound;
    }
    const ::SdkFunctions& f = SdkFunctions;
    CamType.wSize = sizeof CamType;
    CamDescription.wSize = sizeof CamDescription;
    CamDescriptionEx.wSize = sizeof CamDescriptionEx;
    SignalDesc.wSize = sizeof SignalDesc;
    ClearCameraStruct(CamStruct);
    NYX_Camera& c = CamStruct;
    bRunning = 0;

    NYX_ErrorCode r = f.NYX_OpenCamera(&hCamera, static_cast<WORD>(board));
    if (r != 0) {
        // A handle that is not null means an open camera, to the reopen test above among others,
        // so nothing a failed open left behind may stay in it.
        hCamera = nullptr;
        // A camera that another program holds is worth a box: the scan goes
        // on as if there were none, and the user would not learn why.
        ReportError(static_cast<int>(r), "Error in PreInit/OPENCAMERA!", NYX_IS_INUSE(r) ? 1 : 0);
        iBoard = -1;
        g_LogFile.WriteText(std::string("See vq4_cam.log for more details.\r\n") + kStars);
        return static_cast<int>(r);
    }

    // Only the value 1 turns the software ROI off; 0 or any other number leaves it on.
    SoftRoi = GetRegistryDword("DisableSoftROI") == 1 ? 0 : 1;
    if (const NYX_ErrorCode sr = f.NYX_EnableSoftROI(hCamera, SoftRoi, nullptr, 0); sr != 0) {
        // Later code reads SoftRoi, so it has to say what is in force and not what was asked for.
        SoftRoi = 0;
        if (sr == NYX_ERROR_SDK_NOTAVAILABLE) {
            // An interface library without the software ROI (NI IMAQ): expected
            // at every start, so it is noted once and is no error.
            static bool noted = false;
            // The flag is static and so shared by all cameras: the line appears once per program
            // run, not once per camera.
            if (!noted) {
                noted = true;
                g_LogFile.WriteText("Software ROI is not available at this camera's interface; the camera's own ROI "
                                    "is used.\r\n");
            }
        } else {
            ReportError(static_cast<int>(sr), "Error in PreInit/ENABLESOFTROI (option can be ignored)\r\n", 0);
        }
    }
    WORD apiFlags = 0;
    r = f.NYX_GetAPIManagement(hCamera, &apiFlags, &c.strAPIManager);
    dwApiFlags = apiFlags;
    if (r != 0) {
        dwApiFlags = 0;
        ReportError(static_cast<int>(r), "Error in PreInit/GETAPIMANAGEMENT (option can be ignored)\r\n", 0);
    }

    char name[200] = {};
    if (f.NYX_GetInfoString(hCamera, 1, name, sizeof name) != 0) std::snprintf(name, sizeof name, "nyx.camera");
    // Ends the text even if the call filled the array to its last byte.
    name[sizeof name - 1] = '\0';
    strTypeName = name;

    r = f.NYX_GetCameraType(hCamera, &CamType);
    if (r != 0) {
        ReportError(static_cast<int>(r), "Error in PreInit/GETCAMERATYPE!\r\n", 0);
        return static_cast<int>(r);
    }
    c.strGeneral.strCamType = CamType;  // the registry key needs the serial number from here on
    writeBanner();
    dwSerialNumber = static_cast<std::int32_t>(CamType.dwSerialNumber);

    r = f.NYX_GetCameraDescription(hCamera, &CamDescription);
    if (r != 0) {
        ReportError(static_cast<int>(r), "Error in PreInit/GETCAMERADESCRIPTION!\r\n", 0);
        return static_cast<int>(r);
    }
    if (const int ir = applyInterfaceSettings(); ir != 0) return ir;

    // Cleared first, because a reopen may find another camera than the one that set it.
    iHdSdiKind = 0;
    if (vq4::isFrameRateType(CamType.wCameraType)) {
        const NYX_HardwareVersions& hw = CamType.strHardwareVersions;
        const int n = hw.wCount < 10 ? hw.wCount : 10;
        auto find = [&](const char* what) {
            for (int i = 0; i < n; ++i) {
                char boardName[17] = {};
                // Board names may lack a terminator, and strstr needs one, so each is copied into
                // a zeroed array one byte longer.
                std::memcpy(boardName, hw.Board[i].szName, 16);
                if (std::strstr(boardName, what)) return true;
            }
            return false;
        };
        // A camera with both kinds of board counts as HDSDI, since DVI is looked for only when
        // this fails.
        if (find("HDSDI")) {
            iHdSdiKind = 1;
            f.NYX_GetColorSettings(hCamera, &c.strImage.strColorSet);
            // The colour settings the camera holds are the last ones sent.
            static_assert(sizeof(stColorSet) == sizeof(c.strImage.strColorSet));
            std::memcpy(&stColorSet, &c.strImage.strColorSet, sizeof stColorSet);
        } else if (find("DVI")) {
            iHdSdiKind = 2;
        }
    }

    const DWORD caps = CamDescription.dwGeneralCapsDESC1;
    if (caps & NYX_CAPS_DESCRIPTION2) {
        r = f.NYX_GetCameraDescriptionEx(hCamera, &CamDescriptionEx, 1);
        if (r != 0) {
            ReportError(static_cast<int>(r), "Error in PreInit/GETCAMERADESCRIPTION!\r\n", 0);
            return static_cast<int>(r);
        }
    } else {
        // Without the clearing, a reopened object could keep the extended description of the
        // camera before. The memset takes wSize with it, so that is set again.
        std::memset(&CamDescriptionEx, 0, sizeof CamDescriptionEx);
        CamDescriptionEx.wSize = sizeof CamDescriptionEx;
    }
    if (caps & NYX_CAPS_HW_IO_SIGNALS) {
        WORD count = 0;
        r = f.NYX_GetHWIOSignalCount(hCamera, &count);
        if (r != 0) {
            ReportError(static_cast<int>(r), "Error in PreInit/GETHWIOSIGNALCOUNT!\r\n", 0);
            return static_cast<int>(r);
        }
        SignalDesc.wNumOfSignals = count;
        for (WORD i = 0; i < count && i < NYX_MAX_SIGNALS; ++i) {
            // The size goes in before the call that fills the descriptor, as with the other SDK
            // structures.
            SignalDesc.strSingleSignalDesc[i].wSize = sizeof(NYX_SignalDescriptor);
            f.NYX_GetHWIOSignalDescriptor(hCamera, i, &SignalDesc.strSingleSignalDesc[i]);
        }
    }
    // The lowest bit of the sensor type marks colour: 0x11 gives 1 and 0x10 gives 0.
    iColor = CamDescription.wSensorTypeDESC & 1;

    if (const int cr = LoadConvertLibraries(); cr != 0) {
        ReportError(cr, "Error in PreInit/LoadConvertLibs!\r\n", 0);
        return cr;
    }
    c.strSensor.strDescription = CamDescription;  // the matrix check reads the description
    c.strGeneral.strCamType = CamType;
    LoadColorMatrix();

    if (const int hr = checkHealth(); hr != 0) return hr;
    NYX_General& g = c.strGeneral;
    r = f.NYX_GetTemperature(hCamera, &g.sSensorTemp, &g.sCameraTemp, &g.sPowerTemp);
    if (r != 0) {
        ReportError(static_cast<int>(r), "Error in PreInit/GETTEMPERATURE!\r\n", 0);
        return static_cast<int>(r);
    }
    r = f.NYX_GetCameraBusyStatus(hCamera, &c.strTiming.wCameraBusyStatus);
    if (r != 0) {
        ReportError(static_cast<int>(r), "Error in PreInit/GETCAMERABUSYSTATUS!\r\n", 0);
        return static_cast<int>(r);
    }
    r = f.NYX_GetExpTrigSignalStatus(hCamera, &c.strTiming.wExpTrigSignalStatus);
    if (r != 0) {
        ReportError(static_cast<int>(r), "Error in PreInit/GETEXPTRIGSIGNALSTATUS!\r\n", 0);
        return static_cast<int>(r);
    }
    if (const int mr = readCameraMemory(); mr != 0) return mr;

    // The extended description and the signal list reach CamStruct only here, so after an earlier
    // return they are still empty in it.
    c.strSensor.strDescription = CamDescription;
    c.strSensor.strDescription2 = CamDescriptionEx;
    c.strGeneral.strCamType = CamType;
    c.strSensor.strSignalDesc = SignalDesc;
    dwSerialNumber = static_cast<std::int32_t>(CamType.dwSerialNumber);
    iCamVariant = CamDescription.wSensorTypeDESC;
    iCamModel = CamType.wCameraType;
    if (CamDescription.wRoiHorzStepDESC == 0 || CamDescription.wRoiVertStepDESC == 0) bAnalysis = false;

    // The result is held back until the buffers exist: without the dialog library the stage
    // returns -1, yet both buffers are made.
    const int result = LoadDialogLib() ? 0 : -1;
    for (int i = 0; i < 2; ++i) {
        delete pCamBuf[i];
        // A buffer is tied to the handle it is made with, so it cannot outlive a reopen;
        // closeCameraHandle deletes both for that reason.
        pCamBuf[i] = new CCamBuffer(hCamera, SdkModule, KAM_VQ4);
    }
    return result;
}

// Needs a handle that is not null. The handle is closed last, as the steps before it, the buffers'
// release included, belong to the open camera.
void CKamVQ4::closeCameraHandle() {
    const ::SdkFunctions& f = SdkFunctions;
    WORD recording = 0;
    // Arming is tried only when the camera says it is not recording and status bit 0x2 is clear,
    // the same bit StopCam tests. If either question fails, it is left out.
    if (f.NYX_GetRecordingState(hCamera, &recording) == 0 && recording == 0) {
        DWORD warn = 0, err = 0, status = 0;
        if (f.NYX_GetCameraHealthStatus(hCamera, &warn, &err, &status) == 0 && !(status & 2u))
            f.NYX_ArmCamera(hCamera);
    }
    // Has to come before the buffers are deleted, or the library could still write an image into
    // freed memory.
    f.NYX_CancelImages(hCamera);
    // The loop variable is a reference, so the null lands in pCamBuf itself and a later delete
    // there does nothing.
    for (auto*& buffer : pCamBuf) {
        delete buffer;  // releases its memory
        buffer = nullptr;
    }
    // CamType still describes the camera being closed, because PreInit reads the new type only
    // afterwards. The test for a positive count keeps it from going below zero.
    if (CamType.wCameraInterface == 1 && g_FireWireCameraCount > 0) --g_FireWireCameraCount;
    f.NYX_CloseCamera(hCamera);
    hCamera = nullptr;
}
