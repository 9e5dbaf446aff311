// Where an opened VQ4 camera takes its settings from, what it writes per
// serial number at close, its colour matrix, its memory layout and its small
// queries, through the real VQ4_Cam and the simulated camera.
#include "vq4_fixture.h"

#include "drivers/vq4/vq4_rules.h"
#include "nyx_telegram.h"
#include "os/clock.h"
#include "os/prompt.h"
#include "services/registryvalues.h"
#include "test_env.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

namespace vq4test {
namespace {

// Tests load a simulated camera first and then open a VQ4_Cam on it. The simulated camera outlives
// the object, so destroying cam_ and making a new one shows what a second program start would
// find. An ASSERT in a helper ends only the helper, not the test that called it.
class Vq4Settings : public Vq4Test {
protected:
    // The extra text lands inside the [Camera.cam0] section, before the interface section begins.
    // It must therefore consist of key=value lines, each closed by a newline.
    void simulate(const std::string& profile, const std::string& extra = {}) {
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText("[Camera.cam0]\nProfile=" + profile + "\n" + extra +
                                                              "[Interface.USB3]\nPort0=cam0\n"));
    }
    // A fresh camera object opened on the simulated camera as it stands.
    void open(bool init = true) {
        // With init false the object stops after PreInit. The camera description can be used by
        // then, and a test can still change registry values or the structures before Init, or call
        // a single method by itself.
        makeCamera();
        ASSERT_EQ(cam_->PreInit(0, 0), 0);
        if (init) {
            ASSERT_EQ(cam_->Init(0), 0);
        }
    }
    std::string regDump() {
        char key[64];
        // The key carries the serial number in hexadecimal, read from cam_, so the dump has to be
        // taken before cam_ is reset. The single quotes keep the space and the backslashes of the
        // key away from the shell.
        std::snprintf(key, sizeof key, "Software\\NYX\\VQ4 %x", cam_->CamStruct.strGeneral.strCamType.dwSerialNumber);
        return nyx::test::runCommand(std::string(NYXREG) + " dump HKCU '" + key + "' 2>&1");
    }
    // True if later was sent at some point after the first occurrence of first. It is false when
    // first was not sent at all, so a passing check also proves that first went out.
    bool sentAfter(WORD first, WORD later) const {
        const auto codes = sent();
        int firstAt = -1;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            if (codes[i] == first && firstAt < 0) firstAt = static_cast<int>(i);
            if (codes[i] == later && firstAt >= 0) return true;
        }
        return false;
    }
};

TEST_F(Vq4Settings, DefaultStateWritesTheRegistrySettingsValidSettingsAreOnlyRead) {
    simulate("ccd");
    makeCamera();
    ASSERT_EQ(cam_->PreInit(0, 0), 0);
    EXPECT_TRUE(cam_->dwHealthStatus & 1u);  // a camera fresh from power-up
    // PreInit has already talked to the camera. Clearing the transcript here leaves just the
    // telegrams of Init to be judged.
    sim()->clearTranscript();
    ASSERT_EQ(cam_->Init(0), 0);
    // Times may go out as a table or as a single pair, and either telegram will do. What counts is
    // that they precede the arming, as does the region below.
    EXPECT_TRUE(sentAfter(SET_DELAY_EXPOSURE_TIME_TABLE, ARM_CAMERA) || sentAfter(SET_DELAY_EXPOSURE_TIME, ARM_CAMERA));
    EXPECT_TRUE(sentAfter(SET_ROI, ARM_CAMERA));
    EXPECT_FALSE(cam_->bSettingsTakenOver);
    // Only the program's object goes away. The simulated camera is not loaded again, so it keeps
    // the settings and the armed state from the first Init.
    cam_.reset();

    // The same camera, now armed with valid settings: read, nothing written.
    makeCamera();
    ASSERT_EQ(cam_->PreInit(0, 0), 0);
    // Bit 0, the power-up state, is gone, and bit 1, valid settings, is set. These two bits decide
    // whether Init writes the settings or reads them.
    EXPECT_EQ(cam_->dwHealthStatus & 3u, 2u);
    sim()->clearTranscript();
    ASSERT_EQ(cam_->Init(0), 0);
    EXPECT_TRUE(cam_->bSettingsTakenOver);
    EXPECT_FALSE(wasSent(ARM_CAMERA));
    EXPECT_FALSE(wasSent(SET_ROI));
    EXPECT_FALSE(wasSent(SET_DELAY_EXPOSURE_TIME_TABLE));
    EXPECT_TRUE(wasSent(GET_DELAY_EXPOSURE_TIME_TABLE) || wasSent(GET_DELAY_EXPOSURE_TIME));
}

