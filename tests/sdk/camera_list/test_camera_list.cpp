// The camera object's initial contents, the open camera list and the port
// numbering at an interface.
#include "camera_list.h"
#include "sdk_log.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <sys/mman.h>
#include <vector>

using namespace nyx::sdk;

namespace {

// Checks what FillCamera writes into a camera object, then the list of open cameras and the port
// numbers derived from it. Fields are read at fixed byte offsets through a small helper, not by
// member name, so a shifted layout shows up. List and failed ports are shared by the whole
// process, so most list tests register cameras through OpenCameras, whose destructor takes them
// out and clears the failed ports. A test that inserts a camera by hand must remove it before its
// memory goes.
template <typename T>
T at(const NYX_Camera& c, std::size_t offset) {
    T v;
    std::memcpy(&v, reinterpret_cast<const char*>(&c) + offset, sizeof v);
    return v;
}

// Cameras put into the list for one test, taken out again afterwards.
class OpenCameras {
public:
    // Type and port go in after FillCamera, which would otherwise overwrite them, and before the
    // camera enters the list. The returned pointer stays good when the vector grows, because only
    // the owning pointers move.
    NYX_Camera* open(int type, int port) {
        auto c = std::make_unique<NYX_Camera>();
        FillCamera(c.get());
        c->strAPIManager.wInterfaceType = static_cast<WORD>(type);
        c->strAPIManager.wCameraNumAtInterface = static_cast<WORD>(port);
        insertCamera(c.get());
        cams_.push_back(std::move(c));
        return cams_.back().get();
    }
    ~OpenCameras() {
        // Cameras leave the list while they still exist: cams_ frees them only after this body.
        // One that a test already removed does no harm, as the list ignores strangers.
        for (auto& c : cams_) removeCamera(c.get());
        clearFailedPorts();
    }

private:
    std::vector<std::unique_ptr<NYX_Camera>> cams_;
};

}  // namespace

TEST(FillCamera, SetsTheFallbackValuesAtTheirOffsets) {
    auto c = std::make_unique<NYX_Camera>();
    // A field that FillCamera leaves alone keeps 0xAB bytes, so expected zeros are really tested.
    std::memset(c.get(), 0xAB, sizeof *c);
    FillCamera(c.get());
    const NYX_Camera& cam = *c;
    // Width 2 or 4 reads unsigned and -2 reads a signed 16-bit value: -5 at 1384 would come back
    // as 65531 with width 2. Rows such as 3340 + 19 * 200 look at the same field 19 elements
    // further on, here at 7140, so an array filled only at its start fails. The value 0xFFFFFFFF
    // needs a long wider than 32 bits.
    struct { std::size_t off; long value; int width; } words[] = {
        {0, 17616, 2}, {2, 102, 2}, {4, 1460, 2}, {8, 1364, 2}, {10, 0x0260, 2}, {16, 1, 4},
        {1384, -5, -2}, {1386, 21, -2}, {1388, 40, -2},
        {1464, 8000, 2}, {1468, 436, 2}, {1474, 4000, 2}, {1476, 2600, 2}, {1478, 4032, 2}, {1480, 2688, 2},
        {1482, 14, 2}, {1484, 8, 2}, {1488, 16, 2}, {1492, 1, 2}, {1494, 1, 2}, {1496, 1, 2},
        {1500, 5000000, 4}, {1504, 10000000, 4}, {1508, 20000000, 4}, {1512, 40000000, 4},
        {1596, 255, 2}, {1598, 455, 2}, {1600, 655, 2}, {1602, 855, 2},
        {1648, 0, 4}, {1652, 0xFFFFFFFFL, 4}, {1656, 100, 4}, {1660, 1000, 4}, {1664, 0x0FFFFFFF, 4},
        {1668, 100, 4}, {1672, 0, 4}, {1676, 0x00FFFF00, 4}, {1680, 1000, 4}, {1684, 0x00FFFF00, 4},
        {1688, 1, 2}, {1692, -15, -2}, {1694, 5, -2}, {1696, -12, -2}, {1904, 296, 2},
        {3226, 0, 2}, {3228, 0, 2}, {3230, 4000, 2}, {3232, 2600, 2}, {3234, 1, 2}, {3236, 1, 2},
        {3240, 5000000, 4}, {3244, 255, 2}, {3248, 1, 2}, {3252, -12, -2},
        {3336, 6100, 2}, {3338, 0, 2}, {3340, 200, 2}, {3340 + 19 * 200, 200, 2},
        {9464, 2352, 2}, {9466, 1, 2}, {9468, 1, 2}, {9480, 0, 4}, {10000, 1000, 4},
        {10526, 1, 2}, {10528, 1000, 4}, {10552, 60, 2}, {10552 + 19 * 60, 60, 2},
        {11756, 1000, 4}, {11760, 1000000, 4},
        {11816, 188, 2}, {11820, 0x40000000, 4}, {11824, 1280, 2},
        {11828, 0x33333, 4}, {11832, 0x33333, 4}, {11836, 0x33333, 4}, {11840, 0x33333, 4}, {11924, 1, 2},
        {12004, 100, 2}, {12104, 2244, 2}, {12108, 108, 2}, {12432, 108, 2}, {14052, 216, 2},
        {14352, 3184, 2}, {14536, 104, 2}, {14536 + 15 * 104, 104, 2},
        {14360, 0, 4}, {17448, 0, 2}, {17536, 0, 4},
    };
    for (const auto& w : words) {
        long got = 0;
        // A row must use one of these three widths; with another one got stays 0.
        switch (w.width) {
        case 2: got = at<std::uint16_t>(cam, w.off); break;
        case -2: got = at<std::int16_t>(cam, w.off); break;
        case 4: got = at<std::uint32_t>(cam, w.off); break;
        }
        EXPECT_EQ(got, w.value) << "offset " << w.off;
    }
    // nothing but the listed values: the reserved areas are zero
    for (std::size_t i = 14348; i < 14352; ++i) EXPECT_EQ(at<std::uint8_t>(cam, i), 0);
    // These are the last 80 bytes of the 17616-byte object. ASSERT stops at the first wrong byte
    // instead of reporting each one.
    for (std::size_t i = 17536; i < 17616; ++i) ASSERT_EQ(at<std::uint8_t>(cam, i), 0);
}

