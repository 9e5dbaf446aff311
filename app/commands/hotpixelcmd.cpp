// The hot-pixel commands of the Camera menu: Create Hot Pixel List (the
// camera choice, then the hot-pixel dialog of the camera base for the chosen
// camera) and Hotpixel Correction (one ".hot" file per camera, handed to the
// cameras; chosen again it switches the correction off).
#include "commands/commandfiles.h"
#include "commands/filevalues.h"
#include "commands/hotpixelcmdfile.h"
#include "frame/frametrace.h"
#include "frame/mainframe.h"

#include "camera/gui/hotpixeldlg.h"
#include "drivers/board/kamslot.h"
#include "qt/file_dialog.h"
#include "services/gui/extmsgbox.h"
#include "services/registryvalues.h"
#include "services/textcase.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// What the correction command keeps for the program's life.
struct HotPixelMemory {
    std::string folder;  // none chosen yet: the file dialogs' start folder
    std::string stem = "NYXTest";
    std::string fileName = "NYXTest.hot";
    std::string fullPath;
    std::string extension;
    std::string initialDir;   // at most 500 characters
    std::string initialName;  // at most 300 characters
    std::uint8_t loaded[MainFrameState::kSlots] = {};  // a list was loaded for the camera once
};

namespace {

constexpr const char* kFilter = "NYX Hotpixel File (*.hot)|*.hot|All Files (*.*)|*.*||";
static_assert(velmora_file::kLongestHotPixelFile == hotpixelfile::kHeaderSize + 0xFFFF * sizeof(HotPixel));

std::string registryText(const char* name) {
    char buffer[200] = {};
    unsigned size = sizeof buffer - 1;
    if (ReadRegistryValue("Velmora", name, buffer, &size, nyx::os::HKEY_CURRENT_USER) != 0) return {};
    return buffer;
}

void storeRegistryText(const char* name, const std::string& text) {
    WriteRegistryValue("Velmora", name, nyx::os::REG_SZ, text.c_str(), static_cast<unsigned>(text.size() + 1),
                       nyx::os::HKEY_CURRENT_USER);
}

}  // namespace

void CMainFrame::OnCreateHotPixelList() {
    FRAME_TRACE();
    pendingCommand = ID_CAMERA_CREATE_HOTPIXEL;
    SetCameraChoiceAnchor(cameraToolsBar, ID_CAMERA_CREATE_HOTPIXEL);
    ChooseCamera();
}

void CMainFrame::OpenHotPixelDialog(int c) {
    CKamSlot* slot = camSlots[c];
    if (!slot || !slot->CameraObject() || !slot->CopyShownImage()) return;
    CloseHotPixelDialog();
    auto* dialog = new CHotPixel(this, slot->CameraObject());
    dialog->createModeless();
    hotPixelDialog = dialog;
}

void CMainFrame::CloseHotPixelDialog() {
    delete static_cast<CHotPixel*>(hotPixelDialog);
    hotPixelDialog = nullptr;
}

void CMainFrame::SwitchHotPixelsOff() {
    for (int i = 0; i < numSlots && i < kSlots; ++i)
        if (camPresent[i] && camSlots[i]) camSlots[i]->SetHotPixelList(nullptr, 0, 0);
    if (hotPixelMemory_)
        for (std::uint8_t& loaded : hotPixelMemory_->loaded) loaded = 0;
}

void CMainFrame::ForgetHotPixelList(int camera) {
    if (camera < 0 || camera >= kSlots) return;
    if (camPresent[camera] && camSlots[camera]) camSlots[camera]->SetHotPixelList(nullptr, 0, 0);
    if (hotPixelMemory_) hotPixelMemory_->loaded[camera] = 0;
}

bool CMainFrame::HasHotPixelList(int camera) const {
    return camera >= 0 && camera < kSlots && hotPixelMemory_ && hotPixelMemory_->loaded[camera];
}

