/*
 * Edits the text and the options of an image overlay, and packs those options into one word.
 * SetFlags and Flags work on the members alone, so they can be used without showing the dialog.
 * While it is visible, a help filter is attached.
 */
#include "controls/dialogs/textinfo.h"

#include "controls/dialogs/dialoghelp.h"
#include "controls/dialogs/dialogsmodule.h"
#include "qt/exchange.h"

namespace {
constexpr int kTextinfoTemplate = 502;
constexpr int IDC_TEXT = 2015, IDC_BIG_FONT = 2007, IDC_INVERTED = 2009, IDC_DATE = 2011, IDC_TIME = 2013,
              IDC_CAM_NUMBER = 2017;
}  // namespace

CTextInfo::CTextInfo(QWidget* parent, int cameraCount)
    : nyx::qt::Dialog(VelmoraDialogsModule(), kTextinfoTemplate, parent), m_CameraCount(cameraCount),
      m_help(new CDialogHelpFilter(this)) {}

void CTextInfo::SetFlags(std::uint32_t bits) {
    m_On = bits & 1u;
    m_BigFont = (bits >> 1) & 1u;
    m_Inverted = (bits >> 2) & 1u;
    m_Date = (bits >> 3) & 1u;
    m_Time = (bits >> 4) & 1u;
    m_CamNumber = (bits >> 5) & 1u;
}

// With one camera the camera number bit is left out, though m_CamNumber keeps its value:
// SetFlags(0x21) followed by Flags() gives 1, with two cameras 0x21.
std::uint32_t CTextInfo::Flags() const {
    const int camNumber = m_CameraCount > 1 ? m_CamNumber : 0;
    return (m_On ? 1u : 0u) | (m_BigFont ? 2u : 0u) | (m_Inverted ? 4u : 0u) | (m_Date ? 8u : 0u) |
           (m_Time ? 16u : 0u) | (camNumber ? 32u : 0u);
}

bool CTextInfo::onInitDialog() {
    Dialog::onInitDialog();
    setItemText(IDC_CAM_NUMBER, QStringLiteral("Show Camera Number"));
    if (m_CameraCount <= 1) enableItem(IDC_CAM_NUMBER, false);
    return true;
}

// m_On has no control here, so it passes through the dialog unchanged.
void CTextInfo::doDataExchange(nyx::qt::DataExchange& dx) {
    using namespace nyx::qt;
    ddxText(dx, IDC_TEXT, m_Text);
    // Checks the text that ddxText has just exchanged, so it stays directly behind it.
    ddvMaxChars(dx, m_Text, kMaxText);
    ddxCheck(dx, IDC_BIG_FONT, m_BigFont);
    ddxCheck(dx, IDC_INVERTED, m_Inverted);
    ddxCheck(dx, IDC_DATE, m_Date);
    ddxCheck(dx, IDC_TIME, m_Time);
    ddxCheck(dx, IDC_CAM_NUMBER, m_CamNumber);
}

void CTextInfo::showEvent(QShowEvent* e) {
    Dialog::showEvent(e);
    m_help->Attach();
}

// Undoes showEvent in reverse order, so the filter is attached only between show and hide.
void CTextInfo::hideEvent(QHideEvent* e) {
    m_help->Detach();
    Dialog::hideEvent(e);
}
