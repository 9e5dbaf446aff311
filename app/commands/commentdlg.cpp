/*
 * Ties the comment text to edit control 2006 and sets a given caption just before the modal run.
 */
#include "commands/commentdlg.h"

#include "qt/exchange.h"
#include "services/gui/aboutdlg.h"

namespace {
// Evaluated as a base constructor argument, so registration comes before the dialog base is built.
const char* velmoraModuleCommentdlg() {
    RegisterVelmoraDialogs();
    return "velmora";
}
}  // namespace

CDiag::CDiag(QWidget* parent) : nyx::qt::Dialog(velmoraModuleCommentdlg(), IDD, parent) {}

void CDiag::doDataExchange(nyx::qt::DataExchange& dx) { nyx::qt::ddxText(dx, 2006, comment); }

int CDiag::DoModal() {
    if (!caption.empty()) setWindowTitle(QString::fromStdString(caption));
    return doModal();
}
