/*
 * Reads the INI text of a simulated set-up into one process-wide set of cameras, interfaces and
 * boards, and answers lookups in it. load(), loadText() and loadBuiltinDefault() all end in
 * parse(), which replaces the whole state under mutex_. Lookups call ensureLoaded() first, so the
 * first use loads the set-up if nothing has done so yet. Ports hold a camera's lower-cased name
 * rather than a pointer, and a lookup resolves that name in the camera map. A bad entry is
 * recorded in errors_ and left out while the rest of the text still takes effect.
 */
#include "sim/simulation.h"

#include "sim/board_files.h"
#include "sim/lorvanta_board.h"
#include "sim/profile.h"

#include "os/files.h"
#include "os/folders.h"

// Plain bytes: names and values are ASCII; no wide-character conversion needed.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace nyx::sim {

namespace {

constexpr unsigned kMaxPorts = 64;

std::string lower(std::string s)
{
    // std::tolower is undefined for negative values other than EOF, so each byte is taken as
    // unsigned char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Needs at least one character after the prefix: "Camera.cam0" is a camera section, a bare
// "Camera." is not and ends up reported as an unknown section. Callers can cut the prefix off and
// still have a name left.
bool startsWithNoCase(const std::string& s, const std::string& prefix)
{
    return s.size() > prefix.size() && lower(s.substr(0, prefix.size())) == lower(prefix);
}

// Takes a whole number in lo..hi, trailing blanks allowed, and leaves out untouched on failure.
// Base 0 lets the text choose its base: "0x10" gives 16, "010" gives 8, "10" gives 10.
bool parseNumber(const char* text, long long lo, long long hi, long long& out)
{
    if (text == nullptr || *text == '\0') return false;
    // strtoll reports overflow through errno but does not clear it on success, so a value left by
    // an earlier call would refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 0);
    if (errno != 0 || end == text) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

bool isClBaudRate(uint32_t b)
{
    return b == 9600 || b == 19200 || b == 38400 || b == 57600 || b == 115200;
}

// What happens to a bad override: the camera stays, with its profile's value.
const std::string kKept = "ignored; the profile's value is kept";

// Lower case, because unknownKeys() lowers a key before looking it up. A key newly read in parse()
// has to be added here too, or it takes effect and is still reported as unknown.
const std::set<std::string> kCameraKeys = {
    "profile",    "serialnumber", "cameratype", "camerasubtype", "hardwareversion", "firmwareversion",
    "interfacecode", "errordevice", "name",     "sensortemp",    "cameratemp",      "powertemp",
    "sensortype", "timescale",    "baudrate",   "flowcontrol",   "macaddress",      "eepromfile",
    "hotpixels",  "dark"};
const std::set<std::string> kBoardKeys = {"type", "runtime"};

// A Camera Link board carries two cameras: ports 0 and 1.
constexpr unsigned kBoardPorts = 2;

// Keys of a section that are neither in `known` nor a Port<n> key.
std::vector<std::string> unknownKeys(const CSimpleIniA& ini, const std::string& sec, const std::set<std::string>& known)
{
    CSimpleIniA::TNamesDepend keys;
    ini.GetAllKeys(sec.c_str(), keys);
    keys.sort(CSimpleIniA::Entry::LoadOrder());
    std::vector<std::string> out;
    for (const auto& k : keys) {
        const std::string key = k.pItem;
        // Port keys pass whatever follows the prefix; for interfaces and boards readPorts() judges
        // the number, so "PortX" gets one message there instead of two.
        if (!known.count(lower(key)) && !startsWithNoCase(key, "Port")) out.push_back(key);
    }
    return out;
}

// Goes through parse() like a file's text, so it must stay valid when section or key rules change.
// It puts one ccd camera on port 0 of me4 board 0.
const char* kBuiltinDefault =
    "[Camera.cam0]\n"
    "Profile=ccd\n"
    "[Board.0]\n"
    "Type=me4\n"
    "Port0=cam0\n";

// The head EEPROM a camera powers up with: a .bin image of exactly 512
// bytes; a relative path is taken from the simulation file's folder.
std::vector<uint8_t> readEepromFile(const std::string& name, const std::string& origin, std::string& why)
{
    // An empty result means failure, with the reason in why; a good image has 512 bytes, so the
    // two cannot be confused. When the set-up came from no file, a relative path is left to the
    // process's working directory.
    std::filesystem::path path(name);
    if (path.is_relative() && !origin.empty() && origin != "<text>")
        path = std::filesystem::path(origin).parent_path() / path;
    // a regular file only: a FIFO or device named there neither blocks nor feeds the simulation
    std::string text;
    // The limit is one byte over the wanted size, so a longer file cut at the limit still fails
    // the size test below.
    if (!nyx::os::readInputFile(path.string(), 513, text)) {
        why = "no such file";
        return {};
    }
    if (text.size() != 512) {
        why = "not a 512-byte EEPROM image";
        return {};
    }
    return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace

namespace {
// far more than any simulation file holds; a longer one is not one
constexpr std::size_t kMaxSimulationFile = 4u << 20;
}  // namespace

std::string simulationFilePath()
{
    const char* env = std::getenv("NYX_SIMULATION");
    // A variable that is set but empty counts as not set.
    if (env != nullptr && *env != '\0') return env;
    return nyx::os::commonAppDataDir() + "/simulation.ini";
}

// Returns true for a complete text alone. cut and missing may be null; they tell the caller why a
// read failed.
bool readSimulationFile(const std::string& path, std::string& text, bool* cut, bool* missing)
{
    const std::string file = path.empty() ? simulationFilePath() : path;
    // A file named on purpose may be a link; the one under the common
    // folder's fixed name may not (anyone of the installation's group can
    // plant it there).
    const char* env = std::getenv("NYX_SIMULATION");
    const bool fixedName = path.empty() && (env == nullptr || *env == '\0');
    bool longer = false;
    const bool read = fixedName ? nyx::os::readRegularFile(file, kMaxSimulationFile, text, &longer)
                                : nyx::os::readInputFile(file, kMaxSimulationFile, text, &longer);
    struct stat st {};
    // lstat does not follow links, so a dangling link counts as present, not missing. errno is
    // looked at only after lstat itself has failed, so an error left by the read attempt cannot
    // decide; a failure such as EACCES does not count as missing either.
    if (missing) *missing = !read && ::lstat(file.c_str(), &st) != 0 && errno == ENOENT;
    if (cut) *cut = longer;
    return read && !longer;
}

Simulation& Simulation::instance()
{
    // never destroyed: stand-ins still reach their cameras from the
    // interface libraries' detach, after the static destructors
    static Simulation& sim = *new Simulation;
    return sim;
}

// With an empty path and nothing at the looked-up place, the built-in default loads silently and
// the result is true. A path passed in that cannot be read, or a file that is there but unreadable
// or too long, also gives the default, but with an error entry and false.
bool Simulation::load(const std::string& path)
{
    const std::string file = path.empty() ? simulationFilePath() : path;
    std::string text;
    bool cut = false, missing = false;
    const bool read = readSimulationFile(path, text, &cut, &missing);
    if (!read || cut) {
        if (!path.empty() || !missing) {
            std::lock_guard lock(mutex_);
            parse(kBuiltinDefault, "");
            // Added after parse(), which clears errors_ when it starts.
            errors_.push_back(file + (cut ? ": longer than a simulation file can be" : ": cannot be read") +
                              "; the built-in default is used");
            std::fprintf(stderr, "Simulation: %s\n", errors_.back().c_str());
            return false;
        }
        std::lock_guard lock(mutex_);
        parse(kBuiltinDefault, "");
        return true;
    }
    // Taken after the file has been read, so lookups from other threads wait for the parsing but
    // not for that read.
    std::lock_guard lock(mutex_);
    const bool ok = parse(text, file);
    // Whoever edited the file learns which entry was not used, not only that
    // a camera is missing (the SDK then finds no interface library to answer).
    for (const std::string& e : errors_) std::fprintf(stderr, "Simulation: %s\n", e.c_str());
    return ok;
}

bool Simulation::loadText(const std::string& text)
{
    std::lock_guard lock(mutex_);
    // The origin "<text>" is a marker that parse() and readEepromFile() test for: no board files
    // are written, and no folder is derived from it.
    return parse(text, "<text>");
}

void Simulation::loadBuiltinDefault()
{
    std::lock_guard lock(mutex_);
    parse(kBuiltinDefault, "");
}

// The caller holds mutex_. The result is false only when the text cannot be loaded as INI at all;
// single bad entries leave the result true, so a caller who cares about them has to look at
// errors().
bool Simulation::parse(const std::string& text, const std::string& origin)
{
    // Set before anything can fail, so a bad text is not loaded again at each lookup; the set-up
    // then stays empty.
    loaded_ = true;
    source_ = origin;
    errors_.clear();
    // Drops the set-up's own references. A camera that a caller still holds lives on but is no
    // longer found here.
    cameras_.clear();
    interfaces_.clear();
    boards_.clear();
    lorvanta_.clear();
    const std::string where = origin.empty() ? "built-in simulation" : origin;

    CSimpleIniA ini;
    ini.SetUnicode(false);
    // With multi-key off, a key repeated within a section has one value, the later one.
    ini.SetMultiKey(false);
    if (ini.LoadData(text.data(), text.size()) < 0) {
        errors_.push_back(where + ": not an INI file");
        return false;
    }
    CSimpleIniA::TNamesDepend sections;
    ini.GetAllSections(sections);
    // Load order makes the messages and the automatic serial numbers follow the order of the file.
    sections.sort(CSimpleIniA::Entry::LoadOrder());

    auto err = [&](const std::string& section, const std::string& msg) {
        errors_.push_back(where + ": [" + section + "] " + msg);
    };

    // A camera without its own serial number takes the first number from its
    // profile's default on that no other camera of the file has, so two
    // simulated cameras of one kind never share the settings kept per serial.
    std::set<uint32_t> serialsTaken;
    for (const auto& s : sections) {
        if (!startsWithNoCase(s.pItem, "Camera.")) continue;
        long long n = 0;
        // A bad number reserves nothing and is not reported here; the main pass reports it and
        // then picks a number for that camera.
        if (const char* v = ini.GetValue(s.pItem, "SerialNumber", nullptr); v && parseNumber(v, 0, UINT32_MAX, n))
            serialsTaken.insert(static_cast<uint32_t>(n));
    }

    // Cameras first, so ports may name cameras of any later section.
    for (const auto& s : sections) {
        const std::string sec = s.pItem;
        if (!startsWithNoCase(sec, "Camera.")) continue;
        const std::string name = sec.substr(7);
        const char* kind = ini.GetValue(sec.c_str(), "Profile", nullptr);
        if (kind == nullptr) {
            err(sec, "Profile missing; camera skipped");
            continue;
        }
        auto profile = builtinProfile(lower(kind));
        if (!profile) {
            err(sec, std::string("unknown profile '") + kind + "'; camera skipped");
            continue;
        }
        // A bad override is named and skipped alone: the camera keeps its
        // profile's value for that key and everything else of its section.
        for (const std::string& key : unknownKeys(ini, sec, kCameraKeys))
            err(sec, key + ": unknown key; ignored");
        // Returns true for an absent key as well, with the field untouched, and false only after
        // recording a bad value. The cast to the field's type checks nothing, so lo..hi must fit
        // that type.
        auto num = [&](const char* key, long long lo, long long hi, auto& field) {
            const char* v = ini.GetValue(sec.c_str(), key, nullptr);
            if (v == nullptr) return true;
            long long n = 0;
            if (!parseNumber(v, lo, hi, n)) {
                err(sec, std::string(key) + "=" + v + ": not a number in range; " + kKept);
                return false;
            }
            field = static_cast<std::remove_reference_t<decltype(field)>>(n);
            return true;
        };
        // Absence is tested separately because num() returns true for it. Two ccd cameras without
        // numbers get 1001 and 1002; if a third section states 1002, they get 1001 and 1003.
        if (ini.GetValue(sec.c_str(), "SerialNumber", nullptr) == nullptr ||
            !num("SerialNumber", 0, UINT32_MAX, profile->serialNumber)) {
            while (serialsTaken.count(profile->serialNumber) && profile->serialNumber < UINT32_MAX)
                ++profile->serialNumber;
            serialsTaken.insert(profile->serialNumber);
        }
        num("CameraType", 0, UINT16_MAX, profile->cameraType);
        num("CameraSubType", 0, UINT16_MAX, profile->cameraSubType);
        num("HardwareVersion", 0, UINT32_MAX, profile->hardwareVersion);
        num("FirmwareVersion", 0, UINT32_MAX, profile->firmwareVersion);
        num("InterfaceCode", 0, UINT16_MAX, profile->interfaceCode);
        num("ErrorDevice", 0, 0xFF, profile->errorDevice);
        num("SensorTemp", INT16_MIN, INT16_MAX, profile->sensorTemp);
        // the sensor type of the description: bit 0 makes a colour-filter camera
        num("SensorType", 0, UINT16_MAX, profile->desc.sensorType);
        num("CameraTemp", INT16_MIN, INT16_MAX, profile->cameraTemp);
        num("PowerTemp", INT16_MIN, INT16_MAX, profile->powerTemp);
        uint32_t baud = profile->clBaudRate;
        // Read into a local first, since the range alone would let 14400 through. With the key
        // absent, the profile's own rate passes through unchanged.
        if (num("BaudRate", 9600, 115200, baud)) {
            if (isClBaudRate(baud))
                profile->clBaudRate = baud;
            else
                err(sec, "BaudRate=" + std::to_string(baud) + ": not 9600, 19200, 38400, 57600 or 115200; " + kKept);
        }
        if (const char* n = ini.GetValue(sec.c_str(), "Name", nullptr)) profile->cameraName = n;
        if (const char* m = ini.GetValue(sec.c_str(), "MacAddress", nullptr)) {
            unsigned b[6];
            char tail = 0;
            // The seventh conversion catches trailing text: six bytes alone give 6, while
            // "00-11-22-33-44-55x" gives 7 and is refused.
            if (std::sscanf(m, "%2x-%2x-%2x-%2x-%2x-%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) != 6) {
                err(sec, std::string("MacAddress=") + m + ": not six hexadecimal bytes (00-11-22-33-44-55); " + kKept);
            } else {
                for (int i = 0; i < 6; ++i) profile->macAddress[i] = static_cast<uint8_t>(b[i]);
            }
        }
        double scale = 1.0;
        if (const char* ts = ini.GetValue(sec.c_str(), "TimeScale", nullptr)) {
            char* end = nullptr;
            scale = std::strtod(ts, &end);
            // Written as !(scale > 0.0) so that NaN is refused along with zero and negatives; the
            // upper bound refuses infinity. strtod has already overwritten scale by then, hence
            // the reset to 1.0.
            if (end == ts || *end != '\0' || !(scale > 0.0) || scale > 1e9) {
                err(sec, std::string("TimeScale=") + ts + ": not a positive number; " + kKept);
                scale = 1.0;
            }
        }
        if (const char* hp = ini.GetValue(sec.c_str(), "HotPixels", nullptr)) {
            const char* at = hp;
            // Collected apart so that one bad pair drops the whole list: "3:4 5;6" adds no hot
            // pixel at all, not just the first.
            std::vector<std::pair<uint16_t, uint16_t>> pixels;
            for (;;) {
                while (*at == ' ') ++at;
                if (!*at) break;
                unsigned x = 0, y = 0;
                int used = 0;
                // Five digits cannot overflow an unsigned: 65535 passes, 99999 is read and then
                // fails the range test. %n is not counted in the result, so 2 means a full pair
                // and used holds its length; a blank or the end must follow, which refuses "1:2x".
                if (std::sscanf(at, "%5u:%5u%n", &x, &y, &used) != 2 || x > UINT16_MAX || y > UINT16_MAX ||
                    (at[used] != ' ' && at[used] != '\0')) {
                    err(sec, std::string("HotPixels=") + hp + ": not x:y pairs separated by blanks; " + kKept);
                    pixels.clear();
                    break;
                }
                pixels.emplace_back(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
                at += used;
            }
            profile->hotPixels.insert(profile->hotPixels.end(), pixels.begin(), pixels.end());
        }
        num("Dark", 0, UINT16_MAX, profile->darkRange);
        long long flow = 0;
        num("FlowControl", 0, 1, flow);
        if (cameras_.count(lower(name))) {
            err(sec, "camera defined twice; the first one is kept");
            continue;
        }
        // Moves the profile out, so overrides have to be applied to it before this point.
        auto cam = std::make_shared<Camera>(name, std::move(*profile));
        cam->setTimeScale(scale);
        cam->setFlowControl(flow != 0);
        if (const char* f = ini.GetValue(sec.c_str(), "EepromFile", nullptr)) {
            std::string why;
            const std::vector<uint8_t> bytes = readEepromFile(f, origin, why);
            if (bytes.empty())
                err(sec, std::string("EepromFile=") + f + ": " + why + "; EEPROM left blank");
            else
                cam->setEeprom(bytes.data(), bytes.size());
        }
        cameras_[lower(name)] = std::move(cam);
    }

    // portCount: ports the device has; a camera on any other port could
    // never be reached, so the entry is named and left out.
    auto readPorts = [&](const std::string& sec, std::map<unsigned, std::string>& ports, unsigned portCount,
                         const std::string& device) {
        CSimpleIniA::TNamesDepend keys;
        ini.GetAllKeys(sec.c_str(), keys);
        keys.sort(CSimpleIniA::Entry::LoadOrder());
        for (const auto& k : keys) {
            const std::string key = k.pItem;
            if (!startsWithNoCase(key, "Port")) continue;
            long long port = 0;
            if (!parseNumber(key.c_str() + 4, 0, kMaxPorts - 1, port)) {
                err(sec, key + ": not a port number 0.." + std::to_string(kMaxPorts - 1));
                continue;
            }
            const std::string cam = ini.GetValue(sec.c_str(), key.c_str(), "");
            if (cam.empty()) continue;  // listed but empty
            // A board passes portCount 2, so Port1 is accepted, while Port2 passes the general
            // 0..63 test above and is refused here.
            if (static_cast<unsigned>(port) >= portCount) {
                err(sec, key + "=" + cam + ": " + device + " has ports 0.." + std::to_string(portCount - 1) +
                             " only; camera " + cam + " is not reachable there, entry ignored");
                continue;
            }
            if (!cameras_.count(lower(cam))) {
                err(sec, key + "=" + cam + ": no such camera; port left empty");
                continue;
            }
            ports[static_cast<unsigned>(port)] = lower(cam);
        }
    };

    for (const auto& s : sections) {
        const std::string sec = s.pItem;
        if (startsWithNoCase(sec, "Interface.")) {
            const std::string iface = lower(sec.substr(10));
            for (const std::string& key : unknownKeys(ini, sec, {})) err(sec, key + ": unknown key; ignored");
            // The index creates the interface's entry even when no port gets filled;
            // interfacePortCount() answers 0 for such an entry.
            readPorts(sec, interfaces_[iface], kMaxPorts, "an interface");
        } else if (startsWithNoCase(sec, "Board.")) {
            long long n = 0;
            if (!parseNumber(sec.c_str() + 6, 0, 15, n)) {
                err(sec, "board number must be 0..15; board skipped");
                continue;
            }
            BoardConfig b;
            b.number = static_cast<unsigned>(n);
            b.type = lower(ini.GetValue(sec.c_str(), "Type", "me4"));
            if (b.type != "me4" && b.type != "nat" && b.type != "me3" && b.type != "me5") {
                err(sec, "Type=" + b.type + ": must be me4, me3, me5 or nat; board skipped");
                continue;
            }
            if (const char* rt = ini.GetValue(sec.c_str(), "Runtime", nullptr)) {
                unsigned a = 0, c = 0, d = 0;
                char tail = 0;
                // The extra %c refuses trailing text: "1.2.3" converts 3 items, "1.2.3b" converts
                // 4. The version is then kept as written.
                if (std::sscanf(rt, "%u.%u.%u%c", &a, &c, &d, &tail) != 3) {
                    err(sec, std::string("Runtime=") + rt + ": not a version a.b.c; board skipped");
                    continue;
                }
                b.runtime = rt;
            }
            for (const std::string& key : unknownKeys(ini, sec, kBoardKeys)) err(sec, key + ": unknown key; ignored");
            readPorts(sec, b.ports, kBoardPorts, "a board of type " + b.type);
            boards_.push_back(std::move(b));
        } else if (startsWithNoCase(sec, "Brevisto.")) {
            // Brevisto boards: read by brevisto_board.cpp
        } else if (startsWithNoCase(sec, "Lorvanta.")) {
            long long n = 0;
            if (!parseNumber(sec.c_str() + 9, 0, 15, n)) {
                err(sec, "board number must be 0..15; board skipped");
                continue;
            }
            std::string why;
            // The lambda hands out the section's values by key, nullptr for an absent one, so the
            // section parser needs no INI type.
            auto board = parseLorvantaSection(
                static_cast<unsigned>(n), [&](const char* key) { return ini.GetValue(sec.c_str(), key, nullptr); },
                &why);
            if (!board) {
                err(sec, why);
                continue;
            }
            lorvanta_[static_cast<unsigned>(n)] = std::move(board);
        } else if (!startsWithNoCase(sec, "Camera.")) {
            err(sec, "unknown section; ignored");
        }
    }
    // boards() hands the list out by board number, whatever order the sections have.
    std::sort(boards_.begin(), boards_.end(), [](const BoardConfig& a, const BoardConfig& b) {
        return a.number < b.number;
    });
    // The set-up a program finds (the file or the built-in default) comes
    // with its boards' files; a test's text brings its own.
    if (origin != "<text>") provideBoardFiles(boards_);
    return true;
}

std::shared_ptr<LorvantaBoard> Simulation::lorvantaBoard(unsigned board) const
{
    // Comes before the lock because ensureLoaded() and load() take mutex_ themselves; the lookups
    // below keep the same order.
    ensureLoaded();
    std::lock_guard lock(mutex_);
    auto it = lorvanta_.find(board);
    return it == lorvanta_.end() ? nullptr : it->second;
}

// Does not trigger a load, so the list is empty before the first one.
std::vector<std::string> Simulation::errors() const
{
    std::lock_guard lock(mutex_);
    return errors_;
}

// Empty for the built-in default, also when it stands in for an unreadable file, and "<text>"
// after loadText().
std::string Simulation::source() const
{
    std::lock_guard lock(mutex_);
    return source_;
}

void Simulation::ensureLoaded() const
{
    // One loader at a time, so two first users never build two sets of cameras.
    std::lock_guard guard(loadMutex_);
    {
        // Released at the end of the block, since load() locks mutex_ itself. loadMutex_ stays
        // held, so a thread that waited for it finds loaded_ set.
        std::lock_guard lock(mutex_);
        if (loaded_) return;
    }
    // The result is dropped: after a failure the lookup goes on with what parse() left, the
    // built-in default for an unreadable file or an empty set-up for text that is not INI.
    const_cast<Simulation*>(this)->load();
}

std::shared_ptr<Camera> Simulation::camera(const std::string& name) const
{
    ensureLoaded();
    std::lock_guard lock(mutex_);
    auto it = cameras_.find(lower(name));
    return it == cameras_.end() ? nullptr : it->second;
}

std::vector<std::string> Simulation::cameraNames() const
{
    ensureLoaded();
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    // Takes the name from the camera, since the map's key is lower-cased.
    for (const auto& [k, c] : cameras_) names.push_back(c->name());
    return names;
}

std::shared_ptr<Camera> Simulation::interfaceCamera(const std::string& iface, unsigned port) const
{
    ensureLoaded();
    std::lock_guard lock(mutex_);
    auto it = interfaces_.find(lower(iface));
    if (it == interfaces_.end()) return nullptr;
    auto p = it->second.find(port);
    if (p == it->second.end()) return nullptr;
    auto c = cameras_.find(p->second);
    return c == cameras_.end() ? nullptr : c->second;
}

unsigned Simulation::interfacePortCount(const std::string& iface) const
{
    ensureLoaded();
    std::lock_guard lock(mutex_);
    auto it = interfaces_.find(lower(iface));
    if (it == interfaces_.end() || it->second.empty()) return 0;
    // The highest filled port plus one, gaps included: cameras on Port0 and Port3 give 4, so a
    // caller counting up must expect nullptr from interfaceCamera() in between.
    return it->second.rbegin()->first + 1;
}

std::shared_ptr<Camera> Simulation::boardCamera(unsigned board, unsigned port) const
{
    ensureLoaded();
    std::lock_guard lock(mutex_);
    for (const auto& b : boards_) {
        if (b.number != board) continue;
        auto p = b.ports.find(port);
        // An empty port and an unknown board both give nullptr, so a caller cannot tell them apart
        // here.
        if (p == b.ports.end()) return nullptr;
        auto c = cameras_.find(p->second);
        return c == cameras_.end() ? nullptr : c->second;
    }
    return nullptr;
}

std::vector<BoardConfig> Simulation::boards() const
{
    ensureLoaded();
    std::lock_guard lock(mutex_);
    return boards_;
}

// Overrides the TimeScale of the cameras loaded now; a later load builds new cameras with the
// scales of its own text.
void Simulation::setTimeScale(double scale)
{
    ensureLoaded();
    std::lock_guard lock(mutex_);
    for (auto& [k, c] : cameras_) c->setTimeScale(scale);
}

}  // namespace nyx::sim