TEST_F(Vq4Settings, CloseWritesEverySettingAndTheNextOpenReadsThemBack) {
    simulate("ccd");
    open();
    NYX_Camera& c = cam_->CamStruct;
    // Changing the values by small odd amounts makes them differ from the power-up defaults, so
    // the second open cannot pass by merely finding the defaults again.
    c.strTiming.dwExposureTable[0] += 3;
    c.strTiming.dwDelayTable[0] += 2;
    const DWORD exposure = c.strTiming.dwExposureTable[0];
    const DWORD delay = c.strTiming.dwDelayTable[0];
    const WORD trigger = c.strTiming.wTriggerMode;
    EXPECT_EQ(cam_->CloseCam(), 0);
    // CloseCam does the writing. The object still exists after it, and regDump needs its serial
    // number.
    const std::string dump = regDump();
    // name, then the stored size for binary values (0 = REG_DWORD)
    struct Expect {
        const char* name;
        int binarySize;
    } table[] = {
        {"TriggerMode", 2},   {"TimeBaseExposure", 2}, {"PowerDownTime", 0}, {"Exposure", 0},
        {"Delay", 0},         {"ExposureTable", 64},   {"DelayTable", 64},   {"PixelRate", 4},
        {"RoiX1", 2},         {"CoolSet", 2},          {"ActSeg", 2},        {"ActSegSize", 16},
        {"TimeStampMode", 2}, {"AcquModeNumImages", 4}, {"RecordStopDelayImages", 4},
    };
    for (const Expect& e : table) {
        // The quotes and the equals sign belong to the search text. Without them "Exposure" would
        // also be found inside "TimeBaseExposure" and "ExposureTable".
        const std::string head = std::string("\"") + e.name + "\"=";
        const std::size_t at = dump.find(head);
        ASSERT_NE(at, std::string::npos) << e.name << "\n" << dump;
        // The value runs from behind the equals sign to the end of its line. Both at and the
        // length of the head are taken off, since find counts from the beginning of the dump.
        const std::string value = dump.substr(at + head.size(), dump.find('\n', at) - at - head.size());
        if (e.binarySize == 0) {
            EXPECT_EQ(value.rfind("dword:", 0), 0u) << e.name << " " << value;
        } else {
            ASSERT_EQ(value.rfind("hex(3):", 0), 0u) << e.name << " " << value;
            // Binary values are listed as bytes separated by commas, so the size is one more than
            // the number of commas: 63 commas for the 64 bytes of ExposureTable.
            EXPECT_EQ(std::count(value.begin(), value.end(), ',') + 1, e.binarySize) << e.name << " " << value;
        }
    }
    // Modulation values only for a camera whose second description offers it.
    EXPECT_EQ(dump.find("ModulationMode") != std::string::npos, vq4::hasModulation(c));
    // Comparing two truth values checks both directions: the entry must be there if the camera has
    // the capability and must be missing if it has not.
    EXPECT_EQ(dump.find("HWIOSignalSelector0") != std::string::npos,
              (vq4::caps(c) & NYX_CAPS_HW_IO_SIGNALS) != 0);
    cam_.reset();

    simulate("ccd");  // power-up defaults again: the settings come from the registry
    open();
    // The reloaded simulation knows nothing of the changed times, so the registry is the one place
    // they can have come from.
    EXPECT_EQ(cam_->CamStruct.strTiming.dwExposureTable[0], exposure);
    EXPECT_EQ(cam_->CamStruct.strTiming.dwDelayTable[0], delay);
    EXPECT_EQ(cam_->CamStruct.strTiming.wTriggerMode, trigger);
}

