// CKamQorum: binding the Brevisto driver library, its error texts and its
// log switch.
#include "drivers/board/kamqorum.h"

#include "drivers/board/boardcodes.h"
#include "drivers/board/qorumdriver.h"
#include "os/files.h"
#include "os/library.h"
#include "os/prompt.h"
#include "services/inifile.h"
#include "services/logfile.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

namespace qorum {

namespace {

// Loads the driver library for a CKamQorum and resolves its entry points into one table that the
// cameras share. LoadDriver, called by the constructor, checks the library's version and hands the
// module to bindDriver, which fills g_table and counts the camera in g_users. The destructor gives
// that count back through releaseDriver, and the last camera to go empties the table. Board calls
// go through driver(), so a camera must have bound successfully before it uses the table. The rest
// turns driver codes into text and switches the driver's log file on or off.
std::mutex g_lock;
// Replaced only as a whole and under g_lock: it holds either a complete set of entry points or a
// default-made table, not a half-filled one.
DriverTable g_table;
int g_users = 0;  // cameras bound to the table

// T is deduced from the slot, so the untyped symbol address is cast to exactly the function type
// the table declares. A missing symbol leaves null in the slot and returns false.
template <class T>
bool bind(void* module, const char* name, T& slot) {
    void* p = nyx::os::librarySymbol(module, name);
    slot = reinterpret_cast<T>(p);
    return p != nullptr;
}

}  // namespace

// Hands out a reference, not a copy, and takes no lock. What it refers to changes when the last
// user calls releaseDriver, so a caller must be finished with it by then.
const DriverTable& driver() { return g_table; }

// Returns true only if every name resolves, and only then counts a user. Each true result needs
// one releaseDriver; a false one needs none.
bool bindDriver(void* module) {
    // Filled in a local table first, so a library that lacks an entry point leaves the shared
    // table and the count as they were. The && chain stops at the first missing name.
    DriverTable t;
    const bool all = bind(module, "INITBOARD", t.INITBOARD) && bind(module, "CLOSEBOARD", t.CLOSEBOARD) &&
                     bind(module, "RESETBOARD", t.RESETBOARD) && bind(module, "GETBOARDPAR", t.GETBOARDPAR) &&
                     bind(module, "GETBOARDVAL", t.GETBOARDVAL) && bind(module, "SETMODE", t.SETMODE) &&
                     bind(module, "TRIGGER_CAMERA", t.TRIGGER_CAMERA) &&
                     bind(module, "START_CAMERA", t.START_CAMERA) && bind(module, "STOP_CAMERA", t.STOP_CAMERA) &&
                     bind(module, "GETSIZES", t.GETSIZES) && bind(module, "READTEMPERATURE", t.READTEMPERATURE) &&
                     bind(module, "GETBUFFER_STATUS", t.GETBUFFER_STATUS) &&
                     bind(module, "ADD_BUFFER_TO_LIST", t.ADD_BUFFER_TO_LIST) &&
                     bind(module, "REMOVE_BUFFER_FROM_LIST", t.REMOVE_BUFFER_FROM_LIST) &&
                     bind(module, "ALLOCATE_BUFFER", t.ALLOCATE_BUFFER) && bind(module, "FREE_BUFFER", t.FREE_BUFFER) &&
                     bind(module, "SETBUFFER_EVENT", t.SETBUFFER_EVENT) && bind(module, "READEEPROM", t.READEEPROM) &&
                     bind(module, "READVERSION", t.READVERSION);
    if (!all) return false;
    std::lock_guard lock(g_lock);
    g_table = t;
    ++g_users;
    return true;
}

void releaseDriver() {
    std::lock_guard lock(g_lock);
    // The test for a positive count keeps a surplus call from driving it below zero. With two
    // cameras bound, the first release takes the count from 2 to 1 and keeps the table; the second
    // reaches 0 and clears it.
    if (g_users > 0 && --g_users == 0) g_table = DriverTable{};
}

// Returns a pointer to static text that the caller must not free.
const char* errorText(int code) {
    struct Entry {
        int code;
        const char* text;
    };
    static const Entry kTexts[] = {
        {0, "No error occured."},
        {-1, "-1 initialization failed; no camera connected"},
        {-2, "-2 timeout in any function"},
        {-3, "-3 function call with wrong parameter"},
        {-4, "-4 cannot locate PCI card or card driver"},
        {-5, "-5 wrong operating system"},
        {-6, "-6 no or wrong driver installed"},
        {-7, "-7 IO function failed"},
        {-8, "-8 reserved"},
        {-9, "-9 invalid camera mode"},
        {-10, "-10 reserved"},
        {-11, "-11 device is hold by another process"},
        {-12, "-12 error in reading or writing data to board"},
        {-13, "-13 wrong driver function"},
        {-14, "-14 reserved"},
        {-101, "-101 timeout in any driver function"},
        {-102, "-102 board is hold by an other process"},
        {-103, "-103 wrong boardtype"},
        {-104, "-104 cannot match processhandle to a board"},
        {-105, "-105 failed to init PCI"},
        {-106, "-106 no board found"},
        {-107, "-107 read configuratuion registers failed"},
        {-108, "-108 board has wrong configuration"},
        {-110, "-110 camera is busy"},
        {-111, "-111 board is not idle"},
        {-112, "-112 wrong parameter sent"},
        {-113, "-113 head is disconnected"},
        {-116, "-116 board initialisation FPGA failed"},
        {-117, "-117 board initialisation NVRAM failed"},
        {-121, "-121 not enough IO-buffer space for return values"},
        {-130, "-130 picture buffer not prepared for transfer"},
        {-131, "-131 picture buffer in use"},
        {-132, "-132 picture buffer hold by another process"},
        {-133, "-133 picture buffer not found"},
        {-134, "-134 picture buffer cannot be freed"},
        {-135, "-135 cannot allocate more picture buffer"},
        {-136, "-136 no memory left for picture buffer"},
        {-137, "-137 memory reserve failed"},
        {-138, "-138 memory commit failed"},
        {-139, "-139 allocate internal memory LUT failed"},
        {-140, "-140 allocate internal memory PAGETAB failed"},
        {-148, "-148 event not available"},
        {-149, "-149 delete event failed"},
        {-156, "-156 enable interrupts failed"},
        {-157, "-157 disable interrupts failed"},
        {-158, "-158 no interrupt connected to the board"},
        {-164, "-164 timeout in DMA"},
        {-165, "-165 no dma buffer found"},
        {-166, "-166 locking of pages failed"},
        {-167, "-167 unlocking of pages failed"},
        {-168, "-168 DMA buffersize to small"},
        {-169, "-169 PCI-Bus error in DMA"},
        {-170, "-170 DMA is runnig, command not allowed"},
        {-228, "-228 get processor failed"},
        {-229, "-229 reserved"},
        {-230, "-230 wrong processor found"},
        {-231, "-231 wrong processor size"},
        {-232, "-232 wrong processor device"},
        {-233, "-233 read flash failed"},
        // entries that hold only their number
        {-114, "-114"}, {-115, "-115"}, {-118, "-118"}, {-119, "-119"}, {-120, "-120"}, {-122, "-122"},
        {-123, "-123"}, {-124, "-124"}, {-125, "-125"}, {-126, "-126"}, {-127, "-127"}, {-128, "-128"},
        {-129, "-129"}, {-141, "-141"}, {-142, "-142"}, {-143, "-143"}, {-144, "-144"}, {-145, "-145"},
        {-146, "-146"}, {-147, "-147"}, {-150, "-150"}, {-151, "-151"}, {-152, "-152"}, {-153, "-153"},
        {-154, "-154"}, {-155, "-155"}, {-159, "-159"}, {-160, "-160"}, {-161, "-161"}, {-162, "-162"},
        {-163, "-163"},
    };
    // The entries are not in numeric order, since the number-only ones follow at the end, so the
    // search is a plain scan and new codes may be added anywhere.
    for (const Entry& e : kTexts) {
        if (e.code == code) return e.text;
    }
    // Gaps in the table, such as -109, give an empty string rather than null, so the result can go
    // straight into a %s.
    return "";
}

}  // namespace qorum