TEST(FillCamera, LogsTheLayoutWithoutTimeStamps) {
    const std::string common = nyx::test::makeTempDir("fill");
    ::setenv("NYX_COMMON_APPDATA", common.c_str(), 1);
    // The empty file must be there before start, since logging runs only if it finds its file.
    ASSERT_TRUE(nyx::test::writeFile(common + "/NYX/VQ4_Cam.log", ""));
    SdkLog& log = sdkLog();
    log.setName("VQ4_Cam");
    log.start(nullptr, false);
    ASSERT_TRUE(log.isOn());
    auto c = std::make_unique<NYX_Camera>();
    FillCamera(c.get());
    log.stop(false);
    ::setenv("NYX_COMMON_APPDATA", (nyx::test::sandboxDir() + "/common").c_str(), 1);

    const std::string text = nyx::test::readFile(common + "/NYX/VQ4_Cam.log");
    // Rows stand in the order of the log, and the blanks inside the labels are part of the
    // compared text.
    const struct { const char* label; int size; int offset; } rows[] = {
        {"  strGeneral     ", 1460, 4},      {"    strCamType   ", 1364, 8},
        {"  strSensor      ", 8000, 1464},   {"    strDesc.      ", 436, 1468},
        {"    strDesc.2     ", 296, 1904},   {"  strTiming      ", 2352, 9464},
        {"  strStorage      ", 188, 11816},  {"  strRecording    ", 100, 12004},
        {"  strImage       ", 2244, 12104},  {"    strSegment    ", 108, 12108},
        {"    strColorSet   ", 216, 14052},  {"  strAPIManager  ", 3184, 14352},
        {"    strNYXBuf     ", 104, 14536},
    };
    std::string expected = "FillCamera\r\nstrCamera       17616\r\n";
    for (const auto& r : rows) {
        char line[80];
        // Sizes are decimal and offsets eight hex digits: the last row gives 104 (000038C8), which
        // is 14536.
        std::snprintf(line, sizeof line, "%s%d (%08X)\r\n", r.label, r.size, r.offset);
        expected += line;
    }
    expected += "\r\n";  // the last entry ends with its own CR LF
    const std::size_t at = text.find("FillCamera");
    // Stops here when the entry is missing, because substr would throw on npos.
    ASSERT_NE(at, std::string::npos) << text;
    // Compares up to the end of the file, so anything logged after the entry fails too.
    EXPECT_EQ(text.substr(at), expected);
}

