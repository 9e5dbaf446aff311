// The grabber runtime stand-in driven through its C calls: the boards it
// lists, versions, applets, parameters, and frames that cross from a
// simulated camera over the cable into frame memory, shaped by the applet.
#include "fglib5.h"

#include "sim/grabber_link.h"
#include "sim/image_source.h"
#include "sim/simulation.h"
#include "telegram_helpers.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace nyx::simtest;
using nyx::sim::GrabberCall;
using nyx::sim::GrabberControl;
using nyx::sim::Simulation;

class Fglib5 : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (Fg_Struct* fg : open_) Fg_FreeGrabber(fg);
        GrabberControl::instance().reset();
        Simulation::instance().loadBuiltinDefault();
    }
    void load(const std::string& ini)
    {
        GrabberControl::instance().reset();
        ASSERT_TRUE(Simulation::instance().loadText(ini));
        ASSERT_TRUE(Simulation::instance().errors().empty()) << Simulation::instance().errors()[0];
    }
    Fg_Struct* init(const std::string& applet, unsigned board)
    {
        Fg_Struct* fg = Fg_Init(applet.c_str(), board);
        if (fg) open_.push_back(fg);
        return fg;
    }
    void release(Fg_Struct* fg)
    {
        std::erase(open_, fg);
        EXPECT_EQ(Fg_FreeGrabber(fg), 0);
    }
    // Camera "s" of the simulation `ini` sends 64 x 16 frames into a ring of
    // two buffers in blocking mode (flow control on or off), started: the
    // grabber and its memory in fg and mem.
    void blockingRing(const std::string& ini, bool flowControl, Fg_Struct*& fg, Fg_Mem*& mem)
    {
        ASSERT_NO_FATAL_FAILURE(load(ini));
        auto cam = Simulation::instance().camera("s");
        cam->setFlowControl(flowControl);
        fg = init("DualAreaGray16.dll", 2);
        ASSERT_NE(fg, nullptr);
        set(fg, FG_WIDTH, 64);
        set(fg, FG_HEIGHT, 16);
        mem = Fg_AllocMemEx(fg, 2 * 64 * 16 * 2, 2);
        ASSERT_NE(mem, nullptr);
        start(*cam, 1249, 1073, 1312, 1088);
        ASSERT_EQ(Fg_AcquireEx(fg, 0, -1, ACQ_BLOCK, mem), 0);
    }
    static std::vector<uint8_t> send(nyx::sim::Camera& c, std::vector<uint8_t> t)
    {
        auto r = c.exchange(t.data(), t.size());
        return r ? *r : std::vector<uint8_t>{};
    }
    static bool ok(const std::vector<uint8_t>& r) { return r.size() >= 5 && !NYX_TelegramIsErrorReply(get16(r, 0)); }
    // ROI, CL format and readout order, then arm and record.
    static void start(nyx::sim::Camera& c, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, int format = -1,
                      uint16_t readout = 0, uint8_t transmit = 1)
    {
        auto roi = sized(SET_ROI, 13);
        put16(roi, 4, x0);
        put16(roi, 6, y0);
        put16(roi, 8, x1);
        put16(roi, 10, y1);
        seal(roi);
        ASSERT_TRUE(ok(send(c, roi)));
        if (format >= 0) {
            auto cl = sized(SET_CL_CONFIGURATION, 12);
            put32(cl, 4, 80000000);
            cl[9] = static_cast<uint8_t>(format);
            cl[10] = transmit;
            seal(cl);
            ASSERT_TRUE(ok(send(c, cl)));
            auto of = sized(SET_INTERFACE_OUTPUT_FORMAT, 13);
            put16(of, 4, 2);
            put16(of, 6, readout);
            seal(of);
            ASSERT_TRUE(ok(send(c, of)));
        }
        ASSERT_TRUE(ok(send(c, sized(ARM_CAMERA, 5))));
        ASSERT_TRUE(ok(send(c, telegram(SET_RECORDING_STATE, {1, 0}))));
    }
    static void set(Fg_Struct* fg, int id, int v, unsigned dma = 0) { ASSERT_EQ(Fg_setParameter(fg, id, &v, dma), 0) << id; }
    // The pixel the camera sent for (x, y) of frame n (ROI origin x0, y0, 1-based).
    static uint16_t pixel(nyx::sim::Camera& c, uint32_t x, uint32_t y, uint32_t n)
    {
        const auto s = c.settings();
        nyx::sim::PatternGeometry g;
        g.width = static_cast<uint16_t>(s.roiX1 - s.roiX0 + 1);
        g.height = static_cast<uint16_t>(s.roiY1 - s.roiY0 + 1);
        g.originX = static_cast<uint16_t>(s.roiX0 - 1);
        g.originY = static_cast<uint16_t>(s.roiY0 - 1);
        g.bits = c.profile().desc.dynBits;
        g.alignment = s.bitAlignment;
        return nyx::sim::patternPixel(g, x, y, n);
    }
    static uint16_t word(const uint8_t* p, size_t i) { return static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)); }

    std::vector<Fg_Struct*> open_;
};

const char* kCcdBoards =
    "[Camera.a]\nProfile=ccd\nTimeScale=200\n"
    "[Camera.s]\nProfile=scmos_rs\nTimeScale=200\n"
    "[Board.0]\nType=me3\n"
    "[Board.1]\nType=me4\nPort0=a\n"
    "[Board.2]\nType=nat\nPort0=a\n"
    "[Board.3]\nType=me4\nPort0=s\nPort1=a\n";