TEST_F(Vq4Settings, ColourMatrixOfTheCcd) {
    simulate("ccd");
    open(false);
    // The defaults add up to 3 within rounding. Of the matrices below, sums of 0.2 and 10 are
    // refused and a sum of 3.3 is accepted.
    static const double kDefaultC[9] = {2.238938052,  -0.008849559, -0.699115043, -0.504424779, 2.061946901,
                                        -1.088495573, -0.557522121, -0.32743363,  1.88495575};
    struct Case {
        const char* values[9];
        bool used;
    } cases[] = {
        {{"0.2", "0", "0", "0", "0", "0", "0", "0", "0"}, false},  // sums to 0.2
        {{"3", "1", "0", "0", "3", "0", "0", "0", "3"}, false},    // sums to 10
        {{"1", "0.1", "0", "0", "1", "0", "0", "0.2", "1"}, true},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 9; ++i) {
            // Row and column are counted from 1 in the value names: i = 5 gives row 2, column 3,
            // and so ColCoeff23.
            const std::string name = "ColCoeff" + std::to_string(i / 3 + 1) + std::to_string(i % 3 + 1);
            regSet("Sensor\\ColCoeff", name, "sz", c.values[i]);
        }
        // The returned text is dropped on purpose, so that the next newLog holds what
        // LoadColorMatrix itself has written.
        newLog();
        cam_->LoadColorMatrix();
        const std::string log = newLog();
        EXPECT_EQ(has(log, "Wrong registry CCM (Going to load 3100 defaults), see wrong registry values:\r\n"),
                  !c.used)
            << log;
        for (int i = 0; i < 9; ++i) {
            // A refused matrix is replaced as a whole: all nine defaults are expected, even where
            // a single registry value would have been usable.
            const double want = c.used ? std::atof(c.values[i]) : kDefaultC[i];
            EXPECT_DOUBLE_EQ(cam_->ColorMatrix()[i], want) << i;
        }
        EXPECT_EQ(cam_->SensorParam(), 32);
    }
}

TEST_F(Vq4Settings, MemoryLayoutWithoutImages) {
    simulate("ccd");
    open(false);
    NYX_Storage& st = cam_->CamStruct.strStorage;
    const NYX_Description& d = cam_->CamStruct.strSensor.strDescription;
    // The expected preview size is worked out here independently of the class: four bytes per
    // pixel of the extended sensor area, doubled for CDI and again for double images. The cast
    // comes first, so the product is formed in 64 bits.
    std::uint64_t pixels = std::uint64_t(d.wMaxWidthExtDESC) * d.wMaxHeightExtDESC * 4;
    if (d.dwGeneralCapsDESC1 & NYX_CAPS_CDI_MODE) pixels *= 2;
    if (d.wDoubleImageDESC) pixels *= 2;
    // Rounded up to whole pages. With pages of 4 bytes, 10 bytes would need (10 + 3) / 4 = 3
    // pages.
    const DWORD pages = static_cast<DWORD>((pixels + st.wPageSize - 1) / st.wPageSize);
    ASSERT_GT(st.dwRamSize, 2 * pages);

    // Default state: segment 4 becomes the preview segment without a question.
    cam_->dwHealthStatus = 1;
    // The whole memory starts in segment 1, and the preview pages must be taken from there. The
    // total stays dwRamSize, as the two size checks below show together.
    st.dwRamSegSize[0] = st.dwRamSize;
    st.dwRamSegSize[1] = st.dwRamSegSize[2] = st.dwRamSegSize[3] = 0;
    EXPECT_EQ(cam_->AdaptCameraMemory(), 0);
    EXPECT_EQ(st.dwRamSegSize[3], pages);
    EXPECT_EQ(st.dwRamSegSize[0], st.dwRamSize - pages);
    EXPECT_EQ(st.wActSeg, 1);
    EXPECT_TRUE(nyx::os::headlessHistory().empty());

    // Valid settings with segment 4 already the preview size: untouched.
    cam_->dwHealthStatus = 2;
    // The sizes 100 and 200 do not fill the memory, so any new layout would overwrite them.
    // Segment 4 still has the preview size from the step before, which is why this block must
    // follow it.
    st.dwRamSegSize[0] = 100;
    st.dwRamSegSize[1] = 200;
    sim()->clearTranscript();
    EXPECT_EQ(cam_->AdaptCameraMemory(), 0);
    EXPECT_EQ(st.dwRamSegSize[0], 100u);
    EXPECT_EQ(st.dwRamSegSize[1], 200u);
    // The structure alone would not show a needless write, so the transcript has to be empty too.
    EXPECT_TRUE(sent().empty());

    // Page size 0 is refused and changes nothing.
    st.wPageSize = 0;
    // The page size is the divisor when the preview size is turned into pages. The error code has
    // its top bit set and comes back as a negative int, hence the cast before comparing.
    EXPECT_EQ(static_cast<unsigned>(cam_->AdaptCameraMemory()), 0xA0104003u);
    EXPECT_EQ(st.dwRamSegSize[3], pages);
}

