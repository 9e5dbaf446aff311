/*
 * Runs the recorder settings dialog, which exchanges the image range, averaging, replay speed and
 * play options with its members. Lists and slider range are set up before the base initialisation,
 * so the stored values have something to land on. Two controls act while the dialog is open: the
 * "set to all" box changes the group title, and releasing the slider explains the chosen speed in
 * a balloon.
 */
#include "controls/dialogs/recset.h"

#include "controls/dialogs/dialogsmodule.h"
#include "controls/dialogs/recplayspeed.h"
#include "controls/replayspeedtable.h"
#include "qt/balloon.h"
#include "qt/exchange.h"
#include "services/kamtype.h"

#include <QCursor>

#include <array>
#include <cstdio>

namespace {

constexpr int kRecsetTemplate = 512;
constexpr int IDC_FIRST = 2030, IDC_LAST = 2031, IDC_AVERAGE = 2032, IDC_SPEED = 2033, IDC_WRAP_REC = 2034,
              IDC_GROUP = 2035, IDC_SET_TO_ALL = 2053, IDC_WRAP_PLAY = 2054, IDC_REVERSE = 2055, IDC_IIR = 2071;
constexpr int kImageMin = 1, kImageMax = 10000000;
// m_Average holds the position in this list, not the number shown: index 3 stands for 8 images, 2
// to the power of 3.
constexpr std::array<const char*, 9> kAverages = {"1", "2", "4", "8", "16", "32", "64", "128", "256"};
constexpr int kLastWaitIndex = 5;  // up to here the table holds waits, beyond it steps

}  // namespace

CRecSet::CRecSet(QWidget* parent) : nyx::qt::Dialog(VelmoraDialogsModule(), kRecsetTemplate, parent) {
    onCommand(IDC_SET_TO_ALL, nyx::qt::BN_CLICKED, [this](nyx::qt::Notification&) { OnSetToAll(); });
    onNotify(IDC_SPEED, nyx::qt::NM_RELEASEDCAPTURE, [this](nyx::qt::Notification&) -> LRESULT {
        OnSliderReleased();
        return 0;
    });
}

std::string CRecSet::SpeedInfoText(int index) {
    const int step = velmora_replay::replayStep(index);
    char text[64];
    if (index <= kLastWaitIndex) {
        // Up to kLastWaitIndex the table keeps waits as negative steps: -40 becomes 40 ms and 1000
        // / 40 = 25 fps, in whole numbers. A wait of 0 takes the other branch, which avoids
        // dividing by zero.
        const int wait = -step;
        if (wait > 0) std::snprintf(text, sizeof text, "Waiting %d ms (~%d fps).", wait, 1000 / wait);
        else std::snprintf(text, sizeof text, "Waiting %d ms (max fps).", wait);
    } else {
        std::snprintf(text, sizeof text, "Step %d images.", step);
    }
    return text;
}

bool CRecSet::onInitDialog() {
    move(m_PosX, m_PosY);
    SetupSpeedSlider(itemAs<nyx::qt::Trackbar>(IDC_SPEED));
    if (auto* combo = itemAs<nyx::qt::ComboBox>(IDC_AVERAGE))
        for (const char* a : kAverages) combo->addString(QString::fromLatin1(a));
    Dialog::onInitDialog();
    SetGroupTitle();
    return true;
}

void CRecSet::doDataExchange(nyx::qt::DataExchange& dx) {
    using namespace nyx::qt;
    ddxCheck(dx, IDC_WRAP_REC, m_WrapRec);
    ddxText(dx, IDC_FIRST, m_FirstImage);
    ddvMinMaxInt(dx, m_FirstImage, kImageMin, kImageMax);
    ddxText(dx, IDC_LAST, m_LastImage);
    ddvMinMaxInt(dx, m_LastImage, kImageMin, kImageMax);
    ExchangeSpeedSlider(dx, IDC_SPEED, m_ReplaySpeed);
    ddxCBIndex(dx, IDC_AVERAGE, m_Average);
    ddxCheck(dx, IDC_SET_TO_ALL, m_SetToAll);
    ddxCheck(dx, IDC_WRAP_PLAY, m_WrapPlay);
    ddxCheck(dx, IDC_IIR, m_IIR);
    ddxCheck(dx, IDC_REVERSE, m_Reverse);
}

void CRecSet::SetGroupTitle() {
    std::string title = m_SetToAll ? "Camera settings" : m_GroupTitle;
    // Tested last, so this camera kind overrides both other titles.
    if (m_KamType == KAM_VQ4) title = "Play settings";
    setItemText(IDC_GROUP, QString::fromStdString(title));
}

void CRecSet::OnSetToAll() {
    // The title depends on m_SetToAll, so the box has to be read into it first.
    updateData(true);
    SetGroupTitle();
}

void CRecSet::OnSliderReleased() {
    QWidget* slider = item(IDC_SPEED);
    auto* bar = dynamic_cast<nyx::qt::Trackbar*>(slider);
    // The cast also gives null for a missing control, so this one test covers the later uses of
    // slider.
    if (!bar) return;
    const QString text = QString::fromStdString(SpeedInfoText(bar->pos()));
    // The balloon points at the mouse horizontally but at the slider's lower edge vertically, in
    // screen coordinates.
    const QPoint anchor(QCursor::pos().x(), slider->mapToGlobal(QPoint(0, slider->height())).y());
    nyx::qt::Balloon::show(QStringLiteral("Speed info!"), text, nyx::qt::BalloonIcon::Information, anchor,
                           nyx::qt::BALLOON_CLOSE_ON_KEY | nyx::qt::BALLOON_NO_FADE, nyx::qt::kBalloonNoticeMs);
}
