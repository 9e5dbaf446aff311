// The image browser: pages of 40 thumbnails of one camera's recorder images,
// drawn off screen into one 655 x 777 page and handed to the browser window,
// with its control panel for the step and the page.
#include "frame/browsergeometry.h"
#include "frame/frametrace.h"
#include "controls/monitorrect.h"
#include "frame/mainframe.h"
#include "frame/thumbnail.h"

#include "camera/memdistribution.h"
#include "commands/recorderwalk.h"
#include "drivers/board/kamslot.h"
#include "os/bitmap.h"
#include "qt/mdi.h"
#include "qt/message.h"
#include "windows/browsercontrol.h"
#include "windows/camwinrec.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

// The page as drawn, and the bitmap the window borrows (the frame owns both).
struct BrowserPage {
    QImage image;
    nyx::Bitmap bitmap;
    browser::Size thumb;      // the thumbnails' size on the page
    nyx::Bitmap printBitmap;  // the page as it is printed (BrowserPrintBitmap)
    QPointer<CCamWinRec> window;
    QPointer<CBrowserControl> control;
    // The frame goes: the window (and its panel) first, without reporting back.
    ~BrowserPage() {
        if (!window) return;
        window->bNoCloseNotify = true;
        if (QMdiSubWindow* sub = window->subWindow())
            delete sub;
        else
            delete window.data();
    }
};

namespace {

constexpr int kBrowserIcon = 698;
constexpr QRgb kBackgroundRgb = qRgb(32, 85, 144);

// The display bitmaps of the kind the thumbnails show.
struct Sources {
    nyx::Bitmap* whole = nullptr;
    nyx::Bitmap* a = nullptr;
    nyx::Bitmap* b = nullptr;
    bool doubleImage = false;
    bool bw = true;
};

Sources TakeSources(CKamSlot& slot, bool browserBW) {
    Sources s;
    std::uint8_t dbl = 0;
    slot.GetDoubleImage(&dbl);
    s.doubleImage = dbl != 0;
    s.bw = slot.IsColor(0) == 0 || browserBW;
    auto get = [&](int kind) { return s.bw ? slot.GetBitmapBW(kind, 1) : slot.GetBitmapColor(kind, 1); };
    if (s.doubleImage) {
        s.a = get(1);
        s.b = get(2);
    } else {
        s.whole = get(0);
    }
    return s;
}

// One thumbnail into its cell: the whole image, or A above B.
void DrawThumb(QImage& page, const Sources& s, browser::Point at, browser::Size size, int imageHeight) {
    if (s.doubleImage) {
        const int half = size.height / 2;
        if (s.a) browser::StretchHalftone(*s.a, 0, s.a->height() > imageHeight / 2 ? imageHeight / 2 : s.a->height(),
                                          page, QRect(at.x, at.y, size.width, half));
        if (s.b) {
            // the B bitmap holds the lower half: its own upper rows, or the whole picture's lower half
            const int top = s.b->height() >= imageHeight ? imageHeight / 2 : 0;
            browser::StretchHalftone(*s.b, top, imageHeight / 2, page, QRect(at.x, at.y + half, size.width, half));
        }
    } else if (s.whole) {
        browser::StretchHalftone(*s.whole, 0, imageHeight, page, QRect(at.x, at.y, size.width, size.height));
    }
}

// The page as a bitmap the window can paint (rows bottom-up).
void CopyToBitmap(const QImage& image, nyx::Bitmap& bitmap) {
    if (bitmap.width() != image.width() || bitmap.height() != image.height() || bitmap.bitsPerPixel() != 32)
        if (!bitmap.create(image.width(), image.height(), 32)) return;
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(bitmap.scanLine(y), image.constScanLine(y), static_cast<std::size_t>(image.width()) * 4);
}

}  // namespace

const QImage* CMainFrame::browserPage() const {
    return browserPage_ && !browserPage_->image.isNull() ? &browserPage_->image : nullptr;
}

