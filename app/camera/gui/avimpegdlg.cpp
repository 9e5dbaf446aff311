/*
 * Lets the user set bit rate, frame rate, picture size and quality of a video export and hands
 * them to the MCL writer. The hook fills the members from the export's settings before the dialog
 * runs, doDataExchange moves them to and from the controls, and they go back to the caller only on
 * OK. UpdateHint keeps the size list and the hint in step with width, height and frame rate.
 * m_iMode decides which controls are bound and which writer calls are made, so it must be set,
 * with a template that fits it, before doModal.
 */
#include "camera/gui/avimpegdlg.h"

#include "camera/kambase.h"
#include "mcl.h"
#include "os/hwnd.h"
#include "os/prompt.h"
#include "qt/exchange.h"
#include "qt/message.h"
#include "qt/notify.h"
#include "services/gui/aboutdlg.h"

#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace {

struct SizePreset {
    const char* name;
    int width;
    int height;
};
// The index is also the position in the size list. Entry 0 must stay the one without a size, since
// UpdateHint falls back to it and OnSelchangeSize ignores it.
constexpr SizePreset kSizes[] = {
    {"Custom", 0, 0}, {"VCD", 352, 288}, {"SVCD", 480, 576}, {"DVD", 720, 576}, {"HDTV", 1920, 1080}};

struct FpsPreset {
    const char* text;
    double fps;
};
// Ascending order matters: onInitDialog takes the first rate that is not below the wanted one.
constexpr FpsPreset kRates[] = {{"23.98", 23.98}, {"24", 24.0},    {"25", 25.0},    {"29.97", 29.97},
                                {"30", 30.0},     {"50", 50.0},    {"59.96", 59.96}, {"60", 60.0}};

// Called in the base-class initializer, so the module is registered before the base constructor
// receives its name.
const char* registered() {
    RegisterVelmoraDialogs();
    return "velmora";
}

}  // namespace

CAviMpegDlg::CAviMpegDlg(QWidget* parent, int templateId) : nyx::qt::Dialog(registered(), templateId, parent) {
    using nyx::qt::Notification;
    onCommand(1002, nyx::qt::CBN_SELCHANGE, [this](Notification&) { OnSelchangeSize(); });
    onCommand(1003, nyx::qt::BN_CLICKED, [this](Notification&) { OnCodecDlg(); });
    onCommand(1021, nyx::qt::EN_CHANGE, [this](Notification&) { OnChangeRes(1021, m_iXRes); });
    onCommand(1022, nyx::qt::EN_CHANGE, [this](Notification&) { OnChangeRes(1022, m_iYRes); });
    onCommand(1001, nyx::qt::EN_KILLFOCUS, [this](Notification&) { TakeValues(); });
    // The hint depends on the frame rate but not on the bit rate, so leaving this edit also
    // refreshes it.
    onCommand(1016, nyx::qt::EN_KILLFOCUS, [this](Notification&) {
        TakeValues();
        UpdateHint();
    });
    onCommand(1020, nyx::qt::BN_CLICKED, [this](Notification&) { TakeValues(); });
    onCommand(1140, nyx::qt::CBN_SELCHANGE, [this](Notification&) { OnSelchangeFps(); });
}

void CAviMpegDlg::doDataExchange(nyx::qt::DataExchange& dx) {
    nyx::qt::ddxControl(dx, 1002, m_sizeList);
    nyx::qt::ddxText(dx, 1021, m_iXRes);
    nyx::qt::ddxText(dx, 1022, m_iYRes);
    nyx::qt::ddxText(dx, 1004, m_strHint);
    if (m_iMode == 1) {
        nyx::qt::ddxControl(dx, 1140, m_fpsList);
    } else {
        nyx::qt::ddxText(dx, 1016, m_dFps);
        nyx::qt::ddvMinMaxDouble(dx, m_dFps, 0.1, 200.0);
    }
    nyx::qt::ddxText(dx, 1001, m_iBitrate);
    nyx::qt::ddvMinMaxInt(dx, m_iBitrate, 500, 52000);
    nyx::qt::ddxCheck(dx, 1020, m_iQuality);
}

void CAviMpegDlg::UpdateHint() {
    int index = 0;
    for (int i = 1; i < static_cast<int>(std::size(kSizes)); ++i)
        if (kSizes[i].width == m_iXRes && kSizes[i].height == m_iYRes) index = i;
    if (m_sizeList) m_sizeList->setCurrentIndex(index);
    char hint[64];
    // A quarter bit per pixel: 720 x 576 at 25 frames per second gives 2592 kbit/s.
    std::snprintf(hint, sizeof hint, "> %d kbit/s",
                  static_cast<int>(m_dFps * m_iXRes * m_iYRes * 0.25 / 1000.0));
    m_strHint = hint;
    // Showing the members must not run the text-change handlers again.
    const bool locked = notifyLocked();
    setNotifyLocked(true);
    updateData(false);
    setNotifyLocked(locked);
}

