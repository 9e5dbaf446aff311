#include "camera/gui/memalloc.h"

#include "camera/gui/guiresources.h"
#include "camera/memdistribution.h"
#include "os/hwnd.h"
#include "os/prompt.h"
#include "qt/busy.h"
#include "qt/clock.h"
#include "qt/message.h"

#include <QProgressBar>

#include <algorithm>

namespace {
constexpr int kTemplate = 104;
constexpr int kPicture = 1046;
constexpr int kBar = 1047;
constexpr int kCancel = 2;
constexpr std::uintptr_t kTimer = 1;
constexpr std::uint32_t kTickMs = 250;
}  // namespace

CMemAlloc::CMemAlloc(HWND owner) : nyx::qt::Dialog(CameraDialogModule(), kTemplate, nullptr), m_hOwner(owner) {
    nyx::qt::onMessage(this, nyx::os::WM_TIMER, [this](const nyx::os::WndMessage& m) -> LRESULT {
        if (m.wParam == kTimer) OnTimer();
        return 0;
    });
    nyx::qt::onMessage(this, WM_MEMALLOC_DONE, [this](const nyx::os::WndMessage&) -> LRESULT {
        End(nyx::os::IDOK);
        return 0;
    });
}

CMemAlloc::~CMemAlloc() {
    nyx::qt::killTimer(nyx::qt::handleOf(this), kTimer);
    busy_.reset();
}

QProgressBar* CMemAlloc::bar() const { return itemAs<QProgressBar>(kBar); }

bool CMemAlloc::onInitDialog() {
    Dialog::onInitDialog();
    setFixedSize(254, 119);
    if (QWidget* picture = item(kPicture)) picture->setGeometry(1, 1, 252, 93);
    if (QWidget* b = item(kBar)) b->setGeometry(78, 96, 174, 23);
    if (QWidget* c = item(kCancel)) c->setGeometry(2, 96, 77, 23);
    bar()->setRange(0, 100);
    // Messages to the frame and to the owner wait for the end of the phase;
    // the owner's own allocation messages are what the phase is made of.
    nyx::qt::BusyOptions options;
    if (HWND main = nyx::os::mainWindow()) options.deferWindows.push_back(main);
    if (m_hOwner && std::find(options.deferWindows.begin(), options.deferWindows.end(), m_hOwner) ==
                        options.deferWindows.end())
        options.deferWindows.push_back(m_hOwner);
    options.passMessage = [](std::uint32_t msg) {
        return msg == WM_MEMALLOC_START || msg == WM_MEMALLOC_CANCEL || msg == WM_MEMALLOC_DONE;
    };
    if (!options.deferWindows.empty()) busy_ = std::make_unique<nyx::qt::BusyScope>(std::move(options));
    nyx::qt::setTimer(nyx::qt::handleOf(this), kTimer, kTickMs);
    return true;
}

void CMemAlloc::OnTimer() {
    bar()->setValue(m_iPos);
    m_iPos += 10;
    if (m_iPos > 100) m_iPos = 0;
    if (!m_bStarted) {
        m_bStarted = 1;
        nyx::os::postMessage(m_hOwner, WM_MEMALLOC_START, 0, 0);
    }
}

void CMemAlloc::onCancel() {
    if (ended_) return;
    nyx::qt::killTimer(nyx::qt::handleOf(this), kTimer);
    End(nyx::os::IDCANCEL);
    nyx::os::postMessage(m_hOwner, WM_MEMALLOC_CANCEL, 0, 0);
}

void CMemAlloc::End(int result) {
    if (ended_) return;
    ended_ = true;
    nyx::qt::killTimer(nyx::qt::handleOf(this), kTimer);
    // The phase ends before the owner hears of the cancel, so what waited
    // for it comes first.
    busy_.reset();
    endDialog(result);
    deleteLater();
}

void InstallMemAllocBusyDialog() {
    SetMemAllocBusyStarter([](HWND owner, HWND* busy) {
        // Not a modal window: the busy phase it holds keeps the user away
        // from what the allocation touches, and the owner is disabled.
        auto* dlg = new CMemAlloc(owner);
        dlg->createModeless();
        *busy = nyx::qt::handleOf(dlg);
        return true;
    });
}
