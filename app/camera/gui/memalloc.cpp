#include "camera/gui/memalloc.h"

#include "camera/gui/guiresources.h"
#include "camera/memdistribution.h"
#include "os/hwnd.h"
#include "os/prompt.h"
#include "qt/busy.h"
#include "qt/message.h"

#include <QProgressBar>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int kMemallocTemplate = 104;
constexpr int kPicture = 1046;
constexpr int kBar = 1047;
constexpr int kCancel = 2;
constexpr std::uint32_t kTickMs = 250;
}  // namespace

// Owned by the window it works for, it stays above that window until it
// ends: a click on the greyed owner never hides its Cancel.
CMemAlloc::CMemAlloc(HWND owner)
    : nyx::qt::Dialog(CameraDialogModule(), kMemallocTemplate, qobject_cast<QWidget*>(nyx::qt::objectOf(owner))),
      m_hOwner(owner) {
    tick_ = new QTimer(this);
    tick_->setTimerType(Qt::PreciseTimer);
    QObject::connect(tick_, &QTimer::timeout, this, [this] { OnTimer(); });
    nyx::qt::onMessage(this, WM_MEMALLOC_DONE, [this](const nyx::os::WndMessage&) -> LRESULT {
        End(nyx::os::IDOK);
        return 0;
    });
    // An owner that ends (the program closing before the allocation began)
    // ends the window too; after it is gone, not inside its destruction.
    if (QObject* o = nyx::qt::objectOf(owner))
        QObject::connect(o, &QObject::destroyed, this, [this] {
            QMetaObject::invokeMethod(this, [this] { End(nyx::os::IDCANCEL); }, Qt::QueuedConnection);
        });
}

CMemAlloc::~CMemAlloc() {
    tick_->stop();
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
    tick_->start(static_cast<int>(kTickMs));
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
    tick_->stop();
    End(nyx::os::IDCANCEL);
    nyx::os::postMessage(m_hOwner, WM_MEMALLOC_CANCEL, 0, 0);
}

void CMemAlloc::End(int result) {
    if (ended_) return;
    ended_ = true;
    tick_->stop();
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
