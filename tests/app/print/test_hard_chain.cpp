// The image hard copy printed to a 600 dpi A4 PDF from cameras opened through
// the real layers: a VQ4 camera (slot -> CKamVQ4 -> VQ4_Cam -> vq4_cl_me4 ->
// stand-ins -> the simulated CCD), a Lorvanta camera and a Brevisto camera
// through their driver stand-ins. The pages are read back with pdftotext,
// pdfimages and pdftoppm; the image's placement is checked against the grid
// and the frame's HardCopyRect record.
#include "print/hard.h"

#include "drivers/board/kamslot.h"
#include "drivers/board/qorumdialog.h"
#include "formats/textmodule.h"
#include "os/bitmap.h"
#include "os/folders.h"
#include "os/hwnd.h"
#include "os/prompt.h"
#include "print_fixture.h"
#include "qt/message.h"
#include "services/logfile.h"
#include "sim/brevisto_board.h"
#include "slot_chain.h"

#include <QDateTime>
#include <QImage>
#include <QPageSize>

#include <cstring>
#include <memory>
#include <vector>

using printtest::PrintTest;
namespace os = nyx::os;

namespace {

// A PDF printer with a page size of its own (millimetres).
class SizedPdf : public nyx::qt::PrinterProvider {
public:
    SizedPdf(std::string path, QSizeF mm) : path_(std::move(path)), mm_(mm) {}
    bool available() const override { return true; }
    void configure(QPrinter& p) const override {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(QString::fromStdString(path_));
        p.setResolution(600);
        p.setPageSize(QPageSize(mm_, QPageSize::Millimeter));
        p.setFullPage(false);
    }

private:
    std::string path_;
    QSizeF mm_;
};

// Bounding box (in device units of the printable area) of the non-white
// pixels of page 1 inside a rectangle, from a pdftoppm rendering at 100 dpi.
QRect inkBox(const std::string& pdf, const std::string& stem, const nyx::qt::PrinterCaps& caps, const QRect& within) {
    const QImage page = printtest::pdfPage(pdf, stem, 100);
    if (page.isNull()) return {};
    const double s = 100.0 / 600.0;
    const QRect box = printtest::inkPixels(
        page, QRect(QPoint(static_cast<int>((within.left() + caps.physicalOffsetX) * s) + 1,
                           static_cast<int>((within.top() + caps.physicalOffsetY) * s) + 1),
                    QPoint(static_cast<int>((within.right() + caps.physicalOffsetX) * s) - 2,
                           static_cast<int>((within.bottom() + caps.physicalOffsetY) * s) - 2)));
    if (box.isNull()) return {};
    return QRect(static_cast<int>(box.left() / s) - caps.physicalOffsetX, static_cast<int>(box.top() / s) - caps.physicalOffsetY,
                 static_cast<int>(box.width() / s), static_cast<int>(box.height() / s));
}

}  // namespace

// ---- VQ4 camera --------------------------------------------------------------------------

