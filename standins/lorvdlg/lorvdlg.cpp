// The Lorvanta camera dialog libraries: one source built under the seven
// model names. Per board number a session keeps the setting set the dialog
// shows (SET_DIALOG_CAM) and the user's set (GET_DIALOG_CAM). The dialog is a
// modeless Qt dialog on the process's GUI thread (the host's QApplication, or
// a thread of the library's own); other threads reach it by timed calls. Its
// Apply button takes the edits into the session and posts the message number
// OPEN_DIALOG_CAM was given (its high half) to the parent window with
// wParam the board number and lParam 0.
#include "lorvan.h"

#include "os/hwnd.h"
#include "os/library.h"
#include "qt/gui_call.h"
#include "qt/message.h"
#include "qt/qt_host.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#define LORVDLG_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kMaxBoards = kLorvanMaxBoards;
// Longest wait for the GUI thread in a call from another thread.
constexpr std::uint32_t kGuiTimeoutMs = 5000;
constexpr int kErrParameter = -3;
constexpr int kErrOpenDialog = -31;

struct Values {
    std::array<int, 8> numbers{0, 0, 1, 1, 1, 1, 1, 1};  // mode, trigger, x1, x2, y1, y2, hbin, vbin
    std::string table = "0,10,-1,-1";
};

// What is remembered for one board number, whether or not a dialog exists. It outlives the dialog,
// so values set before opening or applied before closing are kept.
struct Session {
    bool initialised = false;
    int initFlags = 0;      // the number's bits above the board number
    bool open = false;
    bool locked = false;
    Values shown;           // what SET_DIALOG_CAM gave
    Values user;            // what the user applied
    HWND parent = nullptr;
    std::uint32_t message = 0;
};

// Guards g_sessions. Release it before runOnGuiThread: the dialog's code on the GUI thread takes
// it too, and waiting for that thread while holding it would deadlock.
std::mutex g_mutex;
Session g_sessions[kMaxBoards];

const char* const kFieldNames[8] = {"mode", "trigger", "x1", "x2", "y1", "y2", "binHorz", "binVert"};
const char* const kFieldLabels[8] = {"Mode",         "Trigger mode",  "Region x1", "Region x2",
                                     "Region y1",    "Region y2",     "Horizontal binning", "Vertical binning"};

bool validBoard(int board) { return board >= 0 && board < kMaxBoards; }

// Lives on the GUI thread. Values come in through show and go out through applyEdits; the session
// is the link to the calling threads.
class LorvDialog : public QDialog {
public:
    LorvDialog(int board, QWidget* owner) : QDialog(owner), board_(board) {
        // Closing deletes the dialog, which resets its QPointer in g_dialogs, so the next
        // OPEN_DIALOG_CAM builds a fresh one.
        setAttribute(Qt::WA_DeleteOnClose);
        setModal(false);
        auto* form = new QFormLayout;
        for (int i = 0; i < 8; ++i) {
            auto* box = new QSpinBox(this);
            box->setObjectName(kFieldNames[i]);
            // Mode and trigger start at 0, region and binning at 1. The spin box clamps what it is
            // given: an x1 of 0 shows as 1, and Apply then returns 1.
            box->setRange(i < 2 ? 0 : 1, i < 2 ? 0x7FFFFFFF : 9999);
            if (i == 0) {
                // The mode is shown and typed in hexadecimal, so 18 appears as 0x12.
                box->setDisplayIntegerBase(16);
                box->setPrefix("0x");
            }
            fields_[i] = box;
            form->addRow(kFieldLabels[i], box);
        }
        table_ = new QLineEdit(this);
        table_->setObjectName("table");
        // One less than the table size, leaving room for the terminator in GET_DIALOG_CAM's 400
        // characters.
        table_->setMaxLength(kLorvanTableSize - 1);
        table_->setMinimumWidth(220);
        form->addRow("Timing table", table_);
        auto* buttons = new QDialogButtonBox(this);
        apply_ = buttons->addButton("Apply", QDialogButtonBox::ApplyRole);
        apply_->setObjectName("apply");
        auto* close = buttons->addButton("Close", QDialogButtonBox::RejectRole);
        close->setObjectName("close");
        connect(apply_, &QPushButton::clicked, this, [this] { applyEdits(); });
        // Edits that were not applied are lost, and the session's user set stays as it was.
        connect(close, &QPushButton::clicked, this, &QDialog::close);
        auto* top = new QVBoxLayout(this);
        top->addLayout(form);
        top->addWidget(buttons);
    }
    // Runs for the Close button and for CLOSE_DIALOG_CAM alike, so both clear the open flag. It
    // takes g_mutex, so the dialog must not be deleted with that held.
    ~LorvDialog() override {
        std::lock_guard lk(g_mutex);
        g_sessions[board_].open = false;
    }
    // Loads the fields without making the window visible. It hides QDialog::show, which
    // OPEN_DIALOG_CAM therefore calls by its qualified name.
    void show(const Values& v) {
        for (int i = 0; i < 8; ++i) fields_[i]->setValue(v.numbers[i]);
        table_->setText(QString::fromLatin1(v.table.c_str()));
    }

private:
    void applyEdits() {
        Values v;
        for (int i = 0; i < 8; ++i) v.numbers[i] = fields_[i]->value();
        v.table = table_->text().toLatin1().toStdString();
        HWND parent = nullptr;
        std::uint32_t message = 0;
        {
            std::lock_guard lk(g_mutex);
            Session& s = g_sessions[board_];
            // Only the user set changes. The shown set stays, so a dialog closed and opened again
            // starts from the last SET_DIALOG_CAM or driver record.
            s.user = v;
            parent = s.parent;
            message = s.message;
        }
        // Posted after the lock is released, with the new set already stored for GET_DIALOG_CAM. A
        // message argument of 0x04640000 posts 0x0464. Without a parent nothing is posted, but the
        // set is still kept.
        if (parent) nyx::os::postMessage(parent, message >> 16, static_cast<WPARAM>(board_), 0);
    }