TEST_F(Vq4Settings, SmallQueries) {
    // the sensor at its set point (-12.0 degrees): its temperature holds between two queries
    simulate("ccd", "SensorTemp=-120\nCameraTemp=41\nPowerTemp=37\n");
    open();
    // The state starts at -1 because the expected value is 0: a GetStatus that leaves it untouched
    // would otherwise pass.
    int state = -1, camera = 0, sensor = 0, power = 0;
    ASSERT_EQ(cam_->GetStatus(&state, &camera, &sensor, &power), 0);
    SHORT s = 0, c = 0, p = 0;
    // The sensor temperature is compared with a second reading taken directly through the SDK
    // function, and not with a fixed number.
    ASSERT_EQ(cam_->SdkFunctions.NYX_GetTemperature(cam_->hCamera, &s, &c, &p), 0u);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(camera, 41);
    EXPECT_EQ(camera, c);
    EXPECT_EQ(sensor, s);
    EXPECT_EQ(power, 37);

    // The time-stamp area: row 0 up to column 300, rows 1-7 from column 16 to 300.
    struct PixelCase {
        // The rows sit on the edges of that area: column 300 is still left out and 301 counts,
        // column 16 is left out and 15 counts, and row 8 counts again. In an image 300 wide, row 0
        // is left out completely.
        int width, row, column;
        bool counted;
    } pixels[] = {
        {300, 0, 0, false},  {300, 0, 299, false}, {300, 1, 0, true},   {300, 7, 15, true},
        {300, 3, 16, false}, {300, 8, 20, true},   {640, 0, 301, true}, {640, 5, 300, false},
    };
    cam_->CamStruct.strSensor.wRoiX0 = 1;
    for (const PixelCase& pc : pixels) {
        cam_->CamStruct.strSensor.wRoiX1 = static_cast<WORD>(pc.width);
        // the width the class works with
        cam_->SetImageFormat(0, pc.width, 16, 0, 0, 16, 1);
        // The method takes a linear index and has to recover row and column from the width. For
        // width 640, row 5, column 300 the index is 3500, so a stale width would point to another
        // pixel.
        EXPECT_EQ(cam_->IsPixelCounted(pc.row * pc.width + pc.column) != 0, pc.counted)
            << pc.width << " " << pc.row << " " << pc.column;
    }

    // Colour pattern of the first pixel: (4 - p) ^ x ^ 2y.
    cam_->CamStruct.strSensor.strDescription.wCameraValue2DESC = 1;
    // Only the lowest bit of x and of y takes part, so the result stays within 0 to 3. For p = 1
    // the position (2, 1) gives 3 ^ 0 ^ 2 = 1, and (1, 1) gives 3 ^ 1 ^ 2 = 0.
    EXPECT_EQ(cam_->GetReadoutFactor(2, 1), 1);
    EXPECT_EQ(cam_->GetReadoutFactor(1, 1), 0);
    cam_->CamStruct.strSensor.strDescription.wCameraValue2DESC = 4;
    // With p = 4 the first term is 0, and the even y adds nothing: 0 ^ 1 ^ 0 = 1.
    EXPECT_EQ(cam_->GetReadoutFactor(1, 2), 1);
    cam_->CamStruct.strSensor.strDescription.wCameraValue2DESC = 9;  // counts as 1
    EXPECT_EQ(cam_->GetReadoutFactor(0, 0), 3);

    char text[200] = {};
    // The code is larger than the greatest int, so it is converted explicitly to the signed type
    // that the method takes.
    cam_->GetErrorText(static_cast<int>(0x80031020u), text, sizeof text);
    EXPECT_NE(std::string(text).find("not supported"), std::string::npos) << text;
}