class HardVq4 : public PrintTest {
protected:
    void SetUp() override {
        PrintTest::SetUp();
        InitLib(TEXTMODULE_ROW_VELMORA);
        os::nyxDataDir();
        g_LogFile.Recreate();
        g_szLibFolder[0] = '\0';
        ASSERT_NO_FATAL_FAILURE(nyx::test::slotchain::PrepareChain(SDK_LIBRARY));
        slot = std::make_unique<CKamSlot>();
        ASSERT_EQ(slot->OpenVQ4(0, 0, 0), 0);
        int model = 0, variant = 0;
        slot->GetCameraName(nullptr, 0, &model, &variant, &serial);
        ASSERT_EQ(slot->Init(0), 0);
        ASSERT_EQ(nyx::test::slotchain::PollOneImage(*slot), 2);
    }
    void TearDown() override {
        slot.reset();
        nyx::test::slotchain::DeleteCameraKey(serial, NYXREG);
        PrintTest::TearDown();
    }
    struct Settings {
        int mode = 0, trigger = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0, bh = 0, bv = 0, a = 0, b = 0, c = 0;
        char text[400] = {};
    };
    Settings settings() {
        Settings s;
        EXPECT_EQ(slot->getsettings(&s.mode, &s.trigger, &s.x1, &s.x2, &s.y1, &s.y2, &s.bh, &s.bv, s.text, &s.a, &s.b,
                                    &s.c),
                  0);
        return s;
    }
    // New settings written through the driver, then a new image.
    void write(const Settings& s) {
        ASSERT_EQ(slot->setcoc(s.mode, s.trigger, s.x1, s.x2, s.y1, s.y2, s.bh, s.bv, s.text, s.a, s.b, s.c), 0);
        ASSERT_EQ(nyx::test::slotchain::PollOneImage(*slot), 2);
    }
    int print(int camera = 0) {
        CHard page(slot->GetBitmapBW(0, 1), camera, false, slot.get(), record);
        const int r = page.Print(false);
        gridRows = page.Rows();
        gridColumns = page.Columns();
        cellW = page.CellWidth();
        cellH = page.CellHeight();
        return r;
    }
    // GridX, GridY of the last page printed
    QPoint grid(int column, int row) const {
        return QPoint(std::min(column, gridColumns) * cellW, std::min(row, gridRows) * cellH);
    }
    int gridRows = 0, gridColumns = 0, cellW = 1, cellH = 1;
    std::unique_ptr<CKamSlot> slot;
    int serial = 0;
    std::int32_t record[6] = {};
};

TEST_F(HardVq4, ParametersAgreeWithTheCamera) {
    toPdf("vq4");
    const QDateTime before = QDateTime::currentDateTime();
    ASSERT_EQ(print(), 1);
    const QDateTime after = QDateTime::currentDateTime();
    const std::string t = text();
    EXPECT_TRUE(has(t, "Velmora - Print Of Image\n")) << t;
    // the date and time lie between two clock readings
    const auto at = t.find("Print Date: ");
    ASSERT_NE(at, std::string::npos) << t;
    const QDateTime printed =
        QDateTime::fromString(QString::fromStdString(t.substr(at + 12, 25)), QStringLiteral("dd.MM.yyyy 'Time:' hh:mm:ss"));
    ASSERT_TRUE(printed.isValid()) << t.substr(at, 40);
    EXPECT_GE(printed.toSecsSinceEpoch(), before.toSecsSinceEpoch());
    EXPECT_LE(printed.toSecsSinceEpoch(), after.toSecsSinceEpoch());

    const Settings s = settings();
    char line[120];
    // the camera's own name, as the camera dialog and the .rec file give it
    char name[200] = {};
    int model = 0, variant = 0, number = 0;
    ASSERT_EQ(slot->GetCameraName(name, sizeof name, &model, &variant, &number), 0);
    ASSERT_STRNE(name, "");
    EXPECT_TRUE(has(t, "Camera Type : " + collapse(name) + "\n")) << t;
    std::snprintf(line, sizeof line, "Picture size horz./vert.: %d/%d\n", slot->GetWidth(), slot->GetHeight());
    EXPECT_TRUE(has(t, line)) << t;
    std::snprintf(line, sizeof line, "ROI horz./vert. : %d-%d/%d-%d\n", s.x1, s.x2, s.y1, s.y2);
    EXPECT_TRUE(has(t, line)) << t;
    std::snprintf(line, sizeof line, "Binning horz./vert. : x%d/x%d\n", s.bh, s.bv);
    EXPECT_TRUE(has(t, line)) << t;
    std::snprintf(line, sizeof line, "Pixelrate : %d MHz\n", s.b / 1000000);
    EXPECT_TRUE(has(t, line)) << t;
    std::snprintf(line, sizeof line, "Conversion factor : %3.2f e/count\n", s.a / 100.0);
    EXPECT_TRUE(has(t, line)) << t;
    double delay = 0, exposure = 0;
    ASSERT_EQ(std::sscanf(s.text, "%lf , %lf", &delay, &exposure), 2) << s.text;
    std::snprintf(line, sizeof line, "Exposure / Delay : %3.6f ms / %3.6f ms\n", exposure, delay);
    EXPECT_TRUE(has(t, line)) << t;
    EXPECT_TRUE(has(t, "ADC-Operation : ")) << t;
    EXPECT_TRUE(has(t, "Offset Regulation : ")) << t;
    EXPECT_TRUE(has(t, "IR-Sensitivity : ")) << t;

    // the image at the camera's size and the logo
    const std::string im = images();
    std::snprintf(line, sizeof line, " image %d %d ", slot->GetWidth(), slot->GetHeight());
    EXPECT_TRUE(has(collapse(im), line)) << im;
    EXPECT_TRUE(has(collapse(im), " 240 112 rgb ")) << im;
    // kept for a look: the page as a printer would show it
    EXPECT_TRUE(nyx::test::runCommand("pdftoppm -r 60 -png '" + path_ + "' '" + ::testing::TempDir() + "hardcopy_vq4'").empty());

    // the pixel rate written through the driver, and a second camera in the system
    Settings fast = s;
    fast.b = 40000000;
    ASSERT_NO_FATAL_FAILURE(write(fast));
    slot->SetNumCameras(2, 0);
    toPdf("vq4-40");
    ASSERT_EQ(print(1), 1);
    const std::string t2 = text();
    EXPECT_TRUE(has(t2, "Pixelrate : 40 MHz\n")) << t2;
    EXPECT_TRUE(has(t2, "Velmora - Print Of Camera 2\n")) << t2;
}

