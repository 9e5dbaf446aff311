// A file handed over by a later start of the program: the extension compared
// exactly, the path bounded to the field the instance block has for it. During
// a run the sender hears "busy" and the file opens once the run has ended,
// instead of being dropped. The user asked for it from elsewhere: the frame
// comes to the front with it.
#include "frame/frametrace.h"
#include "frame/mainframe.h"

#include <QTimer>

namespace {
constexpr std::size_t kHandOverPathMax = 262;
}  // namespace

int CMainFrame::OnOpenFileRequest(const std::string& ext, const std::string& path) {
    FRAME_TRACE();
    // the extension is compared exactly; a path longer than the block's field is not taken
    if ((ext != "b16" && ext != "tif") || path.empty() || path.size() >= kHandOverPathMax) return 1;
    if (AnyRunActive()) {
        // the sender hears "busy"; the file opens when the run has ended
        pendingHandOver_ = true;
        pendingExt_ = ext;
        pendingPath_ = path;
        return 0;
    }
    openFileExt = ext;
    openFilePath = path;
    // answered at once: the load may ask questions, and the sender waits only for the answer
    QTimer::singleShot(0, this, [this, ext, path] { OpenRequestedFile(ext, path, true); });
    return 1;
}

void CMainFrame::OpenRequestedFile(const std::string& ext, const std::string& path, bool bringToFront) {
    if (openFileHandler_) openFileHandler_(ext, path);
    else LoadImageFile(ext, path, bringToFront);
}

void CMainFrame::OpenPendingHandOver() {
    if (!pendingHandOver_ || AnyRunActive()) return;
    pendingHandOver_ = false;
    openFileExt = pendingExt_;
    openFilePath = pendingPath_;
    OpenRequestedFile(openFileExt, openFilePath, true);
}