const nyx::Bitmap* CMainFrame::BrowserPrintBitmap() {
    if (!browserPage_ || browserPage_->image.isNull()) return static_cast<const nyx::Bitmap*>(browserBitmap);
    BrowserPage& bp = *browserPage_;
    // On paper the page's background is the paper's white and the image
    // numbers, white on the background, are black; the thumbnails stay as
    // they are (a pixel of exactly the background colour in them aside).
    QImage out = bp.image.convertToFormat(QImage::Format_RGB32);
    std::vector<unsigned char> inThumb(static_cast<std::size_t>(out.width()) * out.height(), 0);
    for (int k = 0; k < browser::kPerPage; ++k) {
        const browser::Point at = browser::CellOrigin(k);
        const QRect cell = QRect(at.x, at.y, bp.thumb.width, bp.thumb.height).intersected(out.rect());
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            std::memset(&inThumb[static_cast<std::size_t>(y) * out.width() + cell.left()], 1,
                        static_cast<std::size_t>(cell.width()));
    }
    const int bgRed = qRed(kBackgroundRgb);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            QRgb& p = line[x];
            if ((p & 0xFFFFFF) == (kBackgroundRgb & 0xFFFFFF)) {
                p = qRgb(255, 255, 255);
            } else if (!inThumb[static_cast<std::size_t>(y) * out.width() + x]) {
                // text drawn white on the background: its share of white becomes black
                const double t = std::clamp((qRed(p) - bgRed) / double(255 - bgRed), 0.0, 1.0);
                const int v = static_cast<int>(std::lround(255 * (1 - t)));
                p = qRgb(v, v, v);
            }
        }
    }
    CopyToBitmap(out, bp.printBitmap);
    return &bp.printBitmap;
}

void CMainFrame::RegisterOptionsAndBrowserCommands() {
    browserPage_ = std::make_shared<BrowserPage>();
    commands_.add(
        ID_VIEW_BROWSER, [this](int) { OnBrowser(); },
        [this](nyx::qt::CmdUI& ui) {
            if (!camerasInitialised) return;
            const int alloc = memDistribution ? memDistribution->iState : 0;
            ui.enable(!(referenceRunning || singleRunning || previewRunning || recording || replaying ||
                        sequenceOutputRunning || alloc == 0 || alloc == 2));
            if (numSlots == 1) ui.setCheck(browserRecWindow != nullptr && browserPage_->window != nullptr);
        });
    nyx::qt::onMessage(this, WM_BROWSER_PAGE, [this](const nyx::os::WndMessage& m) {
        return OnBrowserPage(m.wParam, m.lParam);
    });
    commands_.add(
        ID_FILE_OPTIONS, [this](int) { OnOptions(); },
        [this](nyx::qt::CmdUI& ui) { ui.enable(!singleRunning && !continuousRun); });
    commands_.add(
        ID_FILE_LOAD_LUT, [this](int) { OnLoadLookupTable(); },
        [this](nyx::qt::CmdUI& ui) {
            ui.enable(camerasInitialised && activeCamera >= 0 && activeCamera < kSlots && camSlots[activeCamera] &&
                      camSlots[activeCamera]->IsColor(0) == 0);
        });
}

void CMainFrame::OnBrowser() {
    FRAME_TRACE();
    pendingCommand = ID_VIEW_BROWSER;
    cameraChoiceButton = ID_VIEW_BROWSER;
    cameraChoiceAnchor = recorderBar;
    for (int i = 0; i < numSlots && i < kSlots; ++i) cameraChoiceChecked[i] = 0;
    if (browserRecWindow && browserPage_->window && browserRecWindow->iCamIndex >= 0 &&
        browserRecWindow->iCamIndex < kSlots)
        cameraChoiceChecked[browserRecWindow->iCamIndex] = 1;
    ChooseCamera();
}

LRESULT CMainFrame::OnBrowserPage(WPARAM wParam, LPARAM lParam) {
    FRAME_TRACE();
    if (!browserRecWindow || !browserPage_->window) return 0;
    int camera;
    if (static_cast<long long>(wParam) == -1 && lParam == -1) {
        if (auto* control = browserPage_->control.data()) {
            browserRecWindow->iSkip = static_cast<int>(control->m_uSkip);
            browserRecWindow->iPage = static_cast<int>(control->m_uPage);
            browserSkip = browserRecWindow->iSkip;
        }
        camera = browserRecWindow->iCamIndex;
    } else {
        camera = static_cast<int>(lParam);
    }
    if (camera < 0 || camera >= kSlots) return 0;
    UpdateImageBrowser(camera, 1);
    return 0;
}

