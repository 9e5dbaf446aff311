// Print (57607: menu, Ctrl+P, the Camera Tools button) and the preview's
// WM_PREVIEW_PRINT: the page kind follows the active window: an image window
// gives a hard copy of its camera's bitmap, the active image browser its
// page, and with an image set, a file image or a loaded sequence the comment
// window its text.
#include "frame/mainframe.h"
#include "commands/viewwindow.h"
#include "frame/frametrace.h"

#include "drivers/board/kamslot.h"
#include "print/browserhard.h"
#include "print/hard.h"
#include "qt/mdi.h"
#include "qt/message.h"
#include "qt/printing.h"
#include "windows/camwinanz.h"
#include "windows/camwinrec.h"

#include <QDialog>
#include <QMdiSubWindow>
#include <QPageLayout>
#include <QPrinter>

namespace {

// The window a child shows: its content widget, or the child itself.
bool shows(QMdiSubWindow* child, const QWidget* window) {
    return window && (child == window || child->widget() == window);
}

}  // namespace

void CMainFrame::RegisterPrintCommands() {
    commands_.add(ID_FILE_PRINT, [this](int) {
        FRAME_TRACE();
        PrintActiveWindow(true);
    });
    commands_.add(ID_FILE_PRINT_PREVIEW, [this](int) {
        FRAME_TRACE();
        PrintPreviewActiveWindow();
    });
    commands_.add(ID_FILE_PRINT_SETUP, [this](int) {
        FRAME_TRACE();
        OnFilePrintSetup();
    });
    nyx::qt::onMessage(this, WM_PREVIEW_PRINT, [this](const nyx::os::WndMessage& m) -> LRESULT {
        // the page that was previewed, kept by the frame; not a new choice by
        // the window that is active now
        for (void* kept : {hardCopy, printObject, printSet})
            if (kept && reinterpret_cast<LPARAM>(kept) == m.lParam) {
                static_cast<CPrint*>(kept)->Print(false, this);
                return 0;
            }
        PrintActiveWindow(false);
        return 0;
    });
}

std::unique_ptr<CPrint> CMainFrame::ChoosePrintObject(PrintKind* kind) {
    *kind = PrintKind::None;
    QMdiSubWindow* active = mdiClient_ ? mdiClient_->activeChild() : nullptr;
    if (!active) return nullptr;

    // the first camera whose window A, B, colour A or colour B is the active one
    int camera = -1;
    bool colour = false, windowB = false;
    for (int i = 0; i < kSlots && camera < 0; ++i) {
        const struct {
            bool exists;
            CCamWinAnz* window;
            bool colour, b;
        } candidates[] = {
            {bwWindowCreated[i][0] != 0, bwWindows[i][0], false, false},
            {bwWindowCreated[i][1] != 0, bwWindows[i][1], false, true},
            {colorWindowCreated[i][0] != 0, colorWindows[i][0], true, false},
            {colorWindowCreated[i][1] != 0, colorWindows[i][1], true, true},
        };
        for (const auto& c : candidates)
            if (c.exists && shows(active, c.window)) {
                camera = i;
                colour = c.colour;
                windowB = c.b;
                break;
            }
    }

    // while the browser is open only the browser prints
    if (browserRecWindow) {
        if (!shows(active, browserRecWindow)) return nullptr;
        *kind = PrintKind::BrowserPage;
        return std::make_unique<CBrowserHard>(BrowserPrintBitmap(),
                                              browserRecWindow->iCamIndex, browserRecWindow->iPage,
                                              browserRecWindow->iPageCount, camerasFound);
    }

    if (camera >= 0) {
        CKamSlot* slot = camSlots[camera];
        if (!slot) return nullptr;
        const bool doubleImage = camDoubleImage[camera] || (camShowsFile[camera] && slot->IsFileDoubleImage());
        const int part = doubleImage ? (windowB ? 2 : 1) : 0;
        const nyx::Bitmap* bitmap = colour ? slot->GetBitmapColor(part, 1) : slot->GetBitmapBW(part, 1);
        *kind = PrintKind::HardCopy;
        auto hard = std::make_unique<CHard>(bitmap, camera, windowB, slot, hardCopyRect);
        // a loaded sequence's images were taken with its settings, not the camera's of now
        if (!sequenceTitle[camera].empty() && windowFileTitle[camera] == sequenceTitle[camera])
            hard->UseRecordedSettings(sequenceSettings[camera]);
        return hard;
    }

    // The comment of a loaded recorder sequence prints from its own window
    // too: the sequence sets neither the file image nor the image set.
    if (commentWindow && (camShowsFile[0] || imageSetShown || shows(active, commentWindow))) {
        *kind = PrintKind::Comment;
        return std::make_unique<CPrintSet>(commentWindow->GetText(), commentWindow->GetTextLength());
    }
    return nullptr;
}

void CMainFrame::OnFilePrintSetup() {
    // The page set-up of the printer the program prints on (the PDF file
    // printer when none is installed); what the user chooses holds for every
    // later print and preview of this run.
    std::unique_ptr<QPrinter> printer = nyx::qt::makePrinter();
    if (!printer) printer = nyx::qt::makeFilePrinter();
    if (nyx::qt::execPageSetupDialog(*printer, this) != QDialog::Accepted) return;
    const QPageLayout layout = printer->pageLayout();
    nyx::qt::setProgramPageLayout(&layout);
}

void CMainFrame::PrintActiveWindow(bool showDialog) {
    PrintKind kind;
    if (std::unique_ptr<CPrint> page = ChoosePrintObject(&kind)) page->Print(showDialog, this);
}