TEST_F(Fglib5, ListsItsOwnBoardKindsInOrderAndStopsAfterTheLast)
{
    load(kCcdBoards);
    EXPECT_EQ(Fg_getBoardType(0), nyx::sim::kBoardTypeMe3);
    EXPECT_EQ(Fg_getBoardType(1), nyx::sim::kBoardTypeMe4);
    EXPECT_EQ(Fg_getBoardType(2), nyx::sim::kBoardTypeMe4);  // board 3 of the file: the NI board is not listed
    EXPECT_LT(Fg_getBoardType(3), 0);
    EXPECT_LT(Fg_getBoardType(-1), 0);
    EXPECT_NE(Fg_getBoardType(0) & 0xA40, 0xA40);
    EXPECT_EQ(Fg_getBoardType(1) & 0xA40, 0xA40);
}

TEST_F(Fglib5, VersionComesFromTheSimulationFileOrTheTestOverride)
{
    load(kCcdBoards);
    EXPECT_STREQ(Fg_getSWVersion(), "5.1.4");
    load("[Board.0]\nType=me4\nRuntime=5.0.9\n[Board.1]\nType=me4\nRuntime=5.1.2\n");
    EXPECT_STREQ(Fg_getSWVersion(), "5.0.9");
    GrabberControl::instance().setRuntimeVersion("5.1.2");
    EXPECT_STREQ(Fg_getSWVersion(), "5.1.2");
    ASSERT_FALSE(Simulation::instance().loadText("[Board.0]\nType=me4\nRuntime=five\n") &&
                 Simulation::instance().errors().empty());
}

TEST_F(Fglib5, AppletsLoadOncePerBoardAndOnlyWhereTheyFit)
{
    load(kCcdBoards);
    Fg_Struct* fg = init("DualAreaGray16.dll", 1);
    ASSERT_NE(fg, nullptr);
    EXPECT_EQ(GrabberControl::instance().board(1).applet, "DualAreaGray16.dll");
    EXPECT_EQ(init("FullAreaGray8.dll", 1), nullptr);
    EXPECT_EQ(Fg_getLastErrorNumber(nullptr), FG_BOARD_BUSY);
    EXPECT_STRNE(Fg_getLastErrorDescription(nullptr), "");
    EXPECT_EQ(init("DualAreaGray16.dll", 0), nullptr);  // not a microEnable IV board
    EXPECT_EQ(Fg_getLastErrorNumber(nullptr), FG_APPLET_NOT_LOADABLE);
    EXPECT_EQ(init("DualAreaGray16.dll", 3), nullptr);
    EXPECT_EQ(Fg_getLastErrorNumber(nullptr), FG_NO_BOARD);
    EXPECT_EQ(init("Nonsense.dll", 2), nullptr);
    EXPECT_EQ(Fg_getLastErrorNumber(nullptr), FG_APPLET_NOT_FOUND);
    release(fg);
    EXPECT_EQ(GrabberControl::instance().board(1).applet, "");
    EXPECT_NE(init("FullAreaGray8.dll", 1), nullptr);
}

TEST_F(Fglib5, HighSpeedAppletNeedsRuntime512AndMakerAppletsNeedTheirFile)
{
    load(kCcdBoards);
    GrabberControl::instance().setRuntimeVersion("5.1.1");
    EXPECT_EQ(init("FullAreaGray8_HS.dll", 1), nullptr);
    GrabberControl::instance().setRuntimeVersion("5.1.2");
    Fg_Struct* hs = init("FullAreaGray8_HS.dll", 1);
    ASSERT_NE(hs, nullptr);
    release(hs);

    EXPECT_EQ(init("NYX_scmos_ls.hap", 1), nullptr);  // plain name: no such file
    const std::string dir = nyx::test::makeTempDir("applets");
    EXPECT_EQ(init(dir + "/NYX_scmos_gl_x64.hap", 1), nullptr);
    ASSERT_TRUE(nyx::test::writeFile(dir + "/NYX_scmos_gl_x64.hap", "Version=14\n"));
    Fg_Struct* gs = init(dir + "/NYX_scmos_gl_x64.hap", 1);
    ASSERT_NE(gs, nullptr);
    uint32_t version = 0;
    const int id = Fg_getParameterIdByName(gs, "Device1_Process0_version_Value");
    EXPECT_EQ(Fg_getParameterWithType(gs, id, &version, 0, FG_PARAM_TYPE_UINT32_T), 0);
    EXPECT_EQ(version, 14u);
    char hap[200] = {};
    EXPECT_EQ(Fg_getParameter(gs, FG_HAP_FILE, hap, 0), 0);
    EXPECT_EQ(std::string(hap), dir + "/NYX_scmos_gl_x64.hap");

    // a configuration file names its applet
    ASSERT_TRUE(nyx::test::writeFile(dir + "/dual.mcf", "Applet=DualAreaGray16.dll\n"));
    Fg_Struct* cfg = Fg_InitConfig((dir + "/dual.mcf").c_str(), 2);
    ASSERT_NE(cfg, nullptr);
    open_.push_back(cfg);
    EXPECT_EQ(Fg_InitConfig((dir + "/none.mcf").c_str(), 2), nullptr);
}