namespace {

// Packs major and minor into one number so that versions compare in order; 1.0 becomes 0x10000.
// Anything below 1.0 is refused, and 1.0 itself up to build 12. So 1.0 build 12 is refused, while
// 1.0 build 13 and 1.1 build 0 (0x10001) pass.
bool versionRefused(int major, int minor, int build) {
    const int v = major * 65536 + minor;
    return v < 0x10000 || (v == 0x10000 && build <= 12);
}

}  // namespace

bool CKamQorum::LoadDriver() {
    // Drops a module left from an earlier call before DriverModule is overwritten, as its handle
    // would otherwise be lost.
    board::freeModule(DriverModule);
    DriverModule = board::loadDriverLibrary("QORUM", "Error loading qorum dll. GetLastError: %d\r\n", true);
    if (!DriverModule) return false;
    int major = 0, minor = 0, build = 0;
    const std::string path = nyx::os::libraryPath(DriverModule);
    // A library whose version cannot be read skips the refusal and goes on to binding, where
    // missing entry points can still reject it.
    if (GetDllVersion(path.c_str(), &major, &minor, &build, nullptr, 0) == 0) {
        char line[80];
        std::snprintf(line, sizeof line, "qorum dll found. Ver %d.%d.0.%d\r\n", major, minor, build);
        g_LogFile.WriteText(line);
        if (versionRefused(major, minor, build)) {
            nyx::os::messageBox(
                "PCI-Interface-Board 610xP: Obsolete driver found. Please download newest driver version.", "",
                nyx::os::MB_OK | nyx::os::MB_ICONERROR);
            return false;  // the library stays loaded until the object goes
        }
    }
    return qorum::bindDriver(DriverModule);
}

