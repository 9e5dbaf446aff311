// Camera settings files and set-to-all: Save Camera Settings writes the
// setting set of every present camera into a settings file (.ncs), Load
// Camera Settings applies such a file camera by camera, Set to all Channels
// copies chosen parts of one camera's set to all cameras, and Setup Set to
// chooses those parts (program setting Set2All).
#include "camera/kamfiles.h"
#include "commands/camsettingsfile.h"
#include "commands/camsettingsmerge.h"
#include "commands/filevalues.h"
#include "commands/mfile.h"
#include "commands/mfilerules.h"
#include "controls/dialogs/set2all.h"
#include "drivers/board/kamslot.h"
#include "frame/frametrace.h"
#include "frame/mainframe.h"
#include "os/files.h"
#include "services/gui/extmsgbox.h"
#include "services/registryvalues.h"
#include "services/textcase.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using velmora_ncs::CameraSettings;

namespace {

const char* const kSettingsFilter = "Settings-File (*.ncs)|*.ncs|All Files (*.*)|*.*||";
constexpr int kTestTimingSize = 200;             // the text buffer length testcoc is told

std::string readSettingsPath() {
    char buf[200] = {};
    unsigned size = sizeof buf - 1;
    if (ReadRegistryValue("Velmora", "SPath", buf, &size, nyx::os::HKEY_CURRENT_USER) != 0) return {};
    buf[sizeof buf - 1] = '\0';
    return buf;
}

void writeSettingsPath(const std::string& folder) {
    WriteRegistryValue("Velmora", "SPath", nyx::os::REG_SZ, folder.c_str(), static_cast<unsigned>(folder.size() + 1),
                       nyx::os::HKEY_CURRENT_USER);
}

std::string& saveFolder() {
    static std::string f;  // none yet: the documents folder
    return f;
}
std::string& loadFolder() {
    static std::string f;  // none yet: the documents folder
    return f;
}

// The file dialog of both commands: the settings filter, no panel.
void prepareDialog(CMFile& dlg, const std::string& folder, const char* title, const char* ok, bool use6Digits) {
    dlg.ofn.initialDir = folder;
    dlg.ofn.title = title;
    dlg.SetOkText(ok);
    dlg.SetCancelText("Cancel");
    dlg.SetLabel(1, "Filetype:");
    dlg.SetLabel(2, "Filename:");
    dlg.SetLabel(3, "Search in:");
    dlg.use6Digits = use6Digits ? 1 : 0;
}

// A camera's setting set (the camera fills a zeroed set; its answer is not examined).
CameraSettings readSettings(CKamSlot& slot) {
    int v[8] = {};
    int analog[3] = {};
    char timing[CamSettingSet::kTimingSize] = {};
    slot.getsettings(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], timing, &analog[0], &analog[1],
                     &analog[2]);
    CameraSettings s;
    s.mode = v[0];
    s.trigger = v[1];
    s.roiX1 = v[2];
    s.roiX2 = v[3];
    s.roiY1 = v[4];
    s.roiY2 = v[5];
    s.binHorz = v[6];
    s.binVert = v[7];
    s.timing.assign(timing, strnlen(timing, sizeof timing - 1));
    s.analog1 = analog[0];
    s.analog2 = analog[1];
    s.analog3 = analog[2];
    return s;
}

// setdialogcam, then setcoc; 0 when both took the set.
int applySettings(CKamSlot& slot, const CameraSettings& s) {
    const int a = slot.setdialogcam(s.mode, s.roiX1, s.roiX2, s.roiY1, s.roiY2, s.binHorz, s.binVert, s.timing.c_str(),
                                    s.analog1, s.analog2);
    const int b = slot.setcoc(s.mode, s.trigger, s.roiX1, s.roiX2, s.roiY1, s.roiY2, s.binHorz, s.binVert,
                              s.timing.c_str(), s.analog1, s.analog2, s.analog3);
    return a != 0 ? a : b;
}

// The camera checks and corrects a set for itself. The slot answers the
// first two analog values of a VQ4 or Lorvanta camera as 0, which a VQ4
// camera would take as "the first pixel rate, no conversion factor": the set
// keeps the values it was built with (the target's own, or the source's
// where "Analog Values" copies them).
void testSettings(CKamSlot& slot, CameraSettings& s) {
    char timing[CamSettingSet::kTimingSize] = {};
    std::snprintf(timing, sizeof timing, "%s", s.timing.c_str());
    const int analog1 = s.analog1, analog2 = s.analog2;
    slot.testcoc(&s.mode, &s.trigger, &s.roiX1, &s.roiX2, &s.roiY1, &s.roiY2, &s.binHorz, &s.binVert, timing,
                 kTestTimingSize, &s.analog1, &s.analog2, &s.analog3);
    s.analog1 = analog1, s.analog2 = analog2;
    s.timing.assign(timing, strnlen(timing, sizeof timing - 1));
}

}  // namespace

void CMainFrame::RegisterCameraSettingsCommands() {
    commands_.add(ID_CAMERA_LOAD_SETTINGS, [this](int) { OnLoadCameraSettings(); },
                  [this](nyx::qt::CmdUI& ui) { OnUpdateLoadCameraSettings(ui); });
    commands_.add(ID_CAMERA_SAVE_SETTINGS, [this](int) { OnSaveCameraSettings(); },
                  [this](nyx::qt::CmdUI& ui) { OnUpdateSaveCameraSettings(ui); });
    commands_.add(ID_SET_TO_ALL, [this](int) { OnSetToAllChannels(); },
                  [this](nyx::qt::CmdUI& ui) { OnUpdateSetToAllChannels(ui); });
    commands_.add(ID_SETUP_SET_TO, [this](int) { OnSetupSetTo(); });
}