TEST_F(Fglib5, ParametersCheckAppletChannelAndValue)
{
    load(kCcdBoards);
    Fg_Struct* dual = init("DualAreaGray16.dll", 2);  // board 3: sCMOS on port 0, CCD on port 1
    Fg_Struct* full = init("FullAreaGray8.dll", 1);
    ASSERT_NE(dual, nullptr);
    ASSERT_NE(full, nullptr);
    struct Case {
        Fg_Struct* fg;
        int id;
        int value;
        unsigned dma;
        bool accepted;
    } cases[] = {
        {dual, FG_FORMAT, 1, 1, true},   {dual, FG_FORMAT, 3, 0, false},  {full, FG_FORMAT, 1, 0, true},
        {full, FG_FORMAT, 3, 0, true},   {full, FG_FORMAT, 2, 0, false},  {full, FG_WIDTH, 3840, 1, false}, {dual, FG_CAMERA_LINK_CAMTYP, 112, 0, true},
        {dual, FG_CAMERA_LINK_CAMTYP, 310, 0, false}, {full, FG_CAMERA_LINK_CAMTYP, 308, 0, true},
        {full, FG_BITALIGNMENT, 2, 0, false}, {dual, FG_TIMEOUT, 0x0FFFFFFF, 0, true}, {dual, 12345, 1, 0, false},
        {dual, FG_CAMSTATUS, 1, 0, false},
    };
    for (const auto& k : cases) {
        const int r = Fg_setParameter(k.fg, k.id, &k.value, k.dma);
        EXPECT_EQ(r == 0, k.accepted) << k.id << "=" << k.value << " dma " << k.dma;
        if (r != 0) {
            EXPECT_EQ(Fg_getLastErrorNumber(k.fg), r);
        }
    }
    int v = 0;
    EXPECT_EQ(Fg_getParameter(dual, FG_CAMERA_LINK_CAMTYP, &v, 0), 0);
    EXPECT_EQ(v, 112);
    EXPECT_EQ(GrabberControl::instance().board(2).params.at({0, FG_CAMERA_LINK_CAMTYP}), 112);
    EXPECT_EQ(Fg_getParameter(full, FG_PIXELDEPTH, &v, 0), 0);
    EXPECT_EQ(v, 8);
    double rev = 0;
    EXPECT_EQ(Fg_getParameter(full, FG_REVNR, &rev, 0), 0);
    EXPECT_GT(rev, 0);
    // camera status: a camera clocks the link
    for (unsigned dma : {0u, 1u}) {
        EXPECT_EQ(Fg_getParameter(dual, FG_CAMSTATUS, &v, dma), 0);
        EXPECT_EQ(v, 1);
    }
    Simulation::instance().camera("a")->injectFault({nyx::sim::FaultKind::Disconnect, 0, 0, 1});
    send(*Simulation::instance().camera("a"), sized(GET_ROI, 5));
    EXPECT_EQ(Fg_getParameter(dual, FG_CAMSTATUS, &v, 1), 0);
    EXPECT_EQ(v, 0);
    GrabberControl::instance().failNext(GrabberCall::SetParameter);
    v = 16;
    EXPECT_LT(Fg_setParameter(dual, FG_CAMERA_LINK_CAMTYP, &v, 0), 0);
    EXPECT_EQ(Fg_setParameter(dual, FG_CAMERA_LINK_CAMTYP, &v, 0), 0);
}

TEST_F(Fglib5, NamedParametersOfTheLineSortApplet)
{
    load(kCcdBoards);
    const std::string dir = nyx::test::makeTempDir("applets");
    ASSERT_TRUE(nyx::test::writeFile(dir + "/NYX_scmos_ls.hap", ""));
    Fg_Struct* ls = init(dir + "/NYX_scmos_ls.hap", 2);
    ASSERT_NE(ls, nullptr);
    int32_t elems[4] = {0, 2, 3, 1};
    FieldParameterAccess f{FG_PARAM_TYPE_INT32_T, 0, 4, elems};
    const int yoff = Fg_getParameterIdByName(ls, "Device1_Process0_DRAM1_YOffset");
    EXPECT_EQ(Fg_setParameterWithType(ls, yoff, &f, 0, FG_PARAM_TYPE_STRUCT_FIELDPARAMACCESS), 0);
    EXPECT_EQ(GrabberControl::instance().board(2).named.at("Device1_Process0_DRAM1_YOffset"),
              (std::vector<int64_t>{0, 2, 3, 1}));
    uint32_t n = 4;
    EXPECT_NE(Fg_setParameterWithType(ls, yoff, &n, 0, FG_PARAM_TYPE_UINT32_T), 0);  // field needs a field access
    EXPECT_EQ(Fg_setParameterWithType(ls, Fg_getParameterIdByName(ls, "Device1_Process0_DRAM1_NumRoI"), &n, 0,
                                      FG_PARAM_TYPE_UINT32_T), 0);
    const int unknown = Fg_getParameterIdByName(ls, "Device1_Process0_NoiseFilter_MedianEnable_Value");
    EXPECT_NE(Fg_setParameterWithType(ls, unknown, &n, 0, FG_PARAM_TYPE_INT32_T), 0);
    // the sCMOS applets take no standard size or offset, but the camera type
    // and pixel format the library writes for each transfer format
    struct Standard {
        int id, value;
        bool accepted;
    } standard[] = {{FG_WIDTH, 100, false},
                    {FG_HEIGHT, 100, false},
                    {FG_XOFFSET, 0, false},
                    {FG_TRIGGERMODE, 0, false},
                    {FG_BITALIGNMENT, 0, false},
                    {FG_CAMERA_LINK_CAMTYP, 310, true},
                    {FG_CAMERA_LINK_CAMTYP, 16, true},
                    {FG_CAMERA_LINK_CAMTYP, 8, false},
                    {FG_FORMAT, 3, true},
                    {FG_FORMAT, 2, false},
                    {FG_TIMEOUT, 0x0FFFFFFF, true}};
    for (const auto& k : standard) {
        EXPECT_EQ(Fg_setParameter(ls, k.id, &k.value, 0) == 0, k.accepted) << k.id << "=" << k.value;
        int back = -1;
        if (k.accepted) {
            EXPECT_EQ(Fg_getParameter(ls, k.id, &back, 0), 0);
            EXPECT_EQ(back, k.value);
        }
    }
}

