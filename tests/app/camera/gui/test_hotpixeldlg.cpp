// The hot-pixel dialog as a user drives it, offscreen: the search over a
// camera's current image with its refusals, and the ".hot" file it saves,
// read back by an independent reader (python3 struct).
#include "camera/gui/hotpixeldlg.h"
#include "camera/hotpixelsearch.h"
#include "ckamtest.h"
#include "controls/mlistctrl.h"
#include "gui_fixture.h"
#include "os/registry.h"
#include "qt/text_fit.h"
#include "services/registryvalues.h"
#include "test_env.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/resource.h>
#include <csignal>
#include <sstream>

using nyx::qt::testing::GuiTest;

namespace {

// The camera state the search reads.
class HotCam : public nyx::test::CKamTest {
public:
    // Runs before the base destructors, so they find null and not a pointer into the test's
    // vector. In the fixture that vector is declared after the camera and is already gone by now.
    ~HotCam() override { stActImage.pixels = nullptr; }  // the test's own pixels
    using CKamBase::stActImage;
    using CKamBase::bSensorVariant;
    using CKamBase::iKamType;
    using CKamBase::qwImageExposureNs;
};

void keep(const QImage& img, const char* name) {
    const char* dir = std::getenv("NYX_SCREENSHOT_DIR");
    if (dir && *dir) img.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

// Only 255 of the 256 zeroed bytes are offered to the call, so the text stays terminated. A value
// that cannot be read comes back as an empty string, the same as an empty value.
std::string readString(const char* name) {
    char buf[256] = {};
    unsigned size = sizeof buf - 1;
    if (ReadRegistryValue("Velmora", name, buf, &size, nyx::os::HKEY_CURRENT_USER) != 0) return {};
    return buf;
}

class HotPixelDlg : public GuiTest {
public:
    // Both sides are multiples of 32 because the ROI is given in steps of 32 pixels: 64 x 32 makes
    // the full ROI 1..2 by 1..1.
    static constexpr int kW = 64, kH = 32;
    void SetUp() override {
        GuiTest::SetUp();
        reset();
    }
    // A dark image of 10s from a VQ4 camera with a 5 s exposure and the whole sensor.
    void reset() {
        pixels.assign(std::size_t(kW) * kH, 10);
        cam.iKamType = KAM_VQ4;
        cam.iActWidth = kW;
        cam.iActHeight = kH;
        cam.iBitDepth = 12;
        cam.qwImageExposureNs = 5000000000LL;
        roi(kW / 32, kH / 32);
    }
    void roi(int x2, int y2, int x1 = 1) {
        cam.SetDefault("getsettings", {0, {0, 0, x1, x2, 1, y2}});
    }
    std::unique_ptr<CHotPixel> open(int n) {
        cam.stActImage.pixels = pixels.data();  // the image shown, which Get copies
        auto dlg = std::make_unique<CHotPixel>(nullptr, &cam);
        dlg->m_iCount = n;
        dlg->createModeless();
        pump();
        return dlg;
    }
    void press(CHotPixel& dlg, int id) {
        qobject_cast<QAbstractButton*>(dlg.item(id))->click();
        pump();
    }
    std::vector<std::string> column(CHotPixel& dlg, int c) {
        std::vector<std::string> out;
        for (int i = 0; i < dlg.list()->itemCount(); ++i) out.push_back(dlg.list()->itemText(i, c).toStdString());
        return out;
    }
    HotCam cam;
    std::vector<std::uint16_t> pixels;
};

TEST(HotPixelSearch, KeepsTheBrightestAboveTheMeanLargestFirst) {
    const std::uint16_t row[] = {100, 200, 150, 50, 180};
    // All five values lie above the mean of 40; the count of 3 drops 100 and 50. The deviation is
    // in percent of the mean: (200 - 40) / 40 = 400 %.
    const auto t = FindHotPixels(row, 5, 1, 40, 1.0, 3);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].value, 200);
    EXPECT_EQ(t[1].value, 180);
    EXPECT_EQ(t[2].value, 150);
    EXPECT_EQ(t[1].x, 4);
    EXPECT_DOUBLE_EQ(t[0].deviation, 400);
    // upper-aligned 12-bit values compare divided by 16; the mean is cut to two decimals
    const std::uint16_t upper[] = {16, 16, 33};
    // 65 / 3 = 21.666... is cut, not rounded, to 21.66. The division by 16 comes after the cut;
    // the other order would give 1.35 and not 1.35375.
    EXPECT_DOUBLE_EQ(HotPixelMean(upper, 3, 1, 1.0), 21.66);
    EXPECT_DOUBLE_EQ(HotPixelMean(upper, 3, 1, 16.0), 21.66 / 16);
}

