// The conversion-dialog library's window in a widget host, offscreen: it
// opens with the camera's title, a slider moved by the user tells the main
// window and reaches the converter at its next conversion, and a window the
// user closed reads as closed.
#include "convfixture.h"
#include "gui_fixture.h"
#include "qt/message.h"

#include <QApplication>
#include <QSlider>

#include <cstdlib>

using nyx::qt::testing::GuiTest;

namespace {

constexpr std::uint32_t kConvertBW = 0x8096;

QWidget* shown(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title) return w;
    return nullptr;
}

class ConvertWindow : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        InitLib(TEXTMODULE_ROW_VELMORA);
        nyx::os::nyxDataDir();
        g_LogFile.Recreate();
        frame = std::make_unique<QWidget>();
    }
    void TearDown() override {
        frame.reset();
        GuiTest::TearDown();
    }
    std::unique_ptr<convtest::ConvCam> open(int color) {
        auto cam = std::make_unique<convtest::ConvCam>();
        cam->bDemo = 1;
        cam->iFormatBits = 12;
        cam->iColor = color;
        EXPECT_EQ(cam->LoadConvertLibraries(), 0);
        cam->CreateConverters();
        cam->SetImage(16, 16);
        cam->MakeBitmaps();
        for (int i = 0; i < 256; ++i) cam->stActImage.pixels[i] = static_cast<std::uint16_t>(i * 16);
        cam->hWndMain = nyx::qt::handleOf(frame.get());
        return cam;
    }
    std::unique_ptr<QWidget> frame;
};

TEST_F(ConvertWindow, GammaMovedByTheUserReachesTheConverterAndTheMainWindow) {
    int told = 0;
    nyx::qt::onMessage(frame.get(), kConvertBW, [&told](const nyx::os::WndMessage&) -> LRESULT {
        ++told;
        return 0;
    });
    auto cam = open(1);
    cam->SetConvertDialogPosBW(40, 50);
    EXPECT_EQ(cam->OpenConvertDialogBW(), 0);
    pump();
    QWidget* w = shown("Camera Convert Control BW");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->pos(), QPoint(40, 50));
    EXPECT_EQ(w->findChild<QSlider*>("Temperature"), nullptr);  // B/W: no colour values
    if (const char* dir = std::getenv("NYX_SCREENSHOT_DIR"); dir && *dir)
        grab(w).save(QString::fromStdString(std::string(dir) + "/convert_bw.png"));

    auto* gamma = w->findChild<QSlider*>("Gamma");
    ASSERT_NE(gamma, nullptr);
    gamma->setValue(gamma->value() == 150 ? 160 : 150);
    const int chosen = gamma->value();
    pump();
    EXPECT_EQ(told, 1);
    cam->Convert(nullptr, 0);
    ConvertParams params{};
    params.wSize = sizeof params;
    ASSERT_NE(cam->stConvFn.ConvertGet, nullptr);
    cam->stConvFn.ConvertGet(cam->hConvBW[0], &params);
    EXPECT_EQ(params.stDisplay.iGamma, chosen);

    // the colour dialog has the colour values too
    EXPECT_EQ(cam->OpenConvertDialogColor(), 0);
    pump();
    QWidget* c = shown("Camera Convert Control Color");
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->findChild<QSlider*>("Vibrance"), nullptr);
    if (const char* dir = std::getenv("NYX_SCREENSHOT_DIR"); dir && *dir)
        grab(c).save(QString::fromStdString(std::string(dir) + "/convert_color.png"));

    // closed by the user: the next status query finds it closed
    w->close();
    pump();
    int status = -5, second = 0;
    EXPECT_EQ(cam->GetConvertDialogBW(&status, &second), 0);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(cam->IsConvertDialogOpenBW(0));
    EXPECT_EQ(cam->GetConvertDialogBW(&status, &second), -1);
    cam->CloseConvertDialogColor();
    pump();
    EXPECT_EQ(shown("Camera Convert Control Color"), nullptr);
}

// A 14-bit camera that keeps its pixels in the upper bits: the dialog's
// histogram is that of the image it is given, one bin per 64 data values, so
// an image of one pixel per bin shows bars of one height across the chart.
TEST_F(ConvertWindow, HistogramOfAnUpperAlignedImageSpreadsOverItsBins) {
    auto cam = std::make_unique<convtest::ConvCam>();
    cam->bDemo = 1;
    cam->iFormatBits = 14;
    cam->iFormatAlignUpper = 1;
    EXPECT_EQ(cam->LoadConvertLibraries(), 0);
    cam->CreateConverters();
    cam->SetImage(16, 16);
    cam->MakeBitmaps();
    ASSERT_EQ(cam->iAlignUpper, 1);
    for (int i = 0; i < 256; ++i) cam->stActImage.pixels[i] = static_cast<std::uint16_t>((i * 64 + 17) << 2);
    cam->hWndMain = nyx::qt::handleOf(frame.get());
    ASSERT_EQ(cam->OpenConvertDialogBW(), 0);
    cam->Convert(nullptr, 0);
    pump();
    QWidget* w = shown("Camera Convert Control BW");
    ASSERT_NE(w, nullptr);
    QWidget* chart = nullptr;
    for (QWidget* c : w->findChildren<QWidget*>())
        if (c->minimumSize() == QSize(256, 80) && c->findChildren<QWidget*>().isEmpty()) chart = c;
    ASSERT_NE(chart, nullptr);
    const QImage img = grab(chart);
    // the height of the bar drawn for bin i
    const auto bar = [&](int i) {
        const int x = 1 + i * (chart->width() - 2) / 256;
        int h = 0;
        for (int y = 0; y < img.height(); ++y)
            if (QColor(img.pixel(x, y)) == QColor(0, 86, 149)) ++h;
        return h;
    };
    const int full = bar(0);
    EXPECT_GT(full, chart->height() / 2);
    for (int i : {1, 64, 100, 191, 254, 255}) EXPECT_EQ(bar(i), full) << "bin " << i;
    // a chart wider than its bins are many (the colour dialog's, or a widened
    // window's): the bars fill its width, no column between two bins stays blank
    w->resize(w->width() + 61, w->height());
    pump();
    ASSERT_GT(chart->width() - 2, 256);
    const QImage wide = grab(chart);
    int blank = 0;
    for (int x = 1; x < chart->width() - 1; ++x) blank += QColor(wide.pixel(x, wide.height() - 3)) != QColor(0, 86, 149);
    EXPECT_EQ(blank, 0);
    if (const char* dir = std::getenv("NYX_SCREENSHOT_DIR"); dir && *dir)
        grab(w).save(QString::fromStdString(std::string(dir) + "/convert_bw_histogram.png"));
    cam->CloseConvertDialogBW();
    pump();
}

}  // namespace