TEST_F(Vq4Settings, TemporaryFilesPerSegment) {
    simulate("ccd");
    open();
    namespace fs = std::filesystem;
    ASSERT_TRUE(fs::is_directory(cam_->TempPath));
    // Name, removed by the clean-up of segment 2, removed by the clean-up of all.
    const struct {
        // After "_s" and the segment number a file may carry "@0001" or a plain run of digits.
        // Runs of three and five digits are removed, one of six is kept. A different ending, a
        // missing "_s" or another first part of the name protects a file as well.
        const char* name;
        bool segment2, all;
    } files[] = {{"VelmoraTemp_s1.tif", false, true},      {"VelmoraTemp_s1@0001.tif", false, true},
                 {"VelmoraTemp_s2.tif", true, true},       {"VelmoraTemp_s2@0001.tif", true, true},
                 {"VelmoraTemp_s200001.tif", true, true},  {"VelmoraTemp_s2001.tif", true, true},
                 {"VelmoraTemp_s2000001.tif", false, false}, {"VelmoraTemp_s2.tiff", false, false},
                 {"VelmoraTemp_2.tif", false, false},      {"series_s2.tif", false, false},
                 {"VelmoraTemp_s2.tif.b16", false, false}};
    auto path = [&](const char* name) { return fs::path(cam_->TempPath) / name; };
    // A set, because a directory iterator promises no order and two listings are to be compared as
    // wholes.
    auto listing = [&] {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(cam_->TempPath)) names.insert(e.path().filename().string());
        return names;
    };
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "all" : "segment 2");
        // The files are written again in both passes, since the first clean-up has removed some.
        // Each stream is a temporary that closes at the end of its statement, so the files are
        // complete before the clean-up runs.
        for (const auto& f : files) std::ofstream(path(f.name)) << "x";
        std::set<std::string> kept = listing();  // with whatever the folder held before
        // The clean-up for a single segment gets no number and takes the active segment, so it is
        // set to 2 here.
        cam_->CamStruct.strStorage.wActSeg = 2;
        cam_->CleanTempFiles(all);
        for (const auto& f : files) {
            EXPECT_EQ(fs::exists(path(f.name)), !(all ? f.all : f.segment2)) << f.name;
            // kept begins as the full listing and loses just the names that should go. What
            // remains must equal the folder afterwards, which also protects files the table does
            // not know.
            if (all ? f.all : f.segment2) kept.erase(f.name);
        }
        EXPECT_EQ(listing(), kept);  // nothing else went
    }
    // Removes the names that survive both clean-ups. fs::remove merely returns false for a file
    // that is already gone.
    for (const auto& f : files) fs::remove(path(f.name));
}

// The sCMOS cameras have no modulation: no modulation values are written.
TEST_F(Vq4Settings, CloseWritesOnlyWhatTheCameraOffers) {
    for (const char* profile : {"scmos_rs", "scmos_gs"}) {
        SCOPED_TRACE(profile);
        simulate(profile);
        open();
        EXPECT_EQ(cam_->CloseCam(), 0);
        const std::string dump = regDump();
        // A reference into the camera object, so it must not be used after the reset at the end of
        // the pass.
        const NYX_Camera& c = cam_->CamStruct;
        EXPECT_EQ(dump.find("ModulationMode") != std::string::npos, vq4::hasModulation(c));
        EXPECT_EQ(dump.find("HWIOSignalSelector0") != std::string::npos, (vq4::caps(c) & NYX_CAPS_HW_IO_SIGNALS) != 0);
        EXPECT_EQ(dump.find("RecordStopEventMode") != std::string::npos, (vq4::caps(c) & NYX_CAPS_RECORD_STOP) != 0);
        char key[64];
        std::snprintf(key, sizeof key, "Software\\NYX\\VQ4 %x", c.strGeneral.strCamType.dwSerialNumber);
        // Deletes the values of this pass. If both profiles had the same serial number, leftovers
        // would otherwise show up in the dump of the next one. Errors of the tool are ignored.
        nyx::test::runCommand(std::string(NYXREG) + " delete HKCU '" + key + "' 2>/dev/null");
        cam_.reset();
    }
}


// The last lookup table the camera was told to use.
int lastLookupTable(const std::shared_ptr<nyx::sim::Camera>& cam) {
    // The result stays -1 if no such telegram was sent, which differs from an explicit table 0.
    // Every match overwrites the one before, so the last one stands.
    int table = -1;
    for (const auto& e : cam->transcript()) {
        // The length is tested before the bytes are read. Command and table number are
        // little-endian: the bytes 12 16 at offset 4 mean table 0x1612.
        if (e.kind == nyx::sim::TranscriptEntry::Kind::Telegram && e.request.size() >= 6 &&
            (e.request[0] | (e.request[1] << 8)) == SET_LOOKUPTABLE)
            table = e.request[4] | (e.request[5] << 8);
    }
    return table;
}