void CAviMpegDlg::PassBitRate() {
    MclVideoSetBitRate(m_hMcl, m_iBitrate, m_iMode == 2 ? 0 : m_iBitrate, m_iMode == 2 ? 0 : m_iBitrate);
    MclVideoSetFormat(m_hMcl, m_iXRes, m_iYRes, 24);
}

bool CAviMpegDlg::onInitDialog() {
    nyx::qt::Dialog::onInitDialog();
    for (const SizePreset& s : kSizes) m_sizeList->addItem(QString::fromLatin1(s.name));
    if (m_fpsList)
        for (const FpsPreset& r : kRates) m_fpsList->addItem(QString::fromLatin1(r.text));
    UpdateHint();
    PassBitRate();
    if (m_iMode == 0) {
        enableItem(1020, false);
        enableItem(1003, m_hMcl != 0);
    } else if (m_iMode == 1) {
        // Starting from the last entry turns rates above 60 into 60. Otherwise 26.0 picks 29.97,
        // and m_dFps takes the listed rate so that member and list agree.
        int pick = static_cast<int>(std::size(kRates)) - 1;
        for (int i = 0; i < static_cast<int>(std::size(kRates)); ++i)
            if (kRates[i].fps >= m_dFps) {
                pick = i;
                break;
            }
        m_fpsList->setCurrentIndex(pick);
        m_dFps = kRates[pick].fps;
        enableItem(1020, true);
        enableItem(1003, false);
    } else {
        enableItem(1020, false);
        enableItem(1003, false);
    }
    return true;
}

void CAviMpegDlg::OnSelchangeSize() {
    const int index = m_sizeList ? m_sizeList->currentIndex() : -1;
    if (index < 1 || index >= static_cast<int>(std::size(kSizes))) return;
    m_iXRes = kSizes[index].width;
    m_iYRes = kSizes[index].height;
    UpdateHint();
}

// Reads just the edited field instead of calling updateData(true), so a half-typed size does not
// set off the range checks of the other fields. An empty text counts as 0.
void CAviMpegDlg::OnChangeRes(int id, int& value) {
    const std::string text = itemText(id).left(30).toStdString();
    value = std::atoi(text.c_str());
    UpdateHint();
}

void CAviMpegDlg::TakeValues() { updateData(true); }

void CAviMpegDlg::OnSelchangeFps() {
    const int index = m_fpsList ? m_fpsList->currentIndex() : -1;
    if (index >= 0 && index < static_cast<int>(std::size(kRates))) m_dFps = kRates[index].fps;
}

void CAviMpegDlg::OnCodecDlg() {
    MclVideoSetBitRate(m_hMcl, m_iBitrate, m_iBitrate, m_iBitrate);
    MclVideoSetFormat(m_hMcl, m_iXRes, m_iYRes, 24);
    if (m_iMode == 1) MclVideoSetQuality(m_hMcl, m_iQuality ? 1.0 : 0.0);
    MclVideoSetFrameRate(m_hMcl, m_dFps);
    // The codec dialog may have changed the rate. It goes into the edit as well as the member, or
    // the next updateData(true) would bring the old number back.
    if (MclVideoHasCodecDlg(m_hMcl) && MclVideoShowCodecDlg(m_hMcl)) {
        int rate = 0, unused1 = 0, unused2 = 0;
        MclVideoGetBitRate(m_hMcl, &rate, &unused1, &unused2);
        m_iBitrate = rate;
        setItemText(1001, QString::number(m_iBitrate));
    }
}

void CAviMpegDlg::onOK() {
    PassBitRate();
    if (m_iMode != 2) MclVideoSetQuality(m_hMcl, m_iQuality ? 1.0 : 0.0);
    MclVideoSetFrameRate(m_hMcl, m_dFps);
    nyx::qt::Dialog::onOK();
}

void InstallVideoExportDialog() {
    CKamBase::SetVideoExportDialogHook([](HWND parent, VideoExportSettings& v) {
        CAviMpegDlg dlg(qobject_cast<QWidget*>(nyx::qt::objectOf(parent)), v.templateId);
        dlg.m_iMode = v.mode;
        dlg.m_hMcl = v.writer;
        dlg.m_iQuality = v.quality;
        dlg.m_dFps = v.fps;
        dlg.m_iXRes = v.width;
        dlg.m_iYRes = v.height;
        dlg.m_iBitrate = v.bitRate;
        // Anything but OK returns before v is written, so the caller's settings stay as they were.
        if (dlg.doModal() != nyx::os::IDOK) return false;
        v.quality = dlg.m_iQuality;
        v.fps = dlg.m_dFps;
        v.width = dlg.m_iXRes;
        v.height = dlg.m_iYRes;
        v.bitRate = dlg.m_iBitrate;
        return true;
    });
}
