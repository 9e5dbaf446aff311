/*
 * Shows a fixed table of output modes in a combo box and returns the chosen row as the mode
 * number. Opening the dialog fills the list in table order and selects the caller's mode; OK reads
 * the selection back. Row and mode number are the same thing, so inserting, removing or reordering
 * table entries would change which mode a choice stands for.
 */
#include "controls/dialogs/setupzefta.h"

#include "controls/dialogs/dialogsmodule.h"
#include "os/prompt.h"

namespace {
constexpr int kSetupzeftaTemplate = 793;
constexpr int IDC_MODE = 2113;
}  // namespace

// The modes as the camera numbers them (entries 13, 15 and 17 hold a tab).
const std::array<const char*, CSetupZefta::kModeCount> CSetupZefta::kModes = {
    "HDSDI streaming is off (Select mode below to enable)",
    "1  SMPTE274M (1920x1080, 25fps    - Single YCC10)",
    "2  SMPTE274M (1920x1080, 25fps    - Single RAW10)",
    "3  SMPTE372M (1920x1080, 50fps    - Dual YCC10)",
    "4  SMPTE372M (1920x1080, 50fps    - Dual RAW10)",
    "5  Based on SMPTE274M (2048x1536, 25fps - Single RAW12)",
    "6  Based on SMPTE372M (2048x1536, 50fps - Dual RAW12)",
    "7  SMPTE296M (1280x 720, 50fps    - Single YCC10)",
    "8  SMPTE296M (1280x 720, 50fps    - Single RAW10)",
    "9  SMPTE274M (1920x1080, 25fps    - Single RAW10)",
    "10 SMPTE296M (1280x 720, 50fps    - Single RAW10)",
    "11 SMPTE274M (1920x1080, 30fps    - Single YCC10)",
    "12 SMPTE274M (1920x1080, 29.97fps - Single YCC10)",
    "13 SMPTE274M (1920x1080, 24fps    - Single\tYCC10)",
    "14 SMPTE274M (1920x1080, 23.98fps - Single YCC10)",
    "15 SMPTE274M (1920x1080, 30fps    - Single\tRAW10)",
    "16 SMPTE274M (1920x1080, 29.97fps - Single RAW10)",
    "17 SMPTE274M (1920x1080, 24fps    - Single\tRAW10)",
    "18 SMPTE274M (1920x1080, 23.98fps - Single RAW10)",
    "19 SMPTE372M (1920x1080, 48fps    - Dual YCC10)",
    "20 SMPTE372M (1920x1080, 47.95fps - Dual YCC10)",
    "21 SMPTE372M (1920x1080, 48fps    - Dual RAW10)",
    "22 SMPTE372M (1920x1080, 47.95fps - Dual RAW10)",
    "23 SMPTE296M (1280x 720, 24fps    - Single YCC10)",
    "24 SMPTE296M (1280x 720, 23.98fps - Single YCC10)",
    "25 SMPTE296M (1280x 720, 24fps    - Single RAW10)",
    "26 SMPTE296M (1280x 720, 23.98fps - Single RAW10)",
    "27 SMPTE274M (1920x1080, 30fps    - Single RAW10)",
    "28 SMPTE274M (1920x1080, 29.97fps - Single RAW10)",
    "29 SMPTE274M (1920x1080, 24fps    - Single RAW10)",
    "30 SMPTE274M (1920x1080, 23.98    - Single RAW10)",
    "31 SMPTE372M (1920x1080, 60fps    - Dual YCC10)",
    "32 SMPTE372M (1920x1080, 60fps    - Dual RAW10)",
    "33 SMPTE296M (1280x 720, 23.98fps - Single RAW10)",
    "34 SMPTE296M (1280x 720, 24fps    - Single RAW10)",
    "35 SMPTE296M (1280x 720, 25fps    - Single RAW10)",
    "36 SMPTE296M (1280x 720, 25fps*2raw - Single RAW10)",
    "37 SMPTE296M (1280x 720, 29.97fps - Single RAW10)",
    "38 SMPTE296M (1280x 720, 29.97fps*2raw - Single RAW10)",
    "39 SMPTE296M (1280x 720, 59.94fps - Single RAW10)",
    "40 SMPTE296M (1280x 720, 59.94fps*2raw - Single RAW10)",
};

CSetupZefta::CSetupZefta(QWidget* parent) : nyx::qt::Dialog(VelmoraDialogsModule(), kSetupzeftaTemplate, parent) {}

// Expects m_Mode to be set before DoModal, since it is read here once to preselect the row.
bool CSetupZefta::onInitDialog() {
    Dialog::onInitDialog();
    // If the template supplies no such combo box, the dialog still opens and m_Mode keeps its
    // value.
    if (auto* combo = itemAs<nyx::qt::ComboBox>(IDC_MODE)) {
        // a list expands a tab to its next tab stop, which leaves a gap and
        // pushes the rest of the entry past the list's edge: it reads as a blank
        for (const char* mode : kModes) combo->addString(QString::fromLatin1(mode).replace(u'\t', u' '));
        // Must follow the loop, as there is no row to select until the entries are in. Mode 0
        // selects the "streaming is off" entry, mode 5 the first 2048x1536 one.
        combo->setCurSel(m_Mode);
    }
    return true;
}

// Takes the result from the list directly, because this class has no data exchange that would
// carry it.
void CSetupZefta::onOK() {
    // a mode outside the list (none selected) stays as the caller gave it
    auto* combo = itemAs<nyx::qt::ComboBox>(IDC_MODE);
    // A negative curSel means that no row is selected. Row 0 is a real choice, so the test has to
    // be >= 0: picking the first entry stores 0 and turns streaming off.
    if (combo && combo->curSel() >= 0) m_Mode = combo->curSel();
    done(nyx::os::IDOK);
}