TEST_F(Vq4Settings, VanoReadoutOverCameraLink) {
    simulate("scmos_rs");
    open(false);
    ASSERT_EQ(cam_->CamType.wCameraType, 0x1300);
    cam_->wVanoReadoutFormat = 0;  // code 0x100
    struct Case {
        // In these rows the code 0x100 of readout format 0 is kept and the low byte varies: 5 for
        // sixteen bits, otherwise 7 or 9 if one of the two registry switches is set, and 0x0A if
        // neither is. A table of 0 means that the camera was told 0, not that nothing was sent.
        bool sixteen;
        DWORD no5x12L, only5x12L;
        DWORD format;
        int table;
        bool expansion;
    } cases[] = {
        {true, 0, 0, 0x105, 0, false},
        {false, 1, 0, 0x107, 0, false},
        {false, 0, 0, 0x10A, 0x1612, true},
        {false, 0, 1, 0x109, 0x1612, false},
    };
    for (const Case& c : cases) {
        // Both switches are written for every row, so none inherits a setting from the one before.
        SetRegistryDword("nyx_VanoNo5x12L", c.no5x12L);
        SetRegistryDword("nyx_Vano5x12L", c.only5x12L);
        sim()->clearTranscript();
        EXPECT_EQ(cam_->HandleVanoPixelRate(c.sixteen), 0);
        DWORD format = 0;
        // The format lies 12 bytes into the transfer structure. Copying the bytes avoids reading
        // through a pointer of another type.
        std::memcpy(&format, cam_->TransferCl + 12, 4);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(lastLookupTable(sim()), c.table);
        // the camera of this fixture sits on USB 3.0, where every readout
        // format arrives as 16-bit values: the program expands nothing there
        // (the expansion of a Camera Link camera's codes is shown with a
        // grabber board in the image browser's tests)
        EXPECT_FALSE(cam_->bSoftExpansion) << c.expansion;
        EXPECT_LT(cam_->dwExpansionStart, 0x20000u);
    }
    // The switches live in the registry and not in the camera object, so they would outlast this
    // test.
    SetRegistryDword("nyx_VanoNo5x12L", 0);
    SetRegistryDword("nyx_Vano5x12L", 0);
}

TEST_F(Vq4Settings, VanoReadoutFormatRefusedByTheCamera) {
    simulate("scmos_rs", "CameraType=0x1320\n");
    open(false);
    WORD iface = 2, current = 0, r1 = 0, r2 = 0;
    ASSERT_EQ(cam_->SdkFunctions.NYX_GetInterfaceOutputFormat(cam_->hCamera, &iface, &current, &r1, &r2), 0u);
    // Index 1 belongs to 0x200 and index 2 to 0x300, so the wish differs from the camera's format
    // in either case and the camera has to be asked to change.
    cam_->wVanoReadoutFormat = current == 0x200 ? 2 : 1;  // another format than the camera's
    // The error reply is tied to this one command, so the reading of the camera's current format
    // still works. It has to be in place before HandleVanoPixelRate is called.
    sim()->injectFault({nyx::sim::FaultKind::ErrorReply, SET_INTERFACE_OUTPUT_FORMAT, 0x80031016u, -1});
    // A refusal is no failure for the caller: the method returns 0, goes back to the format the
    // camera reports and stores that choice.
    EXPECT_EQ(cam_->HandleVanoPixelRate(true), 0);
    sim()->clearFaults();
    // Turns the camera's code into the index of the setting: 0x100 is 0, 0x200 is 1, and whatever
    // is not listed counts as 4.
    const WORD index = current == 0x100 ? 0 : current == 0x200 ? 1 : current == 0x300 ? 2 : current == 0x400 ? 3 : 4;
    EXPECT_EQ(cam_->wVanoReadoutFormat, index);
    char key[32];
    std::snprintf(key, sizeof key, "VQ4 %x", cam_->CamType.dwSerialNumber);
    // 0xFFFF is no valid index, so a read that delivers nothing cannot match. The size goes in as
    // the room available and comes back as the size stored.
    DWORD stored = 0xFFFF;
    unsigned size = sizeof stored;
    ASSERT_EQ(ReadRegistryValue(key, "VanoReadoutFormat", &stored, &size, nyx::os::HKEY_CURRENT_USER), 0);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(stored, index);
    EXPECT_TRUE(has(newLog(), "SETINTERFACEOUTPUTFORMAT! Reset to camera value"));
}