// 1x16 on the dual applet: the camera's lines land in grabber lines of
// FG_WIDTH pixels; a wider grabber line is padded, the bytes are counted.
// (The sCMOS camera sends every frame by itself from power-up.)
TEST_F(Fglib5, FramesCrossTheCableIntoFrameMemory)
{
    load(kCcdBoards);
    auto cam = Simulation::instance().camera("s");
    cam->setFlowControl(true);  // every frame, however slow the machine
    Fg_Struct* fg = init("DualAreaGray16.dll", 2);
    ASSERT_NE(fg, nullptr);
    set(fg, FG_WIDTH, 72);
    set(fg, FG_HEIGHT, 16);
    const size_t each = 72 * 16 * 2;
    Fg_Mem* mem = Fg_AllocMemEx(fg, 4 * each, 4);
    ASSERT_NE(mem, nullptr);
    start(*cam, 1249, 1073, 1312, 1088);  // symmetric about the sensor's centre
    ASSERT_EQ(Fg_AcquireEx(fg, 0, 3, ACQ_STANDARD, mem), 0);  // three frames: none overwritten
    const frameindex_t n = Fg_getImageEx(fg, SEL_NEXT_IMAGE, 0, 0, 10, mem);
    ASSERT_EQ(n, 1);
    size_t len = 0;
    unsigned tag = 0;
    ASSERT_EQ(Fg_getParameterEx(fg, FG_TRANSFER_LEN, &len, 0, mem, n), 0);
    ASSERT_EQ(Fg_getParameterEx(fg, FG_IMAGE_TAG, &tag, 0, mem, n), 0);
    EXPECT_EQ(len, each);
    const auto* img = static_cast<const uint8_t*>(Fg_getImagePtrEx(fg, n, 0, mem));
    ASSERT_NE(img, nullptr);
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 64; ++x) ASSERT_EQ(word(img, y * 72 + x), pixel(*cam, x, y, tag)) << x << "," << y;
        for (uint32_t x = 64; x < 72; ++x) ASSERT_EQ(word(img, y * 72 + x), 0) << "padding";
    }
    EXPECT_EQ(Fg_getImageEx(fg, SEL_NEXT_IMAGE, 0, 0, 10, mem), 2);
    EXPECT_EQ(Fg_getLastPicNumberBlockingEx(fg, 3, 0, 10, mem), 3);
    // the limit ended the acquisition
    const auto t0 = std::chrono::steady_clock::now();
    while (Fg_getStatusEx(fg, NUMBER_OF_IMAGES_IN_PROGRESS, 0, 0, mem) != 0 &&
           std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(Fg_stopAcquireEx(fg, 0, mem, 0), FG_TRANSFER_NOT_ACTIVE);
    EXPECT_EQ(Fg_getStatusEx(fg, NUMBER_OF_GRABBED_IMAGES, 0, 0, mem), 3);
    EXPECT_EQ(Fg_getStatusEx(fg, NUMBER_OF_LOST_IMAGES, 0, 0, mem), 0);
    // a start while one runs is refused (checked on an endless acquisition:
    // three frames can be over before the second call on a loaded machine)
    ASSERT_EQ(Fg_AcquireEx(fg, 0, -1, ACQ_STANDARD, mem), 0);
    EXPECT_EQ(Fg_AcquireEx(fg, 0, -1, ACQ_STANDARD, mem), FG_ALREADY_STARTED);
    EXPECT_EQ(Fg_stopAcquireEx(fg, 0, mem, 0), 0);
    EXPECT_EQ(Fg_FreeMemEx(fg, mem), 0);
}

// 5x12 on the full applet: 8-bit grabber pixels, 3840 of them carry a line of
// 2560 packed pixels; each 12-bit value is the camera's pixel without its low 4 bits.
TEST_F(Fglib5, PackedFormatTravelsAsBytes)
{
    load(kCcdBoards);
    auto cam = Simulation::instance().camera("s");
    Fg_Struct* fg = init("FullAreaGray8.dll", 2);
    ASSERT_NE(fg, nullptr);
    set(fg, FG_WIDTH, 3840);
    set(fg, FG_HEIGHT, 4);
    Fg_Mem* head = Fg_AllocMemHead(fg, 2 * 3840 * 4, 2);
    ASSERT_NE(head, nullptr);
    std::vector<uint8_t> b0(3840 * 4), b1(3840 * 4);
    EXPECT_EQ(Fg_AddMem(fg, b0.data(), b0.size(), 0, head), 0);
    EXPECT_EQ(Fg_AddMem(fg, b1.data(), b1.size(), 1, head), 1);
    EXPECT_LT(Fg_AddMem(fg, b1.data(), b1.size(), 1, head), 0);  // index taken
    start(*cam, 1, 1079, 2560, 1082, 7);
    ASSERT_EQ(Fg_AcquireEx(fg, 0, 1, ACQ_STANDARD, head), 0);
    ASSERT_EQ(Fg_getImageEx(fg, SEL_NEXT_IMAGE, 0, 0, 10, head), 1);
    unsigned tag = 0;
    ASSERT_EQ(Fg_getParameterEx(fg, FG_IMAGE_TAG, &tag, 0, head, 1), 0);
    std::vector<uint16_t> line(2560);
    for (uint32_t y = 0; y < 4; ++y) {
        nyx::sim::unpack12(b0.data() + y * 3840, 2560, line.data());
        for (uint32_t x = 0; x < 2560; x += 7) ASSERT_EQ(line[x], pixel(*cam, x, y, tag) >> 4) << x << "," << y;
    }
    EXPECT_EQ(Fg_DelMem(fg, head, 0), 0);
    EXPECT_EQ(Fg_DelMem(fg, head, 0), FG_INVALID_VALUE);
    EXPECT_EQ(Fg_FreeMemHead(fg, head), 0);
}

