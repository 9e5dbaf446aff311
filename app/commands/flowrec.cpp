// Record with 'Flowfile': every present and enabled camera gets a flow file
// (one timing line per image) and the next recording, single acquisition or
// direct recording takes its timing from it, image by image. Chosen again
// while it is on, it switches flow-file recording off.
#include "commands/filevalues.h"
#include "commands/mfilerules.h"
#include "frame/frametrace.h"
#include "frame/mainframe.h"

#include "camera/memdistribution.h"
#include "drivers/board/kamslot.h"
#include "os/prompt.h"
#include "qt/file_dialog.h"
#include "services/gui/extmsgbox.h"
#include "services/registryvalues.h"
#include "services/textcase.h"

#include <cstdio>

namespace {

// What the command keeps for the program's life.
struct FlowMemory {
    std::uint8_t chosen[MainFrameState::kSlots] = {};  // a txt file was chosen for the slot once
    std::string folder;  // none chosen yet: the file dialogs' start folder
    std::string stem = "NYXTest";
    std::string fileName = "NYXTest.txt";
    std::string ext, path;
};
FlowMemory& flowMemory() {
    static FlowMemory m;
    return m;
}

std::string valueName(int slot) {
    char name[16];
    std::snprintf(name, sizeof name, "LoadFlow%d", slot);
    return name;
}

}  // namespace

void CMainFrame::ForgetFlowFile(int camera) {
    if (camera >= 0 && camera < kSlots) flowMemory().chosen[camera] = 0;
}

bool CMainFrame::HasFlowFile(int camera) const {
    return camera >= 0 && camera < kSlots && flowMemory().chosen[camera];
}

void CMainFrame::RegisterFlowFileCommands() {
    commands_.add(ID_FILE_FLOWFILE, [this](int) { OnRecordWithFlowfile(); },
                  [this](nyx::qt::CmdUI& ui) { OnUpdateRecordWithFlowfile(ui); });
}

void CMainFrame::OnUpdateRecordWithFlowfile(nyx::qt::CmdUI& ui) {
    if (!camerasInitialised) return;
    const int alloc = memDistribution ? memDistribution->iState : 0;
    bool off = referenceRunning || singleRunning || previewRunning || replaying || demoMode || multiWindowOpen ||
               sequenceOutputRunning || alloc == 0 || alloc == 2;
    if (numSlots > 1)
        for (int i = 0; i < numSlots && i < kSlots; ++i)
            if (camType[i] == KAM_VQ4) off = true;
    // the flag goes with the command: nothing starts with flow files it cannot switch off
    if (off) flowFileRecording = 0;
    ui.enable(!off);
    ui.setCheck(flowFileRecording ? 1 : 0);
}

void CMainFrame::OnRecordWithFlowfile() {
    FRAME_TRACE();
    if (flowFileRecording || demoMode) {
        flowFileRecording = 0;
        return;
    }
    FlowMemory& m = flowMemory();
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!camPresent[i] || !camEnabled[i] || !camSlots[i]) continue;
        char stored[200] = {};
        unsigned size = sizeof stored - 1;
        if (ReadRegistryValue("Velmora", valueName(i).c_str(), stored, &size, nyx::os::HKEY_CURRENT_USER) == 0 &&
            stored[0])
            m.folder = stored;
        for (;;) {
            nyx::os::PromptRequest req;
            req.kind = nyx::os::PromptKind::FileOpen;
            char title[40];
            if (numSlots > 1)
                std::snprintf(title, sizeof title, "Load Flowfile for Cam %d", i + 1);
            else
                std::snprintf(title, sizeof title, "Load Flowfile");
            req.text = title;
            req.caption = title;
            req.filter = "NYX Flowfile (*.txt)|*.txt|All Files (*.*)|*.*||";
            // the proposed name in its folder, with the kind's extension
            std::string start = nyx::qt::fileDialogStartFolder(m.folder.substr(0, 499));
            if (!start.empty() && start.back() != '/') start += '/';
            req.initialPath = start + m.stem.substr(0, 299) + ".txt";
            const nyx::os::PromptAnswer answer = nyx::os::prompt(req);
            if (answer.button != nyx::os::IDOK || answer.paths.empty()) {
                i = kSlots;  // Cancel: the remaining cameras are not asked
                break;
            }
            std::string path = answer.paths.front();
            // the dialog's default extension for a name typed without one
            if (velmora_file::ExtensionOf(path).empty()) path += ".txt";
            m.path = path;
            m.fileName = velmora_file::FileNameOf(path);
            m.folder = velmora_file::FolderOf(path);
            const std::string ext = velmora_text::LowerCase(velmora_file::ExtensionOf(path));
            m.ext = ext;
            const std::size_t dot = m.fileName.rfind('.');
            m.stem = dot == std::string::npos ? m.fileName : m.fileName.substr(0, dot);
            if (ext != "txt") {
                ExtMessageBox("File Type not supported!", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
                continue;
            }
            WriteRegistryValue("Velmora", valueName(i).c_str(), nyx::os::REG_SZ, m.folder.c_str(),
                               static_cast<unsigned>(m.folder.size() + 1), nyx::os::HKEY_CURRENT_USER);
            m.chosen[i] = 1;
            flowFileRecording = 1;
            if (camSlots[i]->LoadFlowFile(path) == 0) break;
            ExtMessageBox("Error loading flowfile!\r\nTry another file.", EMB_OK | EMB_ICONSTOP, 0, this);
        }
    }
    for (int i = 0; i < numSlots && i < kSlots; ++i)
        if (camPresent[i] && camEnabled[i] && !m.chosen[i]) flowFileRecording = 0;
}