// Adds real recordings to the fixture, because AdaptCameraMemory asks its questions only when
// images would be at stake.
class Vq4SettingsMemory : public Vq4Settings {
protected:
    // Needs an opened camera, since the description and the page size come from its structures.
    DWORD previewPages() const {
        const NYX_Camera& c = cam_->CamStruct;
        const NYX_Description& d = c.strSensor.strDescription;
        std::uint64_t pixels = std::uint64_t(d.wMaxWidthExtDESC) * d.wMaxHeightExtDESC * 4;
        if (d.dwGeneralCapsDESC1 & NYX_CAPS_CDI_MODE) pixels *= 2;
        if (d.wDoubleImageDESC) pixels *= 2;
        return static_cast<DWORD>((pixels + c.strStorage.wPageSize - 1) / c.strStorage.wPageSize);
    }
    // Lays the camera's memory out and records a few images into a segment;
    // with keep the camera goes on recording.
    void recordInto(const DWORD sizes[4], WORD segment, bool keep = false) {
        // Works through the SDK functions directly, past the VQ4_Cam object. Its CamStruct does
        // not follow, so a test has to copy the layout there itself.
        const ::SdkFunctions& f = cam_->SdkFunctions;
        HANDLE h = cam_->hCamera;
        DWORD s[4] = {sizes[0], sizes[1], sizes[2], sizes[3]};
        // The order matters: the memory is divided first, then a segment is chosen, and the camera
        // is armed with both before recording starts.
        ASSERT_EQ(f.NYX_SetCameraRamSegmentSize(h, s), 0u);
        ASSERT_EQ(f.NYX_SetActiveRamSegment(h, segment), 0u);
        ASSERT_EQ(f.NYX_SetRecorderSubmode(h, keep ? 1 : 0), 0u);  // a ring never fills up
        ASSERT_EQ(f.NYX_ArmCamera(h), 0u);
        ASSERT_EQ(f.NYX_SetRecordingState(h, 1), 0u);
        DWORD count = 0, capacity = 0;
        // Waits for three images, with at most 500 rounds of 2 ms, so a camera that delivers
        // nothing ends in the assertion below and not in an endless loop.
        for (int i = 0; i < 500 && count < 3; ++i) {
            nyx::os::sleepMs(2);
            f.NYX_GetNumberOfImagesInSegment(h, segment, &count, &capacity);
        }
        ASSERT_GE(count, 3u);
        if (!keep) {
            ASSERT_EQ(f.NYX_SetRecordingState(h, 0), 0u);
        }
    }
    std::vector<std::string> boxes() const {
        std::vector<std::string> texts;
        for (const auto& r : nyx::os::headlessHistory()) texts.push_back(r.text);
        return texts;
    }
};

TEST_F(Vq4SettingsMemory, ImagesInTheCameraAskBeforeTheLayoutChanges) {
    simulate("ccd", "TimeScale=1000\n");
    open(false);
    NYX_Storage& st = cam_->CamStruct.strStorage;
    const DWORD n = previewPages();
    const DWORD q = st.dwRamSize / 4;
    // A quarter of the memory has to exceed the preview size, so that segment 4 can later be large
    // enough and still need shrinking.
    ASSERT_GT(q, n);
    const DWORD layout[4] = {q, q, q, 1};  // segment 4 too small for a preview
    recordInto(layout, 2);
    cam_->dwHealthStatus = 2;  // valid settings
    // Puts back the program's view only. The images recorded in segment 2 are not touched by it.
    auto reset = [&] {
        std::memcpy(st.dwRamSegSize, layout, sizeof layout);
        st.wActSeg = 2;
        nyx::os::clearHeadlessHistory();
    };

    reset();
    nyx::os::scriptHeadlessAnswers({{nyx::os::IDYES}});
    EXPECT_EQ(cam_->AdaptCameraMemory(), 0);
    auto asked = boxes();
    ASSERT_EQ(asked.size(), 1u);  // Yes adapts without a warning
    // The last 25 characters are compared to show that the question ends here and does not go on
    // about deleting images in segment 4. The length test comes first because size() - 25 would
    // wrap round for a shorter text.
    EXPECT_TRUE(asked[0].size() > 25 && asked[0].compare(asked[0].size() - 25, 25, "Adapt to Velmora setup?\r\n") == 0)
        << asked[0];
    EXPECT_TRUE(has(asked[0], "Found external RecBANK configuration with valid images.\r\n"));
    EXPECT_EQ(st.dwRamSegSize[3], n);

    reset();
    nyx::os::scriptHeadlessAnswers({{nyx::os::IDNO}});
    // No is a valid answer and no error: the method returns 0, leaves the layout alone and only
    // says that there will be no preview.
    EXPECT_EQ(cam_->AdaptCameraMemory(), 0);
    asked = boxes();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1], "Preview not possible.\r\nRecBANK in segment 4 too small.\r\n");
    EXPECT_EQ(std::memcmp(st.dwRamSegSize, layout, sizeof layout), 0);

    // Images in segment 4: the question names segment 4, and Yes is followed
    // by the warning about its images.
    const DWORD withPreview[4] = {q, 0, 0, q};
    recordInto(withPreview, 4);
    std::memcpy(st.dwRamSegSize, withPreview, sizeof withPreview);
    nyx::os::clearHeadlessHistory();
    // One answer for the question and one for the warning that follows it.
    nyx::os::scriptHeadlessAnswers({{nyx::os::IDYES}, {nyx::os::IDYES}});
    EXPECT_EQ(cam_->AdaptCameraMemory(), 0);
    asked = boxes();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(has(asked[0], "Adapt to Velmora setup and delete images in segment 4?\r\n")) << asked[0];
    EXPECT_EQ(asked[1], "This will delete all recorded images in segment 4.\r\nProceed with new memory setup?\r\n");
    EXPECT_EQ(st.dwRamSegSize[3], n);
}