// The camera sends readout order 1 (rows from the edges inwards, alternating);
// the line-sort applet puts them back by its region table.
TEST_F(Fglib5, LineSortAppletRestoresRowOrder)
{
    load(kCcdBoards);
    auto cam = Simulation::instance().camera("s");
    const std::string dir = nyx::test::makeTempDir("applets");
    ASSERT_TRUE(nyx::test::writeFile(dir + "/NYX_scmos_ls.hap", ""));
    Fg_Struct* ls = init(dir + "/NYX_scmos_ls.hap", 2);
    ASSERT_NE(ls, nullptr);
    const uint32_t w = 64, h = 8;
    std::vector<int32_t> xlen(h, static_cast<int32_t>(w)), yoff(h), zero(h, 0), one(h, 1);
    for (uint32_t r = 0; r < h; ++r) yoff[r] = static_cast<int32_t>(nyx::sim::transferLineOfRow(r, h, 1));
    EXPECT_EQ(yoff, (std::vector<int32_t>{0, 2, 4, 6, 7, 5, 3, 1}));
    auto field = [&](const char* name, std::vector<int32_t>& v) {
        FieldParameterAccess f{FG_PARAM_TYPE_INT32_T, 0, h, v.data()};
        ASSERT_EQ(Fg_setParameterWithType(ls, Fg_getParameterIdByName(ls, name), &f, 0, FG_PARAM_TYPE_STRUCT_FIELDPARAMACCESS), 0);
    };
    field("Device1_Process0_DRAM1_XOffset", zero);
    field("Device1_Process0_DRAM1_XLength", xlen);
    field("Device1_Process0_DRAM1_YOffset", yoff);
    field("Device1_Process0_DRAM1_YLength", one);
    uint32_t rows = h;
    ASSERT_EQ(Fg_setParameterWithType(ls, Fg_getParameterIdByName(ls, "Device1_Process0_DRAM1_NumRoI"), &rows, 0, FG_PARAM_TYPE_UINT32_T), 0);
    Fg_Mem* mem = Fg_AllocMemEx(ls, 2 * w * h * 2, 2);
    ASSERT_NE(mem, nullptr);
    start(*cam, 1249, 1077, 1312, 1084, 5, 0x100);
    ASSERT_EQ(Fg_AcquireEx(ls, 0, -1, ACQ_STANDARD, mem), 0);
    ASSERT_GE(Fg_getLastPicNumberBlockingEx(ls, 1, 0, 10, mem), 1);
    ASSERT_EQ(Fg_stopAcquireEx(ls, 0, mem, 0), 0);  // a still picture to compare
    const frameindex_t n = Fg_getImageEx(ls, SEL_NEXT_IMAGE, 0, 0, 10, mem);
    ASSERT_GE(n, 1);
    unsigned tag = 0;
    size_t len = 0;
    ASSERT_EQ(Fg_getParameterEx(ls, FG_IMAGE_TAG, &tag, 0, mem, n), 0);
    ASSERT_EQ(Fg_getParameterEx(ls, FG_TRANSFER_LEN, &len, 0, mem, n), 0);
    EXPECT_EQ(len, w * h * 2);
    const auto* img = static_cast<const uint8_t*>(Fg_getImagePtrEx(ls, n, 0, mem));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(word(img, y * w + x), pixel(*cam, x, y, tag)) << x << "," << y;
}