    int board_;
    std::array<QSpinBox*, 8> fields_{};
    QLineEdit* table_ = nullptr;
    QPushButton* apply_ = nullptr;
};

// The dialog of a board; GUI thread only.
QPointer<LorvDialog> g_dialogs[kMaxBoards];

// A null table becomes an empty one, and a longer text is cut to 399 characters.
Values valuesOf(int mode, int trigger, int x1, int x2, int y1, int y2, int binHorz, int binVert, const char* table) {
    Values v;
    v.numbers = {mode, trigger, x1, x2, y1, y2, binHorz, binVert};
    v.table = table ? std::string(table, strnlen(table, kLorvanTableSize - 1)) : std::string();
    return v;
}

bool guiAvailable() {
    const nyx::qt::GuiHostKind host = nyx::qt::acquireGuiHost(nullptr, "lorvdlg");
    return host == nyx::qt::GuiHostKind::HostApplication || host == nyx::qt::GuiHostKind::OwnThread;
}

}  // namespace

// number: the board number, plus 256 for a Mirux camera opened in init mode.
// The dialog starts from the camera's current set as the driver's board
// record holds it (kept as it was when the driver has no records).
LORVDLG_EXPORT int INIT_DIALOG_CAM_EXT(int number, void* driverModule) {
    // The low byte is the board and the rest are flags: 258 means board 2 with flags 1.
    const int board = number & 0xFF;
    // Negative numbers need their own test, since the mask could turn them into a valid board:
    // -256 would give 0.
    if (number < 0 || !validBoard(board)) return kErrParameter;
    const void* record = nullptr;
    if (driverModule) {
        // If the driver has no such symbol, or the board's entry is null, record stays null and
        // the session keeps its numbers.
        if (auto* records = static_cast<void* const*>(nyx::os::librarySymbol(driverModule, "device")))
            record = records[board];
    }
    std::lock_guard lk(g_mutex);
    Session& s = g_sessions[board];
    s.initialised = true;
    s.initFlags = number >> 8;
    if (record) {
        // Skips the board number at 0; the eight values follow in the order of Values::numbers.
        // The record holds no timing table, so the session's table is left as it is.
        std::memcpy(s.shown.numbers.data(), static_cast<const char*>(record) + 4, 8 * sizeof(int));
        s.user.numbers = s.shown.numbers;
    }
    return 0;
}

LORVDLG_EXPORT int OPEN_DIALOG_CAM(int board, void* parent, unsigned int message, const char* title) {
    if (!validBoard(board)) return kErrParameter;
    Values shown;
    {
        std::lock_guard lk(g_mutex);
        Session& s = g_sessions[board];
        // INIT_DIALOG_CAM_EXT must have been called for this board first.
        if (!s.initialised) return kErrOpenDialog;
        s.parent = static_cast<HWND>(parent);
        s.message = message;
        // Copied so that the lock can be released before the GUI thread is asked to build the
        // dialog.
        shown = s.shown;
    }
    if (!guiAvailable()) return kErrOpenDialog;
    const QString caption = QString::fromLatin1(title ? title : "Control");
    const auto st = nyx::qt::runOnGuiThread(
        [board, parent, caption, shown] {
            // An open dialog is reused: it gets the new caption and values and comes to the front,
            // but keeps its first owner.
            if (!g_dialogs[board]) {
                // A parent that does not resolve to a widget leaves the dialog without an owner;
                // Apply still posts to the parent handle.
                QWidget* owner = parent ? qobject_cast<QWidget*>(nyx::qt::objectOf(static_cast<HWND>(parent))) : nullptr;
                g_dialogs[board] = new LorvDialog(board, owner ? owner->window() : nullptr);
            }
            g_dialogs[board]->setWindowTitle(caption);
            g_dialogs[board]->show(shown);
            // Lifts a lock left by LOCK_DIALOG_CAM on a reused dialog.
            g_dialogs[board]->setEnabled(true);
            g_dialogs[board]->QDialog::show();
            g_dialogs[board]->raise();
            std::lock_guard lk(g_mutex);
            g_sessions[board].open = true;
            g_sessions[board].locked = false;
        },
        kGuiTimeoutMs);
    // A call that did not complete within the time limit counts as a failed open.
    return st == nyx::os::SendStatus::Done ? 0 : kErrOpenDialog;
}