TEST_F(Vq4SettingsMemory, RecordingAtOpenGoesOnExceptInThePreviewSegment) {
    // Recording in segment 1 may go on after the open, while in segment 4 it has to stop because
    // the preview needs that segment.
    for (WORD segment : {WORD(1), WORD(4)}) {
        SCOPED_TRACE(segment);
        simulate("ccd", "TimeScale=1000\n");
        open(false);
        const DWORD n = previewPages();
        const DWORD total = cam_->CamStruct.strStorage.dwRamSize;
        // The layout already has the exact preview size, so a stopped recording cannot be put down
        // to a change of the memory.
        const DWORD layout[4] = {total - n, 0, 0, n};
        recordInto(layout, segment, true);
        cam_.reset();  // the camera stays armed and recording

        makeCamera();
        ASSERT_EQ(cam_->PreInit(0, 0), 0);
        // Bit 1 stands for valid settings and bit 2 for a running recording, 6 together. Bit 0
        // must be clear, or Init would treat the camera as fresh from power-up.
        ASSERT_EQ(cam_->dwHealthStatus & 7u, 6u);  // valid settings, recording
        sim()->clearTranscript();
        ASSERT_EQ(cam_->Init(0), 0);
        // The value 9 is neither a recording state nor a segment, so a query that writes nothing
        // is noticed.
        WORD recording = 9, active = 9;
        ASSERT_EQ(cam_->SdkFunctions.NYX_GetRecordingState(cam_->hCamera, &recording), 0u);
        ASSERT_EQ(cam_->SdkFunctions.NYX_GetActiveRamSegment(cam_->hCamera, &active), 0u);
        EXPECT_EQ(recording, segment == 4 ? 0 : 1);
        EXPECT_EQ(active, 1);
        EXPECT_EQ(cam_->ActiveSegment, 1);
        // The command goes out only to stop the recording. In the first pass it must not be sent
        // at all, since even a repeated start would disturb a running recording.
        EXPECT_EQ(wasSent(SET_RECORDING_STATE), segment == 4);
        cam_->SdkFunctions.NYX_SetRecordingState(cam_->hCamera, 0);
        cam_.reset();
    }
}


// Display settings are read from "...\Lut" at open and written to "...\LUT"
// at close: one key, whatever its spelling.
TEST_F(Vq4Settings, DisplaySettingsRoundTrip) {
    simulate("ccd");
    open(false);
    // Both values must be in the registry before Init, which reads them. That is why the camera
    // was opened only as far as PreInit.
    regSet("LUT", "Max 0BW", "dword", "1234");
    regSet("", "Description", "sz", "bench camera");
    ASSERT_EQ(cam_->Init(0), 0);
    char comment[64] = {};
    cam_->GetComment(comment, sizeof comment);
    EXPECT_STREQ(comment, "bench camera");
    ASSERT_EQ(cam_->CloseCam(), 0);
    const std::string dump = regDump();
    // The newline belongs to the search text, so that a longer number beginning with 1234 does not
    // match.
    EXPECT_TRUE(has(dump, "\"Max 0BW\"=dword:1234\n")) << dump;
}

}  // namespace
}  // namespace vq4test