void CMainFrame::UpdateImageBrowser(int c, int keep) {
    if (c < 0 || c >= kSlots || !camSlots[c]) return;
    BrowserPage& bp = *browserPage_;
    busyCursor = 1;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct CursorEnd {
        CMainFrame* f;
        ~CursorEnd() {
            QApplication::restoreOverrideCursor();
            f->busyCursor = 0;
        }
    } cursorEnd{this};

    CKamSlot& slot = *camSlots[c];
    int skip = browserSkip;
    const int count = !memDistribution ? 0
                      : camType[c] == KAM_VQ4 ? memDistribution->iCamRange[c]
                                           : static_cast<int>(memDistribution->iCamImages[c]);
    const int pagesAtStep1 = browser::PagesAtStep1(count);

    if (browserRecWindow && !bp.window) {  // the window went without telling
        browserRecWindow = nullptr;
        browserControl = nullptr;
    }
    if (browserRecWindow) {
        browserRecWindow->iCamIndex = c;
        if (keep == 0) {
            if (bp.control) delete bp.control.data();
            if (QMdiSubWindow* sub = bp.window ? bp.window->subWindow() : nullptr) {
                QPointer<QMdiSubWindow> alive(sub);
                sub->close();  // the window reports its close
                if (alive) delete alive.data();  // and goes now, not at the next event loop
            } else if (bp.window) {
                delete bp.window.data();
            }
            browserRecWindow = nullptr;
            browserControl = nullptr;
            return;
        }
    } else {
        auto* window = new CCamWinRec(this, c, 0, kBrowserIcon, numSlots, skip);
        // the panel lives and goes with its window
        auto* control = new CBrowserControl(static_cast<unsigned>(skip), static_cast<unsigned>(pagesAtStep1), window);
        control->createModeless();
        // a pop-up opens at its owner's client area, the frame's: in its
        // top-left corner below the bars, inside the frame
        const QPoint corner = mdiClient_ ? mdiClient_->mapToGlobal(QPoint(0, 0)) : mapToGlobal(QPoint(0, 0));
        control->move(corner);  // placed beside its window once that window is made
        bp.window = window;
        bp.control = control;
        browserRecWindow = window;
        browserControl = control;
        connect(window, &QObject::destroyed, this, [this, window] {
            if (browserRecWindow != window) return;  // an earlier browser window
            browserRecWindow = nullptr;
            browserControl = nullptr;
        });
        window->Create(QStringLiteral("Image Browser"), true, QRect(), mdiClient_);
        // the default size: the whole page where the MDI area has room for it
        if (QMdiSubWindow* sub = window->subWindow(); sub && mdiClient_) {
            const QSize frameExtra = sub->size() - window->size();
            const QSize want = QSize(browser::kPageWidth, browser::kPageHeight) + frameExtra + QSize(20, 20);
            sub->resize(want.boundedTo(mdiClient_->viewport()->size()));
        }
        KeepBrowserControlOffCaptions();  // the panel opened before its window: off its caption
        window->update();
        PumpMessages();
        if (!bp.window) return;  // closed while the messages ran
        window->iPage = browser::PageOfImage(shownRecImage[c], skip);
    }
    CCamWinRec* window = bp.window.data();
    // a page past the last one (the current image lies beyond the images
    // shown at this step) is the last page
    {
        const int step = window->iSkip > 0 ? window->iSkip : 1;
        const int pages = browser::PagesFor(browser::ThumbnailCount(count, step));
        window->iPage = std::clamp(window->iPage, 0, std::max(0, pages - 1));
    }
    if (bp.control) {
        bp.control->SetState(static_cast<unsigned>(window->iSkip), static_cast<unsigned>(window->iPage),
                             static_cast<unsigned>(pagesAtStep1));
    }
    skip = window->iSkip > 0 ? window->iSkip : 1;
    browserSkip = skip;
    const int p = window->iPage;

    char title[64];
    if (numSlots >= 2)
        std::snprintf(title, sizeof title, "Image Browser %d/Page %d", c + 1, p + 1);
    else
        std::snprintf(title, sizeof title, "Image Browser Page %d", p + 1);
    if (QMdiSubWindow* sub = window->subWindow()) sub->setWindowTitle(QString::fromLatin1(title));

    const int n = browser::ThumbnailCount(count, skip);
    window->iPageCount = browser::PagesFor(n);
    bp.image = QImage(browser::kPageWidth, browser::kPageHeight, QImage::Format_RGB32);
    browserBitmap = nullptr;
    if (bp.image.isNull()) return;  // no page: the window keeps what it shows

    const int width = slot.GetWidth(), height = slot.GetHeight();
    const browser::Size size = browser::ThumbnailSize(width, height);
    bp.thumb = size;
    const Sources src = TakeSources(slot, browserBW != 0);
    slot.SetShowBWColor(src.bw ? 1 : 0, src.bw ? 0 : 1);

    bp.image.fill(kBackgroundRgb);
    // the thumbnails are a walk through the recorder: the image shown comes back after it
    velmora_seq::RecorderWalk walk(*this, c, n, skip, velmora_seq::RecorderWalk::Kind::Quiet);
    const int lastDrawn = std::min(browser::kPerPage * (p + 1), n) - 1;
    for (int j = browser::kPerPage * p; j < browser::kPerPage * (p + 1) && j < n; ++j) {
        // the last thumbnail of a page that is not full ends the series as well:
        // the camera's reads are back to normal, none still under way
        slot.ShowRecorderImage(j * skip, 0, browser::SeriesFlags(j, p) | (j == lastDrawn ? 4 : 0));
        const browser::Point at = browser::CellOrigin(j - browser::kPerPage * p);
        DrawThumb(bp.image, src, at, size, height);
        if ((j - browser::kPerPage * p) % browser::kColumns == browser::kColumns - 1) {
            const int m = j * skip + 1;
            QPainter painter(&bp.image);
            painter.setFont(frameFont ? *frameFont : QApplication::font());
            painter.setPen(Qt::white);
            const QFontMetrics fm(painter.font());
            painter.drawText(browser::NumberX(m, at.x), at.y + 40 + fm.ascent(), QString::number(m));
        }
    }

    slot.SetShowBWColor(1, 1);
    walk.Finish();
    CopyToBitmap(bp.image, bp.bitmap);
    browserBitmap = &bp.bitmap;
    window->SetBitmap(&bp.bitmap);
    window->update();
}