// The image of the page is stored without loss: pdfimages finds no JPEG, and
// the pixels it extracts are the display bitmap's, one for one.
TEST_F(HardVq4, TheImageIsStoredLosslessly) {
    toPdf("lossless");
    ASSERT_EQ(print(), 1);
    const nyx::Bitmap* shown = slot->GetBitmapBW(0, 0);
    ASSERT_NE(shown, nullptr);
    char size[64];
    std::snprintf(size, sizeof size, " image %d %d ", shown->width(), shown->height());
    const std::string list = collapse(images());
    const std::size_t at = list.find(size);
    ASSERT_NE(at, std::string::npos) << list;
    const std::string line = list.substr(at, list.find('\n', at) - at);
    EXPECT_EQ(line.find("jpeg"), std::string::npos) << line;
    EXPECT_EQ(line.find("jpx"), std::string::npos) << line;

    run("pdfimages -png -f 1 -l 1 '" + path_ + "' '" + dir_ + "/img'");
    QImage extracted;
    for (int i = 0; i < 4 && extracted.size() != QSize(shown->width(), shown->height()); ++i) {
        char file[32];
        std::snprintf(file, sizeof file, "/img-%03d.png", i);
        extracted.load(QString::fromStdString(dir_ + file));
    }
    ASSERT_EQ(extracted.size(), QSize(shown->width(), shown->height()));
    const auto& palette = shown->palette();
    long differing = 0, levels = 0;
    std::vector<bool> seen(256);
    for (int y = 0; y < shown->height(); ++y)
        for (int x = 0; x < shown->width(); ++x) {
            const std::uint8_t index = *shown->pixel(x, y);
            const int want = index < palette.size() ? palette[index].rgbRed : index;
            if (qGray(extracted.pixel(x, y)) != want) ++differing;
            if (!seen[index]) ++levels, seen[index] = true;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(levels, 8);  // a picture, not a flat area
}

TEST_F(HardVq4, ImagePlacementKeepsTheAspectAndTheStoredRectangle) {
    const Settings full = settings();
    const int sensorW = full.x2 - full.x1 + 1, sensorH = full.y2 - full.y1 + 1;
    struct Case {
        const char* name;
        int x2, y2;  // the region of interest
        bool wide;
    } cases[] = {{"wide", sensorW, 32, true}, {"tall", 64, sensorH, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings roi = full;
        roi.x1 = 1;
        roi.x2 = c.x2;
        roi.y1 = 1;
        roi.y2 = c.y2;
        ASSERT_NO_FATAL_FAILURE(write(roi));
        std::memset(record, 0, sizeof record);
        const std::string pdf = toPdf(c.name);
        ASSERT_EQ(print(), 1);
        const nyx::qt::PrinterCaps pc = caps();
        // the record took the default rectangle and the page size
        EXPECT_EQ(record[4], pc.horzRes);
        EXPECT_EQ(record[5], pc.vertRes);
        const int next = 17 + 3;
        EXPECT_EQ(record[0], grid(7, 0).x());
        EXPECT_EQ(record[1], grid(0, next).y());
        const double a = static_cast<double>(slot->GetWidth()) / slot->GetHeight();
        const double cc = static_cast<double>(cellH) / cellW;
        int w = gridColumns - 11, h = static_cast<int>(w / (a * cc));
        if (c.wide) {
            EXPECT_LE(h, gridRows - next - 3);
        } else {
            ASSERT_GT(h, gridRows - next - 3);
            h = gridRows - next - 3;
            w = static_cast<int>(h * cc * a);
        }
        EXPECT_EQ(record[2], grid(w + 7, 0).x());
        EXPECT_EQ(record[3], grid(0, next + h).y());
        // what the page shows: the image's ink inside the frame, below the text
        const QRect want(QPoint(record[0], record[1]), QPoint(record[2] - 1, record[3] - 1));
        const QRect ink = inkBox(pdf, dir_ + "/" + c.name, pc,
                                 QRect(QPoint(grid(7, 0).x(), grid(0, next).y()),
                                       QPoint(grid(gridColumns - 4, 0).x(), grid(0, gridRows - 3).y())));
        EXPECT_NEAR(ink.left(), want.left(), 20);
        EXPECT_NEAR(ink.top(), want.top(), 20);
        EXPECT_NEAR(ink.right(), want.right(), 20);
        EXPECT_NEAR(ink.bottom(), want.bottom(), 20);
    }
}

TEST_F(HardVq4, StoredRectangleIsReusedUnlessBothPageSizesDiffer) {
    auto printOn = [&](const char* name, QSizeF mm) {
        SizedPdf pdf(dir_ + "/" + name + ".pdf", mm);
        nyx::qt::setPrinterProvider(&pdf);
        path_ = dir_ + "/" + name + ".pdf";
        EXPECT_EQ(print(), 1);
        nyx::qt::setPrinterProvider(nullptr);
    };
    printOn("a4", QSizeF(210, 297));
    const std::int32_t first[6] = {record[0], record[1], record[2], record[3], record[4], record[5]};
    ASSERT_LT(first[0], first[2]);
    // placed by the user (the preview's tracker): moved inside the page
    CHard mover(slot->GetBitmapBW(0, 1), 0, false, slot.get(), record);
    mover.AdjustRect(QPoint(100, 200), QPoint(0, 0), 8);
    mover.AdjustRect(QPoint(0, 0), QPoint(-300, 0), 5);
    const std::int32_t placed[4] = {first[0] + 100, first[1] + 200, first[2] + 100 - 300, first[3] + 200};
    EXPECT_EQ(std::memcmp(record, placed, sizeof placed), 0);
    EXPECT_EQ(record[4], first[4]);  // the page size stays

    printOn("a4-taller", QSizeF(210, 320));  // same width, other height: reused
    EXPECT_EQ(std::memcmp(record, placed, sizeof placed), 0);
    EXPECT_EQ(record[4], first[4]);
    EXPECT_EQ(record[5], first[5]);
    const std::string im = images();
    EXPECT_TRUE(has(im, "image")) << im;

    printOn("a5", QSizeF(148, 210));  // both different: the default layout again
    EXPECT_NE(record[4], first[4]);
    EXPECT_NE(record[5], first[5]);
    EXPECT_EQ(record[0], grid(7, 0).x());  // the default rectangle of the smaller page
    EXPECT_EQ(record[1], grid(0, 20).y());
    EXPECT_LT(record[2], first[2]);

    // a record that is no rectangle inside the page gives the default layout
    const struct {
        std::int32_t r[4];
    } bad[] = {{{500, 500, 400, 900}}, {{500, 900, 900, 800}}, {{-50, 600, 900, 1400}}, {{100, 600, 90000, 1400}}};
    for (const auto& b : bad) {
        printOn("a4", QSizeF(210, 297));
        const std::int32_t good[6] = {record[0], record[1], record[2], record[3], record[4], record[5]};
        std::memcpy(record, b.r, sizeof b.r);
        printOn("a4", QSizeF(210, 297));
        EXPECT_EQ(std::memcmp(record, good, sizeof good), 0);
    }
}

// ---- board cameras -------------------------------------------------------------------------

class HardBoard : public PrintTest {
protected:
    void SetUp() override {
        PrintTest::SetUp();
        InitLib(TEXTMODULE_ROW_VELMORA);
        os::nyxDataDir();
        g_LogFile.Recreate();
        g_szLibFolder[0] = '\0';
        main_ = std::make_unique<QWidget>();
        os::setMainWindow(nyx::qt::handleOf(main_.get()));
        nyx::qt::onMessage(main_.get(), CQorumDialog::WM_CAMERA_DIALOG, [](const os::WndMessage&) { return LRESULT{0}; });
    }
    void TearDown() override {
        slot.reset();
        os::setMainWindow(nullptr);
        main_.reset();
        pump();
        PrintTest::TearDown();
    }
    // Prints the slot's black-and-white image; the page's text.
    std::string printed(const char* name) {
        toPdf(name);
        std::int32_t record[6] = {};
        const nyx::Bitmap* bitmap = slot->GetBitmapBW(0, 1);
        EXPECT_TRUE(bitmap);
        CHard page(bitmap, 0, false, slot.get(), record);
        EXPECT_EQ(page.Print(false), 1);
        return text();
    }
    std::unique_ptr<QWidget> main_;
    std::unique_ptr<CKamSlot> slot;
};

TEST_F(HardBoard, LorvantaLongExposureWithTheTriggerOnTwoRows) {
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
        "[Lorvanta.0]\nModel=2\nSensor=33\nWidth=640\nHeight=480\nTimeScale=100\n"));
    slot = std::make_unique<CKamSlot>();
    ASSERT_EQ(slot->OpenLorva(0, 0, 0), 0);
    ASSERT_EQ(slot->Init(0), 0);
    ASSERT_EQ(slot->setcoc(0x100, 257, 2, 11, 1, 8, 1, 2, "5,20,-1,-1", 0, 0, 0), 0);
    const std::string t = printed("lorvanta");
    EXPECT_TRUE(has(t, "Camera Mode : Long Exposure (seq., busy out)\n")) << t;
    EXPECT_TRUE(has(t, "Gain setting : high\n")) << t;
    EXPECT_TRUE(has(t, "ROI horz./vert. : 32-351/0-255\n")) << t;
    EXPECT_TRUE(has(t, "Binning horz./vert. : x1/x2\n")) << t;
    EXPECT_TRUE(has(t, "Trigger mode : seq. + frame start\n with ext. rising edge\n")) << t;
    EXPECT_TRUE(has(t, "with ext. rising edge\nDelay : 5 ms\nExposure : 20 ms\n")) << t;
    // rows 12 to 15 of the grid hold the trigger, delay and exposure
    const auto ws = words();
    const printtest::Word* trigger = find(ws, "Trigger");
    const printtest::Word* delay = find(ws, "Delay");
    const printtest::Word* exposure = find(ws, "Exposure");
    ASSERT_TRUE(trigger && delay && exposure);
    const double rowPt = (delay->yMin - trigger->yMin) / 2;  // one grid row in points
    EXPECT_NEAR(exposure->yMin - delay->yMin, rowPt, 0.5);
}

TEST_F(HardBoard, BrevistoVideoExposureInSeconds) {
    ASSERT_TRUE(nyx::sim::BrevistoBoards::instance().loadText("[Brevisto.0]\nCameraType=17\nTimeScale=100\n"));
    slot = std::make_unique<CKamSlot>();
    ASSERT_EQ(slot->OpenQorum(0, 1, 0), 0);
    ASSERT_EQ(slot->Init(0), 0);  // the tool window's values: Video, internal trigger
    const std::string t = printed("brevisto");
    EXPECT_TRUE(has(t, "Camera Mode : Video\n")) << t;
    EXPECT_TRUE(has(t, "Trigger mode : intern triggered\n")) << t;
    EXPECT_TRUE(has(t, "Analog Gain : normal\n")) << t;
    EXPECT_TRUE(has(t, "Exposure in S : ")) << t;
}

