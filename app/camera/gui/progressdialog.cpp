/*
 * Shows how far a memory recorder's allocation has come and carries a cancel request back to it.
 * The recorder sets the bars and pumps messages; a click handled there sets a flag that it then
 * polls. A busy scope held from initialisation to destruction defers the main window's messages.
 */
#include "camera/gui/progressdialog.h"

#include "camera/gui/guiresources.h"
#include "os/hwnd.h"
#include "qt/busy.h"
#include "qt/message.h"

#include <QProgressBar>

namespace {
constexpr int kProgressdialogTemplate = 105;
constexpr int kAllocated = 1142;
constexpr int kCommitted = 1143;
constexpr int kProgressdialogCancel = 2;
}  // namespace

CProgressDialog::CProgressDialog(QWidget* owner) : nyx::qt::Dialog(CameraDialogModule(), kProgressdialogTemplate, owner) {}

CProgressDialog::~CProgressDialog() {
    // Ends the busy phase before the main window is raised and activated.
    busy_.reset();
    if (auto* main = qobject_cast<QWidget*>(nyx::qt::objectOf(nyx::os::mainWindow()))) {
        main->raise();
        main->activateWindow();
    }
}

bool CProgressDialog::onInitDialog() {
    Dialog::onInitDialog();
    nyx::qt::BusyOptions options;
    if (HWND main = nyx::os::mainWindow()) options.deferWindows.push_back(main);
    if (!options.deferWindows.empty()) busy_ = std::make_unique<nyx::qt::BusyScope>(std::move(options));
    enableItem(kProgressdialogCancel, false);
    for (int id : {kAllocated, kCommitted}) {
        if (auto* bar = itemAs<QProgressBar>(id)) {
            // The bar is full at 99; QProgressBar ignores values outside its range.
            bar->setRange(0, 99);
            bar->setValue(0);
        }
    }
    return true;
}

// Every exchange clears the cancel flag: the recorder reads it right after
// pumping the messages that may have set it.
void CProgressDialog::doDataExchange(nyx::qt::DataExchange&) { m_bCancel = 0; }

void CProgressDialog::SetBar(int id, int percent) {
    if (auto* bar = itemAs<QProgressBar>(id)) bar->setValue(percent);
    // This exchange clears m_bCancel, so a cancel must be read after pumping and before the next
    // bar update. The repaint draws at once, without waiting for the event loop.
    updateData(false);
    repaint();
}

void CProgressDialog::SetAllocated(int percent) { SetBar(kAllocated, percent); }
void CProgressDialog::SetCommitted(int percent) { SetBar(kCommitted, percent); }
void CProgressDialog::EnableCancel() { enableItem(kProgressdialogCancel, true); }
void CProgressDialog::PumpMessages() { nyx::qt::PumpMessages(); }

void CProgressDialog::onCancel() {
    m_bCancel = 1;
    // Only hides: the recorder side owns the object through the factory's unique_ptr and may still
    // call it.
    hide();
}

void InstallRecorderProgressDialog() {
    SetRecorderProgressFactory([]() -> std::unique_ptr<IRecorderProgress> {
        auto* owner = qobject_cast<QWidget*>(nyx::qt::objectOf(nyx::os::mainWindow()));
        auto dlg = std::make_unique<CProgressDialog>(owner);
        dlg->createModeless();
        return dlg;
    });
}