LORVDLG_EXPORT int CLOSE_DIALOG_CAM(int board) {
    if (!validBoard(board)) return kErrParameter;
    {
        std::lock_guard lk(g_mutex);
        if (!g_sessions[board].open) return 0;
    }
    // If the user closed the dialog in the meantime the pointer is null and the delete does
    // nothing.
    nyx::qt::runOnGuiThread([board] { delete g_dialogs[board].data(); }, kGuiTimeoutMs);
    return 0;
}

LORVDLG_EXPORT int SET_DIALOG_CAM(int board, int mode, int trigger, int x1, int x2, int y1, int y2, int binHorz,
                                  int binVert, char* table) {
    if (!validBoard(board)) return kErrParameter;
    const Values v = valuesOf(mode, trigger, x1, x2, y1, y2, binHorz, binVert, table);
    bool open = false;
    {
        std::lock_guard lk(g_mutex);
        Session& s = g_sessions[board];
        s.shown = v;
        // Overwrites the user's set as well, so GET_DIALOG_CAM returns these values until Apply is
        // pressed again.
        s.user = v;
        open = s.open;
    }
    if (open)
        nyx::qt::runOnGuiThread(
            [board, v] {
                // Tested again on the GUI thread, because the dialog may have been closed since
                // the open flag was read. With no dialog the stored set waits for the next open.
                if (g_dialogs[board]) g_dialogs[board]->show(v);
            },
            kGuiTimeoutMs);
    return 0;
}

// table: room for 400 characters.
LORVDLG_EXPORT int GET_DIALOG_CAM(int board, int* mode, int* trigger, int* x1, int* x2, int* y1, int* y2,
                                  int* binHorz, int* binVert, char* table) {
    if (!validBoard(board)) return kErrParameter;
    Values v;
    {
        std::lock_guard lk(g_mutex);
        // Taken as one copy under the lock, so numbers and table come from the same Apply or
        // SET_DIALOG_CAM. Null outputs are skipped below.
        v = g_sessions[board].user;
    }
    int* out[] = {mode, trigger, x1, x2, y1, y2, binHorz, binVert};
    for (int i = 0; i < 8; ++i)
        if (out[i]) *out[i] = v.numbers[i];
    if (table) std::snprintf(table, kLorvanTableSize, "%s", v.table.c_str());
    return 0;
}

// status: 1 while the dialog is open, else 0; second: the init flags
// (INIT_DIALOG_CAM_EXT's number above the board number).
LORVDLG_EXPORT int STATUS_DIALOG_CAM(int board, int* status, int* second) {
    if (!validBoard(board)) return kErrParameter;
    std::lock_guard lk(g_mutex);
    if (status) *status = g_sessions[board].open ? 1 : 0;
    if (second) *second = g_sessions[board].initFlags;
    return 0;
}

LORVDLG_EXPORT int LOCK_DIALOG_CAM(int board, int lock) {
    if (!validBoard(board)) return kErrParameter;
    bool open = false;
    {
        std::lock_guard lk(g_mutex);
        g_sessions[board].locked = lock != 0;
        open = g_sessions[board].open;
    }
    if (open)
        nyx::qt::runOnGuiThread(
            [board, lock] {
                // Disables the whole window, its Apply and Close buttons included; a lock of 0
                // enables it again.
                if (g_dialogs[board]) g_dialogs[board]->setEnabled(lock == 0);
            },
            kGuiTimeoutMs);
    return 0;
}

// Callers bind these functions by name through the pointer types of lorvan.h; a definition that no
// longer matches its type fails to compile here.
static_assert(std::is_same_v<decltype(&INIT_DIALOG_CAM_EXT), PFN_LORVDLG_INIT_DIALOG_CAM_EXT>);
static_assert(std::is_same_v<decltype(&OPEN_DIALOG_CAM), PFN_LORVDLG_OPEN_DIALOG_CAM>);
static_assert(std::is_same_v<decltype(&CLOSE_DIALOG_CAM), PFN_LORVDLG_CLOSE_DIALOG_CAM>);
static_assert(std::is_same_v<decltype(&SET_DIALOG_CAM), PFN_LORVDLG_SET_DIALOG_CAM>);
static_assert(std::is_same_v<decltype(&GET_DIALOG_CAM), PFN_LORVDLG_GET_DIALOG_CAM>);
static_assert(std::is_same_v<decltype(&STATUS_DIALOG_CAM), PFN_LORVDLG_STATUS_DIALOG_CAM>);
static_assert(std::is_same_v<decltype(&LOCK_DIALOG_CAM), PFN_LORVDLG_LOCK_DIALOG_CAM>);
