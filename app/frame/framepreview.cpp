// Print Preview (41102): the page kind follows the active window as for
// Print; the print object is kept by the frame, one per kind, because the
// preview (and the image rectangle placed in it) lives on after the command.
#include "frame/mainframe.h"

#include "print/preview.h"

static_assert(kPreviewPrintMessage == WM_PREVIEW_PRINT);

namespace {

// The frame's record of the kept object of a kind (a CPrint).
void*& keptSlot(MainFrameState& s, CMainFrame::PrintKind kind) {
    return kind == CMainFrame::PrintKind::HardCopy      ? s.hardCopy
           : kind == CMainFrame::PrintKind::BrowserPage ? s.printObject
                                                        : s.printSet;
}

}  // namespace

void CMainFrame::PrintPreviewActiveWindow() {
    // a preview already running keeps its object; it is only brought forward
    for (PrintKind k : {PrintKind::HardCopy, PrintKind::BrowserPage, PrintKind::Comment})
        if (auto* kept = static_cast<CPrint*>(keptSlot(*this, k)); kept && kept->PreviewRunning()) {
            kept->PrintPreview(k == PrintKind::HardCopy ? kPreviewBarHardCopy : kPreviewBarShort);
            return;
        }
    PrintKind kind;
    std::unique_ptr<CPrint> page = ChoosePrintObject(&kind);
    if (!page || !page->HasContent()) return;
    void*& kept = keptSlot(*this, kind);
    delete static_cast<CPrint*>(kept);
    CPrint* object = page.release();
    kept = object;
    object->PrintPreview(kind == PrintKind::HardCopy ? kPreviewBarHardCopy : kPreviewBarShort);
}

void CMainFrame::ReleasePreviewObjects() {
    for (PrintKind k : {PrintKind::HardCopy, PrintKind::BrowserPage, PrintKind::Comment}) {
        void*& kept = keptSlot(*this, k);
        delete static_cast<CPrint*>(kept);
        kept = nullptr;
    }
}