TEST(CameraList, CheckHandleRefusesNullForeignAndFreedWithoutTouchingThem) {
    const long page = ::sysconf(_SC_PAGESIZE);
    // Addresses that fault when touched: a check that read them would crash.
    void* guard = ::mmap(nullptr, static_cast<std::size_t>(page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(guard, MAP_FAILED);
    // The camera gets a mapping of its own so that freeing it really unmaps the address; heap
    // memory could stay readable after a delete.
    void* region = ::mmap(nullptr, sizeof(NYX_Camera), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(region, MAP_FAILED);
    auto* cam = static_cast<NYX_Camera*>(region);
    FillCamera(cam);
    insertCamera(cam);
    EXPECT_TRUE(CheckHandle(cam));
    removeCamera(cam);
    ::munmap(region, sizeof(NYX_Camera));  // freed: its address is now unmapped

    // With two other cameras in the list, the refusals below come from a search that has entries
    // to compare.
    OpenCameras others;
    others.open(7, 0);
    others.open(5, 0);
    EXPECT_FALSE(CheckHandle(nullptr));
    EXPECT_FALSE(CheckHandle(guard));
    EXPECT_FALSE(CheckHandle(reinterpret_cast<void*>(0x10)));
    EXPECT_FALSE(CheckHandle(cam));
    ::munmap(guard, static_cast<std::size_t>(page));
}

TEST(CameraList, NewestCameraComesFirstAndRemovalOfStrangersIsIgnored) {
    OpenCameras cams;
    NYX_Camera* a = cams.open(7, 0);
    NYX_Camera* b = cams.open(7, 1);
    NYX_Camera* c = cams.open(5, 0);
    // Each insert goes to the front, so the order is the reverse of opening.
    EXPECT_EQ(openCameras(), (std::vector<NYX_Camera*>{c, b, a}));
    NYX_Camera stranger;
    removeCamera(&stranger);
    removeCamera(b);
    EXPECT_EQ(openCameras(), (std::vector<NYX_Camera*>{c, a}));
    EXPECT_EQ(openCameraCount(), 2u);
    EXPECT_FALSE(CheckHandle(b));
    insertCamera(b);  // taken out again by the fixture
}

TEST(NextCameraNumber, SkipsUsedPortsAndFailedGrabberPorts) {
    OpenCameras cams;
    cams.open(7, 0);
    cams.open(7, 2);
    // The lowest free number wins: 0 and 2 are in use, so 1 is the answer.
    EXPECT_EQ(NextCameraNumber(7), 1);
    EXPECT_EQ(NextCameraNumber(5), 0);
    markFailedPort(7, 1);
    // Port 1 now counts as taken as well, which leaves 3 as the first free one; type 5 is not
    // touched by it.
    EXPECT_EQ(NextCameraNumber(7), 3);
    EXPECT_EQ(NextCameraNumber(5), 0);
    // failed ports count only for the grabber types 2, 3, 4 and 7
    markFailedPort(5, 0);
    EXPECT_EQ(NextCameraNumber(5), 0);
    markFailedPort(4, 0);
    markFailedPort(4, 1);
    // No camera of type 4 is open, so the two failed ports alone push the number to 2.
    EXPECT_EQ(NextCameraNumber(4), 2);
    clearFailedPorts();
    // Only the failed marks are gone; the cameras on ports 0 and 2 still count.
    EXPECT_EQ(NextCameraNumber(7), 1);
}

TEST(NextCameraNumber, FortyWhenEveryNumberIsTaken) {
    OpenCameras cams;
    for (int p = 0; p < 40; ++p) cams.open(6, p);
    cams.open(6, 41);  // numbers of 40 and above are not entered
    // Valid numbers are 0 to 39, so 40 tells the caller that none is free.
    EXPECT_EQ(NextCameraNumber(6), 40);
    EXPECT_EQ(NextCameraNumber(8), 0);
}

TEST(NextCameraNumber, FailedPortsOnlyBelowTwenty) {
    OpenCameras cams;
    for (int p = 0; p < 20; ++p) markFailedPort(2, p);
    markFailedPort(2, 25);  // outside the table: ignored
    // Failed ports 0 to 19 fill the whole table, so the search goes on at 20 and from there
    // depends on open cameras alone.
    EXPECT_EQ(NextCameraNumber(2), 20);
    for (int p = 20; p < 40; ++p) cams.open(2, p);
    // Both sources add up: 0 to 19 failed and 20 to 39 open leave nothing free.
    EXPECT_EQ(NextCameraNumber(2), 40);
}