// A camera that sends by itself fills both buffers and then loses frames.
TEST_F(Fglib5, BlockingModeKeepsFilledBuffersUntilUnblocked)
{
    Fg_Struct* fg = nullptr;
    Fg_Mem* mem = nullptr;
    ASSERT_NO_FATAL_FAILURE(blockingRing(kCcdBoards, false, fg, mem));
    EXPECT_EQ(Fg_getImageEx(fg, SEL_ACT_IMAGE, 0, 0, 10, mem), 1);
    EXPECT_EQ(Fg_getImageEx(fg, SEL_ACT_IMAGE, 0, 0, 10, mem), 2);
    // both buffers blocked: later frames are lost until one is handed back
    const auto t0 = std::chrono::steady_clock::now();
    while (Fg_getStatusEx(fg, NUMBER_OF_BLOCK_LOST_IMAGES, 0, 0, mem) < 2 &&
           std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(Fg_getStatusEx(fg, NUMBER_OF_BLOCK_LOST_IMAGES, 0, 0, mem), 2);
    EXPECT_EQ(Fg_getStatusEx(fg, NUMBER_OF_BLOCKED_IMAGES, 0, 0, mem), 2);
    EXPECT_EQ(Fg_getStatusEx(fg, NUMBER_OF_LAST_IMAGE, 0, 0, mem), 2);
    EXPECT_EQ(Fg_setStatusEx(fg, FG_UNBLOCK, 1, 0, mem), 0);
    EXPECT_EQ(Fg_getImageEx(fg, SEL_ACT_IMAGE, 0, 0, 10, mem), 3);
    EXPECT_EQ(Fg_setStatusEx(fg, FG_UNBLOCK_ALL, 2, 0, mem), 0);
    EXPECT_EQ(Fg_getImageEx(fg, SEL_ACT_IMAGE, 0, 0, 10, mem), 4);
    EXPECT_LT(Fg_setStatusEx(fg, FG_UNBLOCK, 99, 0, mem), 0);
}

// With flow control a full ring holds the camera back: nothing is lost, and
// the frame after a hand-back is the camera's next one.
TEST_F(Fglib5, FlowControlWaitsForAFreeBuffer)
{
    Fg_Struct* fg = nullptr;
    Fg_Mem* mem = nullptr;
    ASSERT_NO_FATAL_FAILURE(blockingRing(kCcdBoards, true, fg, mem));
    unsigned tags[5] = {};
    for (frameindex_t n = 1; n <= 4; ++n) {
        ASSERT_EQ(Fg_getImageEx(fg, SEL_NEXT_IMAGE, 0, 0, 10, mem), n);
        ASSERT_EQ(Fg_getParameterEx(fg, FG_IMAGE_TAG, &tags[n], 0, mem, n), 0);
        if (n >= 2) {
            EXPECT_EQ(tags[n], tags[n - 1] + 1);
            // both buffers held: the camera waits however long the caller takes
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_EQ(Fg_getStatusEx(fg, NUMBER_OF_LAST_IMAGE, 0, 0, mem), n);
            ASSERT_EQ(Fg_setStatusEx(fg, FG_UNBLOCK, n - 1, 0, mem), 0);
        }
    }
    EXPECT_EQ(Fg_getStatusEx(fg, NUMBER_OF_BLOCK_LOST_IMAGES, 0, 0, mem), 0);
    EXPECT_EQ(Fg_getStatusEx(fg, NUMBER_OF_LOST_IMAGES, 0, 0, mem), 0);
    EXPECT_EQ(Fg_stopAcquireEx(fg, 0, mem, 0), 0);
    EXPECT_EQ(Fg_FreeMemEx(fg, mem), 0);
}

// A machine slow to get the DMA engine going (held while the camera runs)
// loses nothing: the engine is armed once it is ready, still within the start
// call. Free running, the camera has recorded before the start (as a
// recording starts) and the frames it took before are not the grabber's; under
// the software trigger the frame of a trigger right after the start is the
// first one. Either way a consumer that keeps pace gets contiguous counters
// from its first frame on and the runtime counts no loss.
TEST_F(Fglib5, AConsumerThatKeepsPaceLosesNoFrameAfterASlowStart)
{
    for (const uint16_t triggerMode : {0, 1}) {
        SCOPED_TRACE(triggerMode);
        ASSERT_NO_FATAL_FAILURE(load(kCcdBoards));
        auto cam = Simulation::instance().camera("s");
        cam->setTimeScale(1);
        cam->withLock([&] {
            nyx::sim::Settings& st = cam->internal().settings;
            st.triggerMode = triggerMode;
            st.frameRateMode = 1;
            st.frameRateMilliHz = 50000;  // a frame each 20 ms
            st.exposureTimebase = 1;
            st.exposure = 10;
        });
        Fg_Struct* fg = init("DualAreaGray16.dll", 2);
        ASSERT_NE(fg, nullptr);
        set(fg, FG_WIDTH, 64);
        set(fg, FG_HEIGHT, 16);
        constexpr int kBuffers = 8;
        Fg_Mem* mem = Fg_AllocMemEx(fg, kBuffers * 64 * 16 * 2, kBuffers);
        ASSERT_NE(mem, nullptr);
        start(*cam, 1249, 1073, 1312, 1088);
        // the engine gets going only after the camera took far more frames than the buffers hold
        GrabberControl::instance().holdDmaStart(true);
        std::thread lift([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            GrabberControl::instance().holdDmaStart(false);
        });
        const int started = Fg_AcquireEx(fg, 0, -1, ACQ_BLOCK, mem);
        lift.join();
        ASSERT_EQ(started, 0);
        std::vector<unsigned> tags;
        for (int i = 0; i < 2 * kBuffers; ++i) {
            if (triggerMode == 1) {
                // a trigger while the frame before is still being taken is refused
                std::vector<uint8_t> r;
                do r = send(*cam, sized(FORCE_TRIGGER, 5));
                while (ok(r) && r.size() >= 6 && get16(r, 4) == 0);
                ASSERT_TRUE(ok(r));
            }
            const frameindex_t n = Fg_getImageEx(fg, SEL_NEXT_IMAGE, 0, 0, 10, mem);
            ASSERT_GT(n, 0) << i;
            unsigned tag = 0;
            ASSERT_EQ(Fg_getParameterEx(fg, FG_IMAGE_TAG, &tag, 0, mem, n), 0);
            tags.push_back(tag);
            ASSERT_EQ(Fg_setStatusEx(fg, FG_UNBLOCK, n, 0, mem), 0);
        }
        if (triggerMode == 1) {
            EXPECT_EQ(tags.front(), 1u);
        }
        for (size_t i = 1; i < tags.size(); ++i) EXPECT_EQ(tags[i], tags[i - 1] + 1) << i;
        EXPECT_EQ(Fg_getStatusEx(fg, NUMBER_OF_LOST_IMAGES, 0, 0, mem), 0);
        EXPECT_EQ(Fg_getStatusEx(fg, NUMBER_OF_BLOCK_LOST_IMAGES, 0, 0, mem), 0);
        EXPECT_EQ(Fg_stopAcquireEx(fg, 0, mem, 0), 0);
        EXPECT_EQ(Fg_FreeMemEx(fg, mem), 0);
        release(fg);
    }
}

// Lines as long as the grabber's: the camera's frame goes into the buffer as
// it is, rendered there when the buffer is free, copied when it comes free
// only later; either way every pixel of every frame, and its length.
TEST_F(Fglib5, FramesAsWideAsTheGrabberLineArriveWhole)
{
    Fg_Struct* fg = nullptr;
    Fg_Mem* mem = nullptr;
    ASSERT_NO_FATAL_FAILURE(blockingRing(kCcdBoards, true, fg, mem));
    auto cam = Simulation::instance().camera("s");
    const size_t each = 64 * 16 * 2;
    for (frameindex_t n = 1; n <= 5; ++n) {
        ASSERT_EQ(Fg_getImageEx(fg, SEL_NEXT_IMAGE, 0, 0, 10, mem), n);
        size_t len = 0;
        unsigned tag = 0;
        ASSERT_EQ(Fg_getParameterEx(fg, FG_TRANSFER_LEN, &len, 0, mem, n), 0);
        ASSERT_EQ(Fg_getParameterEx(fg, FG_IMAGE_TAG, &tag, 0, mem, n), 0);
        EXPECT_EQ(len, each);
        const auto* img = static_cast<const uint8_t*>(Fg_getImagePtrEx(fg, n, 0, mem));
        ASSERT_NE(img, nullptr);
        for (uint32_t y = 0; y < 16; ++y) {
            for (uint32_t x = 0; x < 64; ++x)
                ASSERT_EQ(word(img, y * 64 + x), pixel(*cam, x, y, tag)) << n << ": " << x << "," << y;
        }
        // the first two land in free buffers; later ones wait for a hand-back
        if (n >= 2) {
            ASSERT_EQ(Fg_setStatusEx(fg, FG_UNBLOCK, n - 1, 0, mem), 0);
        }
    }
    EXPECT_EQ(Fg_stopAcquireEx(fg, 0, mem, 0), 0);
    EXPECT_EQ(Fg_FreeMemEx(fg, mem), 0);
}

// Without transmitting by itself the camera sends one frame per request: the
// sCMOS camera with continuous transmission switched off, and the CCD camera,
// which has no Camera Link set-up to switch, from power-up.
TEST_F(Fglib5, RequestedImagesLeaveOnePerRequest)
{
    struct Case {
        const char* camera;
        const char* applet;
        unsigned board;
        int width;                         // grabber pixels of a line
        uint16_t x0, y0, x1, y1;           // 8 lines
        int format;                        // -1: the camera's Camera Link set-up is left as it is
    };
    const Case cases[] = {
        {"s", "FullAreaGray8.dll", 2, 128, 1249, 1077, 1312, 1084, 5},
        {"a", "DualAreaGray16.dll", 1, 64, 665, 1, 728, 8, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.camera);
        load(kCcdBoards);
        auto cam = Simulation::instance().camera(k.camera);
        Fg_Struct* fg = init(k.applet, k.board);
        ASSERT_NE(fg, nullptr);
        set(fg, FG_WIDTH, k.width);
        set(fg, FG_HEIGHT, 8);
        ASSERT_NE(Fg_AllocMem(fg, 4 * 128 * 8, 4, 0), nullptr);
        start(*cam, k.x0, k.y0, k.x1, k.y1, k.format, 0, 0);
        ASSERT_EQ(Fg_Acquire(fg, 0, -1), 0);
        EXPECT_LE(Fg_getImage(fg, SEL_NEXT_IMAGE, 0, 0, 1), 0);  // nothing without a request
        // The second request comes while the first is still pending: sent
        // while the grabber does not acquire, since a running one can take
        // the first request's frame between the two on a loaded machine.
        ASSERT_EQ(Fg_stopAcquire(fg, 0), 0);
        ASSERT_TRUE(ok(send(*cam, sized(REQUEST_IMAGE, 5))));
        ASSERT_TRUE(ok(send(*cam, sized(REQUEST_IMAGE, 5))));  // still pending: one frame
        ASSERT_EQ(Fg_Acquire(fg, 0, -1), 0);
        EXPECT_EQ(Fg_getImage(fg, SEL_NEXT_IMAGE, 0, 0, 10), 1);
        EXPECT_LE(Fg_getImage(fg, SEL_NEXT_IMAGE, 0, 0, 1), 0);
        EXPECT_NE(Fg_getImagePtr(fg, 1, 0), nullptr);
        EXPECT_EQ(Fg_stopAcquire(fg, 0), 0);
        EXPECT_EQ(Fg_FreeMem(fg, 0), 0);
        release(fg);
    }
}

// From 5.1.4 a stop ends a waiting get-image call; before, it waits its time out.
TEST_F(Fglib5, StopEndsAWaitingFetchOnlyFromRuntime514)
{
    load(kCcdBoards);  // cameras not recording: no frame ever comes
    for (const char* version : {"5.1.4", "5.1.2"}) {
        GrabberControl::instance().setRuntimeVersion(version);
        Fg_Struct* fg = init("DualAreaGray16.dll", 1);
        ASSERT_NE(fg, nullptr);
        Fg_Mem* mem = Fg_AllocMemEx(fg, 2 * 4096, 2);
        ASSERT_EQ(Fg_AcquireEx(fg, 0, -1, ACQ_STANDARD, mem), 0);
        const bool fast = std::string(version) == "5.1.4";
        std::thread stopper([&] {
            // Only once the fetch waits: a stop before it would not end it.
            for (int i = 0; i < 10000 && GrabberControl::instance().fetchesWaiting() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_EQ(Fg_stopAcquireEx(fg, 0, mem, 0), 0);
        });
        const auto t0 = std::chrono::steady_clock::now();
        const frameindex_t r = Fg_getImageEx(fg, SEL_NEXT_IMAGE, 0, 0, fast ? 300 : 1, mem);
        const auto took = std::chrono::steady_clock::now() - t0;
        stopper.join();
        EXPECT_LT(r, 1) << version;
        if (fast) {
            EXPECT_LT(took, std::chrono::seconds(30));
        } else {
            EXPECT_GE(took, std::chrono::milliseconds(900));
        }
        release(fg);
    }
}

TEST_F(Fglib5, MemoryCallsRefuseForeignOrBusyMemoryAndInjectedFailures)
{
    load(kCcdBoards);
    Fg_Struct* a = init("DualAreaGray16.dll", 1);
    Fg_Struct* b = init("DualAreaGray16.dll", 2);
    Fg_Mem* ma = Fg_AllocMemEx(a, 4096, 2);
    ASSERT_NE(ma, nullptr);
    EXPECT_LT(Fg_FreeMemEx(b, ma), 0);
    EXPECT_LT(Fg_AcquireEx(b, 0, -1, ACQ_STANDARD, ma), 0);
    Fg_Mem* empty = Fg_AllocMemHead(a, 4096, 2);
    EXPECT_EQ(Fg_AcquireEx(a, 0, -1, ACQ_STANDARD, empty), FG_INVALID_MEMORY);  // no buffer added
    EXPECT_EQ(Fg_AcquireEx(a, 0, -1, 7, ma), FG_INVALID_VALUE);
    ASSERT_EQ(Fg_AcquireEx(a, 0, -1, ACQ_STANDARD, ma), 0);
    EXPECT_EQ(Fg_FreeMemEx(a, ma), FG_ALREADY_STARTED);
    GrabberControl::instance().setStopResult(-5);
    EXPECT_EQ(Fg_stopAcquireEx(a, 0, ma, 0), -5);
    GrabberControl::instance().setStopResult(0);
    EXPECT_EQ(Fg_FreeMemEx(a, ma), 0);
    GrabberControl::instance().failNext(GrabberCall::AllocMem);
    EXPECT_EQ(Fg_AllocMemEx(a, 4096, 2), nullptr);
    EXPECT_EQ(Fg_getLastErrorNumber(a), FG_NOT_ENOUGH_MEMORY);
    GrabberControl::instance().failNext(GrabberCall::Acquire);
    Fg_Mem* m2 = Fg_AllocMemEx(a, 4096, 2);
    EXPECT_LT(Fg_AcquireEx(a, 0, -1, ACQ_STANDARD, m2), 0);
    EXPECT_EQ(Fg_AcquireEx(a, 0, -1, ACQ_STANDARD, m2), 0);
}

TEST_F(Fglib5, CableHelpers)
{
    struct {
        uint16_t v, code;
    } codes[] = {{0, 0}, {255, 255}, {256, 256}, {258, 257}, {62078, 3986}, {62079, 3987}, {65534, 4094}, {65535, 4095}};
    for (auto c : codes) EXPECT_EQ(nyx::sim::compressCode(c.v), c.code) << c.v;
    EXPECT_EQ(nyx::sim::cableLineBytes(2560, 7), 3840u);
    EXPECT_EQ(nyx::sim::cableLineBytes(1001, 1), 2002u);
    const uint16_t v[4] = {0xABC, 0x123, 0x456, 0xFED};
    uint8_t packed[6];
    nyx::sim::pack12(v, 4, packed);
    const uint16_t w0 = static_cast<uint16_t>(packed[0] | packed[1] << 8);
    EXPECT_EQ(w0 >> 4, 0xABC);  // most significant bits first
    uint16_t back[4];
    nyx::sim::unpack12(packed, 4, back);
    EXPECT_EQ(std::vector<uint16_t>(back, back + 4), std::vector<uint16_t>(v, v + 4));
    // the inverse tables of the four readout orders, height 8
    const std::vector<std::vector<uint32_t>> orders = {
        {0, 2, 4, 6, 7, 5, 3, 1}, {6, 4, 2, 0, 1, 3, 5, 7}, {6, 4, 2, 0, 7, 5, 3, 1}, {0, 2, 4, 6, 1, 3, 5, 7}};
    for (unsigned o = 1; o <= 4; ++o)
        for (uint32_t r = 0; r < 8; ++r) EXPECT_EQ(nyx::sim::transferLineOfRow(r, 8, o), orders[o - 1][r]) << o;
}

}  // namespace