void CMainFrame::OnUpdateLoadCameraSettings(nyx::qt::CmdUI& ui) {
    if (!camerasInitialised) return;
    ui.enable(!demoMode && !singleRunning && !continuousRun);
}

void CMainFrame::OnUpdateSaveCameraSettings(nyx::qt::CmdUI& ui) { OnUpdateLoadCameraSettings(ui); }

int CMainFrame::SetToAllSource() {
    for (int c = 0; c < numSlots && c < kSlots; ++c)
        if (camPresent[c] && camSlots[c] && camSlots[c]->GetDialogCam() != 0) return c;
    return -1;
}

void CMainFrame::OnUpdateSetToAllChannels(nyx::qt::CmdUI& ui) {
    ui.enable(sameModelFamily && camerasInitialised && SetToAllSource() >= 0);
}

void CMainFrame::OnSaveCameraSettings() {
    FRAME_TRACE();
    const std::string stored = readSettingsPath();
    if (!stored.empty()) saveFolder() = stored;
    CMFile dlg(false, ".ncs", nullptr, CMFile::OFN_OVERWRITEPROMPT | CMFile::OFN_HIDEREADONLY, kSettingsFilter, this, 0,
               vistaFileDialog != 0);
    prepareDialog(dlg, saveFolder(), "Save Settings", "Save", use6Digits != 0);
    if (dlg.DoModal() != 1) return;
    const std::string path = dlg.pathName;
    saveFolder() = velmora_file::FolderOf(path);
    if (velmora_text::LowerCase(dlg.fileExt) != "ncs") {
        ExtMessageBox("File Type not supported!", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
        return;
    }
    writeSettingsPath(saveFolder());
    std::string bytes;
    for (int c = 0; c < numSlots && c < kSlots; ++c) {
        if (!camPresent[c] || !camSlots[c]) continue;
        const velmora_ncs::RecordBytes r = velmora_ncs::EncodeRecord(readSettings(*camSlots[c]));
        bytes.append(reinterpret_cast<const char*>(r.data()), r.size());
    }
    // a file that did not arrive whole must not look saved, nor cost the one there before
    if (!nyx::os::replaceFileContent(path, bytes)) {
        // the cause, as the image writers give it
        const std::string cause = nyx::camera::FailureCause(path, errno);
        ExtMessageBox(("Error writing " + MarkupLiteral(path) + "!\r\n" + MarkupLiteral(cause)).c_str(),
                      EMB_OK | EMB_ICONSTOP, 0, this);
    }
}

void CMainFrame::OnLoadCameraSettings() {
    FRAME_TRACE();
    const std::string stored = readSettingsPath();
    if (!stored.empty()) loadFolder() = stored;
    CMFile dlg(true, ".ncs", nullptr, CMFile::OFN_HIDEREADONLY, kSettingsFilter, this, 0, vistaFileDialog != 0);
    prepareDialog(dlg, loadFolder(), "Load Settings", "Load", use6Digits != 0);
    if (dlg.DoModal() != 1) return;
    const std::string path = dlg.GetPathName();
    loadFolder() = velmora_file::FolderOf(path);
    if (velmora_text::LowerCase(velmora_file::ExtensionOf(path)) != "ncs") {
        ExtMessageBox("File type not supported!", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
        return;
    }
    writeSettingsPath(loadFolder());
    // records beyond the last camera there can be are never applied
    std::vector<velmora_ncs::RecordBytes> records;
    if (!velmora_ncs::ReadSettingsFile(path, kSlots, records)) {
        ExtMessageBox("Error loading settings!", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
        return;
    }
    std::size_t next = 0;
    for (int c = 0; c < numSlots && c < kSlots && next < records.size(); ++c) {
        if (!camPresent[c] || !camSlots[c]) continue;
        CameraSettings s;
        // a record whose text the camera cannot hold is not handed over
        const bool taken = velmora_ncs::DecodeRecord(records[next++].data(), s) == velmora_ncs::RecordStatus::Ok &&
                           applySettings(*camSlots[c], s) == 0;
        if (!taken) ExtMessageBox("Error loading settings!", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
    }
    RefreshSettingsView();
}

void CMainFrame::OnSetupSetTo() {
    FRAME_TRACE();
    CSet2All dlg(this);
    dlg.SetBits(static_cast<std::uint32_t>(set2AllMask));
    if (dlg.DoModal() != 1) return;
    set2AllMask = static_cast<std::int32_t>(dlg.Bits() & velmora_ncs::kSet2AllMask);
    const DWORD value = static_cast<DWORD>(set2AllMask);
    WriteRegistryValue("Velmora", "Set2All", nyx::os::REG_DWORD, &value, sizeof value, nyx::os::HKEY_CURRENT_USER);
}

void CMainFrame::OnSetToAllChannels() {
    FRAME_TRACE();
    const int source = SetToAllSource();
    if (source < 0) return;
    const CameraSettings s = readSettings(*camSlots[source]);
    const auto mask = static_cast<std::uint32_t>(set2AllMask);
    for (int c = 0; c < numSlots && c < kSlots; ++c) {
        if (!camPresent[c] || !camSlots[c]) continue;
        CameraSettings n = velmora_ncs::MergeForTarget(mask, s, readSettings(*camSlots[c]));
        testSettings(*camSlots[c], n);
        applySettings(*camSlots[c], n);
    }
}