void CMainFrame::DrawBrowserThumbnail(int a, int c) {
    BrowserPage& bp = *browserPage_;
    if (!browserRecWindow || !bp.window || a < -1) return;
    CCamWinRec* window = bp.window.data();
    if (browser::PageOfThumbnail(a) != window->iPage) return;
    if (bp.image.isNull()) return;  // no page drawn yet
    busyCursor = 1;
    QApplication::setOverrideCursor(Qt::WaitCursor);

    if (a == -1) {
        QPainter painter(&bp.image);
        painter.fillRect(QRect(0, 0, browser::kThumbAreaWidth, browser::kPageHeight), QColor(kBackgroundRgb));
    } else if (c >= 0 && c < kSlots && camSlots[c]) {
        window->iCamIndex = c;
        CKamSlot& slot = *camSlots[c];
        const int count = !memDistribution ? 0
                          : camType[c] == KAM_VQ4 ? memDistribution->iCamRange[c]
                                               : static_cast<int>(memDistribution->iCamImages[c]);
        const Sources src = TakeSources(slot, browserBW != 0);
        const int width = slot.GetWidth(), height = slot.GetHeight();
        const browser::Size size = browser::ThumbnailSize(width, height);
        slot.SetShowBWColor(src.bw ? 1 : 0, src.bw ? 0 : 1);
        if (a < count) {
            slot.Convert(nullptr, 0);
            const browser::Point at = browser::CellOrigin(a - browser::kPerPage * window->iPage);
            DrawThumb(bp.image, src, at, size, height);
        }
        slot.SetShowBWColor(1, 1);  // the running recording's windows show both kinds again
    }
    CopyToBitmap(bp.image, bp.bitmap);
    browserBitmap = &bp.bitmap;
    window->SetBitmap(&bp.bitmap);
    window->update();
    QApplication::restoreOverrideCursor();
    busyCursor = 0;
}

void CMainFrame::KeepBrowserControlOffCaptions() {
    if (!browserPage_ || !mdiClient_) return;
    CBrowserControl* control = browserPage_->control.data();
    if (!control) return;
    // The panel belongs to its browser window: it stays over the frame's
    // client area, beside that window (off its page) and off every image
    // window's caption and every other window of the program; where the
    // client area has no such place, where it hides least of them.
    QWidget* client = mdiClient_->viewport();
    const QRect room(client->mapToGlobal(QPoint(0, 0)), client->size());
    std::vector<QRect> keep;
    for (QMdiSubWindow* sub : mdiClient_->subWindowList()) {
        if (!sub->isVisible()) continue;
        const QRect outer(sub->mapToGlobal(QPoint(0, 0)), sub->size());
        if (browserPage_->window && sub->widget() == browserPage_->window.data()) {
            keep.push_back(outer);
            continue;
        }
        const int top = sub->widget() ? sub->widget()->mapTo(sub, QPoint(0, 0)).y() : 0;
        keep.emplace_back(outer.topLeft(), QSize(outer.width(), std::max(top, 1)));
    }
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != control && w != this && w->isVisible() && !w->isMinimized() && w->windowType() != Qt::Popup &&
            w->windowType() != Qt::ToolTip && w->frameGeometry().intersects(room))
            keep.push_back(w->frameGeometry());
    const QRect r = control->frameGeometry();
    const QPoint at = PlaceAmongWindows(r, QRect(), QRect(), room, keep);
    if (at != r.topLeft()) control->move(at);
}