TEST_F(HotPixelDlg, ListsThePixelsAboveTheMeanLargestFirstThenZeroRows) {
    pixels[20 * kW + 10] = 300;
    pixels[5 * kW + 5] = 200;
    pixels[1 * kW + 3] = 100;
    // the list asks for at least 10 rows; the search itself takes any count
    const auto five = FindHotPixels(pixels.data(), kW, kH, 10.27, 1.0, 5);
    ASSERT_EQ(five.size(), 5u);
    EXPECT_EQ(five[0].value, 300);
    EXPECT_EQ(five[2].value, 100);
    EXPECT_EQ(five[3].value, 0);
    EXPECT_EQ(five[4].x, 0);
    auto dlg = open(10);
    press(*dlg, 1023);
    const std::vector<std::string> zeros(7, "0000");
    auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    EXPECT_EQ(column(*dlg, 0), (std::vector<std::string>{"0000", "0001", "0002", "0003", "0004", "0005", "0006",
                                                         "0007", "0008", "0009"}));
    EXPECT_EQ(column(*dlg, 3), with({" 300", " 200", " 100"}, std::vector<std::string>(7, "   0")));
    // Worked out from the cut mean: (300 - 10.27) / 10.27 gives 2821.1 %, where the uncut mean
    // would give 2818.8 %.
    EXPECT_EQ(column(*dlg, 4), with({"2821.1", "1847.4", "873.7"}, std::vector<std::string>(7, "0.0")));
    EXPECT_EQ(column(*dlg, 1), with({"0010", "0005", "0003"}, zeros));
    EXPECT_EQ(column(*dlg, 2), with({"0020", "0005", "0001"}, zeros));
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(dlg->list()->check(i)) << i;
    // mean (2045 * 10 + 600) / 2048 = 10.278..., cut to 10.27
    EXPECT_DOUBLE_EQ(dlg->m_dMean, 10.27);
    EXPECT_EQ(dlg->itemText(1024), "10.27");
    // Copy to Clipboard from the list's menu: its header carries the dialog's average and number of pixels
    script().expectMenu("Copy to Clipboard");
    QWidget* vp = dlg->list()->viewport();
    // The menu opens and is answered inside sendEvent, so the choice has to be scripted before.
    // The event goes to the viewport, the widget that gets the mouse in a scroll area.
    QContextMenuEvent menuKey(QContextMenuEvent::Mouse, QPoint(20, 20), vp->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(vp, &menuKey);
    EXPECT_EQ(script().remaining(), 0);
    char header[80];
    std::snprintf(header, sizeof header, "Average: %5.1f  Number: %d\r\n", dlg->itemText(1024).toDouble(),
                  dlg->itemText(1022).toInt());
    EXPECT_EQ(std::string(header), "Average:  10.3  Number: 10\r\n");
    const std::string copied = QGuiApplication::clipboard()->text().toStdString();
    // Compares up to the first " x " and leaves out what follows; without that mark find gives
    // npos and the whole text is compared.
    EXPECT_EQ(copied.substr(0, copied.find(" x ")), std::string("List of Hotpixel\r\n\r\n") + header) << copied;
    // m_iDistX and m_iDistY are the space the dialog needs around the list, so at its smallest it
    // still leaves 279 x 137 for the list. When the dialog grows, the list takes all of the
    // growth.
    EXPECT_EQ(dlg->minimumSize(), QSize(dlg->m_iDistX + 279, dlg->m_iDistY + 137));
    dlg->resize(dlg->width() + 60, dlg->height() + 40);
    pump();
    EXPECT_EQ(dlg->width() - dlg->list()->width(), dlg->m_iDistX);
    EXPECT_EQ(dlg->height() - dlg->list()->height(), dlg->m_iDistY);
    keep(grab(dlg.get()), "dialog101");
    for (const auto& problem : nyx::qt::checkTextFit(dlg->dialogTemplate())) ADD_FAILURE() << problem.describe();
    dlg->close();
}

TEST_F(HotPixelDlg, RefusesWhatCannotGiveAList) {
    // The values sit close to their bounds: an exposure one nanosecond short of a second, counts
    // of 9 and 5001 around 10..5000, and a mean of 700 + 1024 / 2048 = 700.5.
    struct Case {
        const char* what;
        std::function<void(HotPixelDlg&)> setup;
        int n;
        const char* message;
    } cases[] = {
        {"roi", [](HotPixelDlg& t) { t.roi(1, 1); }, 10, "ROI not set to maximum!"},
        {"roi start", [](HotPixelDlg& t) { t.roi(2, 1, 2); }, 10, "ROI not set to maximum!"},
        {"exposure", [](HotPixelDlg& t) { t.cam.qwImageExposureNs = 999999999; }, 10,
         "Last exposure was too short or no exposure occurred!"},
        {"mean", [](HotPixelDlg& t) { std::fill(t.pixels.begin(), t.pixels.end(), 700); t.pixels[0] = 700 + 1024; }, 10,
         "Average value > 700! Can't create!"},
        {"n low", [](HotPixelDlg&) {}, 9, "Enter an integer between 10 and 5000."},
        {"n high", [](HotPixelDlg&) {}, 5001, "Enter an integer between 10 and 5000."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a state the search accepts, so the one change made by setup or n
        // is what gets refused.
        reset();
        c.setup(*this);
        auto dlg = open(c.n);
        script().expectMessageBox(c.message, nyx::os::IDOK);
        press(*dlg, 1023);
        EXPECT_EQ(script().remaining(), 0);
        EXPECT_EQ(dlg->list()->itemCount(), 0);
        EXPECT_EQ(dlg->m_dMean, 0);
        dlg->close();
    }
}

TEST_F(HotPixelDlg, SavesTheTickedPixelsWithTheirNeighbourFlags) {
    pixels[20 * kW + 10] = 300;
    pixels[20 * kW + 11] = 250;
    pixels[3 * kW + 30] = 200;
    auto dlg = open(10);
    press(*dlg, 1023);
    dlg->list()->setCheck(2, false);  // (30, 3) is not to be corrected
    for (int i = 3; i < 10; ++i) dlg->list()->setCheck(i, false);
    const std::string dir = nyx::test::makeTempDir("hot");

    script().expectFile({dir + "/x.txt"}, "Save Hotpixel");
    script().expectMessageBox("File Type not supported!", nyx::os::IDOK);
    press(*dlg, 1025);
    script().expectFile({dir + "/missing/X.hot"}, "Save Hotpixel");
    script().expectMessageBox("cannot write file", nyx::os::IDOK);
    press(*dlg, 1025);
    EXPECT_EQ(script().remaining(), 0);

    // The ending is accepted in capitals, and the registry then keeps folder and name apart, with
    // the case as typed.
    script().expectFile({dir + "/X.HOT"}, "Save Hotpixel");
    press(*dlg, 1025);
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(readString("PathHot"), dir);
    EXPECT_EQ(readString("FileHot"), "X.HOT");

    // The layout in bytes: 48 of title and three 16-bit numbers end at 54, 61 words of 0xFFFF fill
    // up to 176, then 16 per record. The reader prints x, y and the flag byte; the other fields
    // are summed, so a single 0 shows that all of them are zero.
    const std::string reader =
        "import struct,sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "t,v,n,f=struct.unpack_from('<48sHHH',d,0)\n"
        "pad=struct.unpack_from('<61H',d,54)\n"
        "recs=[struct.unpack_from('<HH6sBBHH',d,176+16*i) for i in range(n)]\n"
        "assert t==b'NYX-HOTPix'+b' '*38 and v==256 and f==35 and all(p==0xFFFF for p in pad)\n"
        "assert len(d)==176+16*n\n"
        "print(n,' '.join('%d,%d,%d,%d' % (r[0],r[1],r[3],sum(r[2])+r[4]+r[5]+r[6]) for r in recs))\n";
    const std::string script_path = dir + "/read.py";
    std::ofstream(script_path) << reader;
    FILE* p = popen(("/usr/bin/python3 " + script_path + " " + dir + "/X.HOT 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char out[256] = {};
    const std::size_t got = std::fread(out, 1, sizeof out - 1, p);
    pclose(p);
    // The leading 2 is the number of records. The two pixels touch sideways: flag 2 marks a
    // neighbour at x + 1, flag 8 one at x - 1.
    EXPECT_EQ(std::string(out, got), "2 10,20,2,0 11,20,8,0\n");

    // saved again over it with every pixel ticked, on a disk that takes no
    // more than half the list: told, and the list there stays as it was
    const std::string before = nyx::test::readFile(dir + "/X.HOT");
    for (int i = 0; i < 10; ++i) dlg->list()->setCheck(i, true);
    script().expectFile({dir + "/X.HOT"}, "Save Hotpixel");
    script().expectMessageBox("already exists", nyx::os::IDYES);
    script().expectMessageBox("cannot write file", nyx::os::IDOK);
    {
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        // Writing past the limit raises SIGXFSZ, which ends the process by default; with the
        // signal ignored, the write fails with an error that the dialog can report.
        void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        // The file has 176 + 2 * 16 = 208 bytes, so writing stops at 104. Only the soft limit is
        // lowered, which lets the old value be set again without privileges.
        small.rlim_cur = before.size() / 2;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        press(*dlg, 1025);
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, handler);
    }
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(nyx::test::readFile(dir + "/X.HOT"), before);
    dlg->close();
}

}  // namespace
