/*
 * Edits an image count between 10 and a given maximum: leaving the field lowers a count that is
 * too high, and the data exchange checks both limits.
 */
#include "camera/gui/recordermemsetup.h"

#include "camera/gui/guiresources.h"
#include "qt/exchange.h"
#include "qt/notify.h"

namespace {
constexpr int kRecordermemsetupTemplate = 187;
constexpr int kImages = 1141;
constexpr int kMaximum = 1143;
constexpr std::uint32_t kMinImages = 10;
}  // namespace

CRecorderMemSetup::CRecorderMemSetup(QWidget* parent) : nyx::qt::Dialog(CameraDialogModule(), kRecordermemsetupTemplate, parent) {
    onCommand(kImages, nyx::qt::EN_KILLFOCUS, [this](nyx::qt::Notification&) { OnKillfocusImages(); });
}

bool CRecorderMemSetup::onInitDialog() { return Dialog::onInitDialog(); }

void CRecorderMemSetup::doDataExchange(nyx::qt::DataExchange& dx) {
    unsigned images = m_iImages, maximum = m_iMaxImages;
    nyx::qt::ddxText(dx, kImages, images);
    // Comes after the count's exchange, so that on saving it checks the value just read from the
    // field.
    nyx::qt::ddvMinMaxUInt(dx, images, kMinImages, maximum);
    nyx::qt::ddxText(dx, kMaximum, maximum);
    m_iImages = images;
    m_iMaxImages = maximum;
}

// Leaving the count lowers it to the maximum; a count below the minimum is
// left for OK to refuse.
void CRecorderMemSetup::OnKillfocusImages() {
    unsigned images = 0;
    // Text that is not a number stays as typed.
    if (!nyx::qt::parseUIntText(itemText(kImages).toStdString(), images)) return;
    // With a maximum of 50, 80 becomes 50 while 5 stays.
    if (images > m_iMaxImages) {
        m_iImages = m_iMaxImages;
        setItemText(kImages, QString::number(m_iImages));
    }
}
