// Pictures of the main frame and its windows over the simulated cameras: the
// frame with the image windows and bars, the histogram and line profile, the
// settings overview, the measurement windows, the print preview, the
// multi-camera window and the channel overlay with its panel.
#include "screens_fixture.h"

#include "frame/servicewords.h"
#include "print/preview.h"
#include "qt/printing.h"
#include "windows/camwinanz.h"
#include "windows/camwinmulti.h"
#include "windows/histwindow.h"
#include "windows/propview.h"

#include <QMdiArea>

namespace {
// Both tests drive a running main frame by its commands, then check the window pointers the frame
// keeps before drawing those windows. The frame is shared by all steps of a test and windows stay
// open from one step to the next, so the order of the commands matters. Counting distinct colours
// tells a real picture from a blank window. This command number opens the histogram, and the first
// test sends it repeatedly.
constexpr int kOpenHistogram = 41067;
}  // namespace

TEST_F(Screens, MainFrameImageWindowsAndToolWindows) {
    // Everything below reaches through frame, so a failed start has to end the test here.
    ASSERT_NO_FATAL_FAILURE(start(nullptr, 1));
    CKamSlot* slot = frame->camSlots[0];
    const int w = slot->GetWidth(), h = slot->GetHeight();
    ASSERT_GT(w, 0);

    // the image windows: a useful size and the camera's picture in them
    run(ID_VIEW_BW_WINDOW);
    run(ID_VIEW_COLOR_WINDOW);
    ASSERT_TRUE(frame->bwWindowOpen[0][0] && frame->colorWindowOpen[0][0]);
    expectUsefulSize(frame->bwWindows[0][0], w, h, "bw window");
    expectUsefulSize(frame->colorWindows[0][0], w, h, "colour window");
    const QImage bw = shoot(frame->bwWindows[0][0], "image-window-bw");
    // Five colours or more are required, which an evenly filled window cannot reach.
    EXPECT_GT(screens::colours(bw, bw.rect()), 4) << "the b/w window shows no picture";
    run(ID_VIEW_MATH_BAR);
    shoot(frame.get(), "main-frame");

    // histogram and line profile
    run(kOpenHistogram);
    ASSERT_NE(frame->histWindows[0][0], nullptr);
    const QImage hist = shoot(frame->histWindows[0][0], "histogram");
    EXPECT_GT(screens::colours(hist, hist.rect()), 2);
    run(kOpenHistogram);
    // The two points are passed straight in, so no mouse drag is needed to get a line profile.
    frame->ShowHistogramWindow(0, 0, 0, {10, 10}, {300, 200});
    pump();
    ASSERT_NE(frame->histWindows[0][0], nullptr);
    shoot(frame->histWindows[0][0], "line-profile");
    run(kOpenHistogram);
    run(kOpenHistogram);

    // the settings overview
    run(ID_CAMERA_VIEW_SETTINGS);
    ASSERT_NE(frame->settingsView, nullptr);
    shoot(frame->settingsView, "camera-settings-overview");

    // the measurement windows of the service words
    frame->RunServiceWord(servicewords::kLiveMeasurement);
    pump();
    shoot(static_cast<QWidget*>(frame->measureWindow), "measure-live");
    frame->RunServiceWord(servicewords::kHistogramMeasurement);
    pump();
    shoot(static_cast<QWidget*>(frame->measureWindow), "measure-histogram");
    frame->RunServiceWord(servicewords::kAreaMeasurement);
    pump();
    shoot(static_cast<QWidget*>(frame->measure2Window), "measure-area");
    // The list copies both pointers before the first close, so a close that resets the frame's own
    // pointer does not disturb the loop.
    for (void* m : {frame->measureWindow, frame->measure2Window})
        if (m) static_cast<QWidget*>(m)->close();
    pump();

    // the print preview of the b/w window
    const std::string pdf = nyx::test::makeTempDir("preview") + "/preview.pdf";
    nyx::qt::PdfPrinterProvider printer(QString::fromStdString(pdf), 600);
    nyx::qt::setPrinterProvider(&printer);
    // The preview command names no window, so the b/w window is made the active one first.
    frame->mdiArea()->setActiveSubWindow(child(frame->bwWindows[0][0]));
    pump();
    run(ID_FILE_PRINT_PREVIEW);
    // The preview is looked for among the visible top-level widgets; if several match, the last
    // one is taken.
    CMFrame* preview = nullptr;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (auto* p = dynamic_cast<CMFrame*>(t); p && p->isVisible()) preview = p;
    ASSERT_NE(preview, nullptr);
    const QImage page = shoot(preview, "print-preview");
    // Only the area of the page view is counted, so the colours of the frame around it cannot
    // satisfy the check.
    EXPECT_GT(screens::colours(page, preview->View()->geometry()), 4);
    preview->Router().execute(ID_PREVIEW_CLOSE);
    pump();
    // Withdrawn here because printer is a local object and its address must not outlast the test.
    nyx::qt::setPrinterProvider(nullptr);
    run(ID_WINDOW_CLOSE_ALL);
}

TEST_F(Screens, MultiWindowAndChannelOverlay) {
    ASSERT_NO_FATAL_FAILURE(start(kTwoCcd, 2));
    const int w = frame->camSlots[0]->GetWidth(), h = frame->camSlots[0]->GetHeight();

    run(ID_VIEW_MULTI_WINDOW);
    ASSERT_NE(frame->multiWindow, nullptr);
    expectUsefulSize(frame->multiWindow, w, h, "multi window");
    shoot(frame.get(), "multi-window");
    nyx::qt::Balloon::closeAll();
    run(ID_VIEW_MULTI_WINDOW);

    // A posted message only waits in the queue; the pump after it has to deliver it before the
    // overlay pointers can be checked.
    nyx::os::postMessage(frame->FrameWindow(), nyx::os::WM_COMMAND, ID_OVERLAY, 0);
    pump();
    ASSERT_NE(frame->overlayWindow, nullptr);
    ASSERT_NE(frame->overlayDialog, nullptr);
    expectUsefulSize(frame->overlayWindow, w, h, "overlay window");
    shoot(static_cast<QWidget*>(frame->overlayDialog), "overlay-panel");
    const QImage overlay = shoot(frame->overlayWindow, "overlay-window");
    EXPECT_GT(screens::colours(overlay, overlay.rect()), 4) << "the overlay window shows no picture";
    shoot(frame.get(), "overlay-frame");
    // The close goes to the widget holding the overlay window, not to the window itself.
    frame->overlayWindow->parentWidget()->close();
    pump();
}