void CMainFrame::OnHotpixelCorrection() {
    FRAME_TRACE();
    if (hotPixelCorrection) {
        hotPixelCorrection = 0;
        SwitchHotPixelsOff();
        return;
    }
    if (!hotPixelMemory_) hotPixelMemory_ = std::make_shared<HotPixelMemory>();
    HotPixelMemory& m = *hotPixelMemory_;
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        CKamSlot* slot = camSlots[i];
        if (!camPresent[i] || !camEnabled[i] || !slot) continue;
        char pathName[32], fileName[32];
        std::snprintf(pathName, sizeof pathName, "PathHot%d", i);
        std::snprintf(fileName, sizeof fileName, "FileHot%d", i);
        const std::string storedPath = registryText(pathName);
        const std::string storedFile = registryText(fileName);
        m.initialDir = (storedPath.empty() ? m.folder : storedPath).substr(0, 499);
        // a proposed name carries the kind's extension: the dialog opens existing files only
        m.initialName = (storedFile.empty() ? m.stem + ".hot" : storedFile).substr(0, 299);

        nyx::qt::FileDialogRequest request;
        request.save = false;
        char title[64];
        if (numSlots > 1) std::snprintf(title, sizeof title, "Load Hotpixelfile for Cam %d", i + 1);
        else std::snprintf(title, sizeof title, "Load Hotpixelfile");
        request.title = title;
        request.filter = kFilter;
        request.filterIndex = 1;
        request.flags = nyx::qt::OFN_OVERWRITEPROMPT;
        request.initialDir = m.initialDir;
        request.initialName = m.initialName;
        const nyx::qt::FileDialogResult result = nyx::qt::runFileDialog(request);
        if (!result.accepted || result.paths.empty()) break;

        m.fullPath = result.paths.front();
        const std::size_t slash = m.fullPath.find_last_of("/\\");
        m.fileName = slash == std::string::npos ? m.fullPath : m.fullPath.substr(slash + 1);
        // the dialog's default extension for a name typed without one
        if (m.fileName.find('.') == std::string::npos) {
            m.fullPath += ".hot";
            m.fileName += ".hot";
        }
        m.folder = slash == std::string::npos ? std::string() : m.fullPath.substr(0, slash + 1);
        const std::size_t dot = m.fullPath.find_last_of('.');
        m.extension = velmora_text::LowerCase(dot == std::string::npos ? std::string() : m.fullPath.substr(dot + 1));
        m.stem = m.fileName.substr(0, m.fileName.find_last_of('.'));

        if (m.extension != "hot") {
            ExtMessageBox("File Type not supported!", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
            continue;
        }
        storeRegistryText(pathName, m.folder);
        storeRegistryText(fileName, m.fileName);
        std::string text;
        const velmora_file::FileRead read =
            velmora_file::ReadCommandFile(m.fullPath, velmora_file::kLongestHotPixelFile, text);
        // a FIFO, device or socket cannot be opened as a file: the same answer as a missing one
        if (read == velmora_file::FileRead::Missing || read == velmora_file::FileRead::NotRegular) {
            ExtMessageBox("File not found!", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
            continue;
        }
        if (read != velmora_file::FileRead::Ok) {
            ExtMessageBox(velmora_file::FileReadMessage(read, m.fullPath).c_str(), EMB_OK | EMB_ICONEXCLAMATION, 0, this);
            continue;
        }
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        // Records are checked against the whole sensor: the camera skips those outside its current region.
        int sensorWidth = 0, sensorHeight = 0;
        slot->GetMaxSize(&sensorWidth, &sensorHeight);
        sensorWidth = std::max(sensorWidth, slot->GetWidth());
        sensorHeight = std::max(sensorHeight, slot->GetHeight());
        const hotpixelfile::Parsed parsed = hotpixelfile::Parse(bytes.data(), bytes.size(), sensorWidth, sensorHeight);
        switch (parsed.status) {
        case hotpixelfile::Parsed::Ok: break;
        case hotpixelfile::Parsed::BadHeader: return;  // not a hot-pixel file: the command ends without a word
        case hotpixelfile::Parsed::Short:
            // a damaged file ends the command like a bad header, but says why
            ExtMessageBox("Hotpixel file damaged!\r\nThe file ends before its last hotpixel.",
                          EMB_OK | EMB_ICONEXCLAMATION, 0, this);
            return;
        case hotpixelfile::Parsed::Outside:
            ExtMessageBox("Hotpixel file does not fit this camera!\r\nA hotpixel lies outside of the image.",
                          EMB_OK | EMB_ICONEXCLAMATION, 0, this);
            return;
        }
        hotPixelCorrection = 1;
        m.loaded[i] = 1;
        const HotPixel none{};
        slot->SetHotPixelList(parsed.records.empty() ? &none : parsed.records.data(),
                              static_cast<int>(parsed.records.size()), 1);
        // the camera takes the region of its image from its settings, as at the start of a long exposure
        slot->ReloadSettings(0, nullptr, nullptr);
        slot->CorrectHotPixels(1);
        ShowCameraImages(i);
    }
    for (int i = 0; i < numSlots && i < kSlots; ++i)
        if (camPresent[i] && camEnabled[i] && camSlots[i] && !m.loaded[i]) hotPixelCorrection = 0;
    if (!hotPixelCorrection) SwitchHotPixelsOff();
}

void CMainFrame::RegisterHotPixelCommands() {
    commands_.add(
        ID_CAMERA_CREATE_HOTPIXEL, [this](int) { OnCreateHotPixelList(); },
        [this](nyx::qt::CmdUI& ui) { ui.enable(!demoMode); });
    commands_.add(
        ID_CAMERA_HOTPIXEL, [this](int) { OnHotpixelCorrection(); },
        [this](nyx::qt::CmdUI& ui) {
            ui.enable(!demoMode);
            ui.setCheck(hotPixelCorrection ? 1 : 0);
        });
}
