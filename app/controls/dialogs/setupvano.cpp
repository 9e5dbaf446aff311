/*
 * Offers shutter and readout radio groups and greys the choices the camera does not allow. Opening
 * the dialog derives the state from type, flags and the current shutter; each shutter click reads
 * the controls back and decides again about the readout group.
 */
#include "controls/dialogs/setupvano.h"

#include "controls/dialogs/dialogsmodule.h"
#include "qt/exchange.h"

namespace {
constexpr int kSetupvanoTemplate = 799;
constexpr int IDC_ROLLING = 2123, IDC_GLOBAL = 2124, IDC_GLOBAL_RESET = 2125;
constexpr int IDC_READOUT_FIRST = 2126, IDC_READOUT_LAST = 2130;
constexpr std::int32_t kTypeNoReadoutChoice = 0x1310;

// Types whose readout mode can be chosen (with the rolling shutter).
bool readoutSelectable(std::int32_t type) { return type == 0x1300 || type == 0x1320 || type == 0x1302 || type == 0x1340; }
}  // namespace

CSetupVano::CSetupVano(QWidget* parent) : nyx::qt::Dialog(VelmoraDialogsModule(), kSetupvanoTemplate, parent) {
    for (int id : {IDC_ROLLING, IDC_GLOBAL, IDC_GLOBAL_RESET})
        onCommand(id, nyx::qt::BN_CLICKED, [this](nyx::qt::Notification&) { OnShutter(); });
}

void CSetupVano::doDataExchange(nyx::qt::DataExchange& dx) {
    nyx::qt::ddxRadio(dx, IDC_ROLLING, m_Shutter);
    nyx::qt::ddxRadio(dx, IDC_READOUT_FIRST, m_Readout);
}

void CSetupVano::EnableReadout(bool enable) {
    for (int id = IDC_READOUT_FIRST; id <= IDC_READOUT_LAST; ++id) enableItem(id, enable);
    // A disabled group falls back to its first readout mode. updateData(false) writes the shutter
    // group too, so m_Shutter must already match the screen.
    if (!enable) {
        m_Readout = 0;
        updateData(false);
    }
}

bool CSetupVano::onInitDialog() {
    Dialog::onInitDialog();
    if (m_TypeCode == kTypeNoReadoutChoice || m_SensorFlag == 1 || m_Shutter > 0) EnableReadout(false);
    const auto caps = static_cast<std::uint32_t>(m_Caps);
    if (caps & kCapNoGlobalShutter)
        for (int id : {IDC_ROLLING, IDC_GLOBAL, IDC_GLOBAL_RESET}) enableItem(id, false);
    // The order matters: global reset starts disabled and its capability bit enables it last. With
    // both bits set (0x180000), rolling and global reset end up usable and global stays grey.
    enableItem(IDC_GLOBAL_RESET, false);
    if (caps & kCapGlobalReset) {
        enableItem(IDC_ROLLING, true);
        enableItem(IDC_GLOBAL_RESET, true);
    }
    return true;
}

void CSetupVano::OnShutter() {
    // Fetches the clicked button into m_Shutter first; the test below would otherwise use the
    // previous shutter.
    updateData(true);
    EnableReadout(readoutSelectable(m_TypeCode) && m_Shutter == 0 && m_SensorFlag == 0);
}