int CKamQorum::DriverErrorText(int code, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    // Codes are clamped to 0 .. -233, the span of the table. A positive code therefore reads as
    // "No error occured.", and -500 is reported as -233, number and text alike.
    if (code > 0) code = 0;
    if (code < -233) code = -233;
    char text[301];
    std::snprintf(text, sizeof text, "Error %d in Brevisto: %s", code, qorum::errorText(code));
    // The terminating null needs room too, hence >=. Code 0 gives 38 characters, so a size of 39
    // holds the text and 38 gets the short message instead, which snprintf cuts if even that does
    // not fit.
    if (std::strlen(text) >= static_cast<std::size_t>(size)) {
        std::snprintf(buffer, static_cast<std::size_t>(size), "Error buffer too short. err: %d", code);
    } else {
        std::memcpy(buffer, text, std::strlen(text) + 1);
    }
    return 0;
}

int CKamQorum::GetErrorText(int code, char* buffer, int size) {
    return DriverErrorText(code, buffer, size);
}

int CKamQorum::SetLogging(DWORD flags) {
    dwLogFlags = flags;
    // With this bit the flags are only remembered; no log or ini file is touched.
    if (flags & 0x40000000u) return 0;
    char folder[600] = "";
    CLogFile::GetLogFolder(folder, sizeof folder);
    // The file names are appended directly, so the folder text has to end with its own separator.
    const std::string log = std::string(folder) + "bv_cam.log";
    if (flags & 0x2u) {
        CLogFile::CreateSharedFile(log);  // an existing log is left as it is
        CLogFile::GrantEveryoneAccess(log.c_str());
        const std::string ini = std::string(folder) + "bv_cam_param.ini";
        char value[40] = "";
        IniReadString(ini.c_str(), "Logging", "LOGGING", value, sizeof value);
        IniWriteString(ini.c_str(), "Logging", "LOGGING", "0x000FFFFF");
    }
    // Handled last, so a call that also carries 0x2 still ends with the log removed and dwLogFlags
    // at 0.
    if (flags & 0x80000000u) {
        ::unlink(log.c_str());
        dwLogFlags = 0;
    }
    return 0;
}
