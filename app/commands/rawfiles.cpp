// Raw image files (b16, 16-bit TIFF): Open Raw File, files dropped on the
// window, files handed over by a later start and the command line's file,
// all through LoadImageFile; Save Raw File with numbered names, all cameras'
// images and the quick save of the key handler.
#include "camera/memdistribution.h"
#include "commands/filevalues.h"
#include "commands/mfile.h"
#include "commands/mfilerules.h"
#include "commands/viewwindow.h"
#include "camera/kamfiles.h"
#include "drivers/board/kamslot.h"
#include "frame/frametrace.h"
#include "frame/mainframe.h"
#include "qt/mdi.h"
#include "services/gui/extmsgbox.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "services/textcase.h"
#include "windows/camwinanz.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Status code that LoadImageFile hands to OnKamImage once a file has been processed.
constexpr int kLoadedImageState = 12;

using velmora_file::ReadStringValue;
using velmora_file::WriteStringValue;

void fileError(const char* what, int code, QWidget* parent) { velmora_file::ReportFileError(what, code, parent); }

// What the file commands keep for the program's life.
struct RawFileMemory {
    std::string openFolder;  // none yet: the documents folder
    std::string saveFolder;  // none yet: the documents folder
    std::string stem = "NYXTest";
    std::string lastFile = "NYXTest.b16";
    std::string lastExt, lastPath;
    std::string defaultExt = ".b16";
    // The last choice to split a double image; OnSaveRawFile drops it as soon as it meets an image
    // that is not double.
    bool splitChoice = false;
};
// Built on first use and shared by the open and save commands. The folders and the stem kept here
// are fallbacks: a non-empty "Path" or "File" value from the registry goes first.
RawFileMemory& memory() {
    static RawFileMemory m;
    return m;
}

}  // namespace

void CMainFrame::RegisterRawFileCommands() {
    // Both commands are greyed while a single or continuous run is active.
    const auto idle = [this](nyx::qt::CmdUI& ui) { ui.enable(!singleRunning && !continuousRun); };
    commands_.add(ID_FILE_OPEN_RAW, [this](int) { OnOpenRawFile(); }, idle);
    commands_.add(ID_FILE_SAVE_RAW, [this](int) { OnSaveRawFile(); }, idle);
}

// The three results are written only on a match, so a caller may preset them with its own
// defaults. The inner loop walks B/W A, B/W B, colour A, colour B: k = 3 is colour, half 1.
bool CMainFrame::ActiveImageWindow(int* camera, int* half, bool* color) const {
    QMdiSubWindow* active = mdiClient_ ? mdiClient_->activeChild() : nullptr;
    if (!active) return false;
    for (int c = 0; c < numSlots && c < kSlots; ++c)
        for (int k = 0; k < 4; ++k) {
            const bool isColor = k >= 2;
            const int h = k % 2;
            CCamWinAnz* w = (isColor ? colorWindows : bwWindows)[c][h];
            // The open flag and the pointer must both be set before the window is compared with
            // the active child.
            if (!(isColor ? colorWindowOpen : bwWindowOpen)[c][h] || !w || active->widget() != w) continue;
            *camera = c;
            *half = h;
            *color = isColor;
            return true;
        }
    return false;
}

// B/W windows are tried before colour ones and half A before B, so with several windows open the
// B/W A window wins. The results are left alone when none is open.
bool CMainFrame::OpenImageWindowOf(int camera, int* half, bool* color) const {
    if (camera < 0 || camera >= kSlots) return false;
    for (int k = 0; k < 4; ++k) {
        const bool isColor = k >= 2;
        const int h = k % 2;
        if (!(isColor ? colorWindowOpen : bwWindowOpen)[camera][h] || !(isColor ? colorWindows : bwWindows)[camera][h])
            continue;
        *half = h;
        *color = isColor;
        return true;
    }
    return false;
}

// The base name is joined without a separator, so folder must end with its own. With stem "a" the
// second slot gets folder + "aC2"; the callback adds the half and the extension.
void CMainFrame::SaveEveryCamerasImage(
    const std::string& folder, const std::string& stem,
    const std::function<int(CKamSlot& slot, bool isDouble, const std::string& base)>& save) {
    for (int c = 0; c < numSlots && c < kSlots; ++c) {
        // In demo mode a slot counts without being present or enabled, but it must exist.
        if (!(demoMode || (camPresent[c] && camEnabled[c])) || !camSlots[c]) continue;
        windowFileTitle[c].clear();
        SetWindowTitles(c);
        std::uint8_t isDouble = 0;
        camSlots[c]->GetDoubleImage(&isDouble);
        int r = 0;
        {
            // one box tells of a failed save: this one, with the writer's reason
            const nyx::camera::NoSaveBoxScope oneBox;
            r = save(*camSlots[c], isDouble != 0, folder + stem + "C" + std::to_string(c + 1));
        }
        if (r != 0) {
            // Files already written for earlier cameras stay; later cameras are not saved.
            velmora_file::ReportFileError("Error saving File!", r, this, camSlots[c]->SaveErrorText());
            return;
        }
    }
}

// Shows a file in the active image window's camera, or else in the first usable one. While bit 0
// of the recorder's iState is set, the file is fitted into the camera's image and the method ends
// early. Otherwise the file becomes the camera's image, window titles and the second half's window
// are matched to it, and OnKamImage brings it to display.
void CMainFrame::LoadImageFile(const std::string& ext, const std::string& path, bool bringToFront) {
    const std::string suffix = " - " + velmora_file::FileNameOf(path);
    if (bringToFront) BringToFront();
    // Any extension but "b16" is loaded as TIFF, so callers must have checked it; the comparison
    // needs lower case.
    const int type = ext == "b16" ? 1 : 3;
    int camera = 0, half = 0;
    bool color = false;
    if (!ActiveImageWindow(&camera, &half, &color)) {
        // Without a usable camera, slot 0 stays the target.
        camera = 0, half = 0, color = false;
        for (int c = 0; c < numSlots && c < kSlots; ++c) {
            if (!SlotUsable(c)) continue;
            camera = c;
            // a window of the camera already open shows the file; the B/W
            // window command toggles, and would close it
            if (!OpenImageWindowOf(c, &half, &color)) {
                // half and color are still 0 and false here, which fits the B/W window this
                // command opens.
                pendingCommand = cameraChoiceButton = ID_VIEW_BW_WINDOW;
                DoCameraCommand(c, 1);
            }
            break;
        }
    }
    CKamSlot* slot = camSlots[camera];
    if (!slot) return;
    if (memDistribution && (memDistribution->iState & 1)) {
        // The file is shown in the camera's own image at the camera's size;
        // the recorder keeps what it holds (a recording, camera memory, a
        // sequence on disk) and the count it offers: stepping, replay and
        // every save go on with the recording.
        camShowsFile[camera] = 0;
        int flags = 0;
        const int r = slot->LoadRawImageFit(type, half, color, path, &flags);
        if (r != 0) {
            fileError("Error loading File!", r, this);
            return;
        }
        // The title carries no file name in this branch, so the suffix built above goes unused.
        windowFileTitle[camera].clear();
        slot->Convert(nullptr, 0);
        SetWindowTitles(camera);
        ShowCameraImages(camera);  // nothing else tells the windows of the new image
        return;
    }
    camShowsFile[camera] = 1;
    slot->SetFileImage(1);
    int flags = 0;
    const int r = slot->LoadRawImage(type, half, color, path, &flags);
    if (r != 0) {
        fileError("Error loading File!", r, this);
    } else {
        slot->Convert(nullptr, 0);
        // The suffix must be in place before SetWindowTitles and titleA, since titleA appends it
        // to the title.
        windowFileTitle[camera] = suffix;
    }
    if (demoMode && memDistribution) memDistribution->iCamPixels[0] = static_cast<std::uint32_t>(slot->GetWidth() * slot->GetHeight());
    SetWindowTitles(camera);
    std::uint8_t camDouble = 0;
    slot->GetDoubleImage(&camDouble);
    // Bit 0x10 of the loader's flags is taken as the mark of a file with a double image.
    const bool fileDouble = (flags & 0x10) != 0;
    if (demoMode) {
        // In demo mode the file decides whether the camera counts as double. Both values then
        // agree, so neither of the two mismatch cases below applies.
        camDouble = fileDouble ? 1 : 0;
        camDoubleImage[0] = camDouble;
    }
    // Gives window A a title that fits the file, or opens the window if it is not there. For
    // camera index 1 of several, B/W, and a double file "x.b16" the title is "BW Window Camera 2A
    // - x.b16"; with a single slot it is "BW Window A - x.b16".
    const auto titleA = [&](bool doubleFile) {
        CCamWinAnz* a = (color ? colorWindows : bwWindows)[camera][0];
        const bool open = (color ? colorWindowOpen : bwWindowOpen)[camera][0] && a && a->subWindow();
        if (!open) {
            pendingCommand = cameraChoiceButton = color ? ID_VIEW_COLOR_WINDOW : ID_VIEW_BW_WINDOW;
            DoCameraCommand(camera, 1);
            return;
        }
        char title[80];
        const char* kind = color ? "Color Window" : "BW Window";
        if (numSlots < 2)
            std::snprintf(title, sizeof title, doubleFile ? "%s A" : "%s", kind);
        else
            std::snprintf(title, sizeof title, doubleFile ? "%s Camera %dA" : "%s Camera %d", kind, camera + 1);
        a->subWindow()->setWindowTitle(QString::fromStdString(title + windowFileTitle[camera]));
    };
    // The camera delivers double images but the file holds one, so window B has nothing to show:
    // it is closed and window A loses its letter.
    if (camDouble && !fileDouble) {
        half = 0;
        // A reference to the array entry, so setting b to null below clears the frame's own
        // pointer.
        CCamWinAnz*& b = (color ? colorWindows : bwWindows)[camera][1];
        if (b && (color ? colorWindowOpen : bwWindowOpen)[camera][1])
            if (QMdiSubWindow* sub = b->subWindow()) sub->close();
        // Pointer and flags are cleared even when no window was open, so that later lookups do not
        // find a stale half B.
        b = nullptr;
        (color ? colorWindowOpen : bwWindowOpen)[camera][1] = 0;
        (color ? colorWindowCreated : bwWindowCreated)[camera][1] = 0;
        titleA(false);
    } else if (!camDouble && fileDouble) {
        // The file is double and the camera is not: window A is marked as the first half, and no
        // window B is opened here.
        half = 0;
        titleA(true);
    }
    // directDisplay is raised for this one call only and must be lowered again right after it.
    directDisplay = 1;
    OnKamImage(KamStatus{0, 0, kLoadedImageState}, camera);
    directDisplay = 0;
}

// Does nothing unless an image set is shown. It also clears the file mark of every slot, so it has
// to run before LoadImageFile sets the mark for its camera.
void CMainFrame::CloseSetComment() {
    if (!imageSetShown) return;
    if (commentWindow) {
        if (QMdiSubWindow* sub = commentWindow->subWindow()) sub->close();
        commentWindow = nullptr;
    }
    imageSetShown = 0;
    for (int c = 0; c < kSlots; ++c) camShowsFile[c] = 0;
}

void CMainFrame::OnOpenRawFile() {
    FRAME_TRACE();
    // The run flag is cleared and the image set closed before the dialog appears, so cancelling
    // the dialog does not bring them back.
    continuousRun = 0;
    CloseSetComment();
    RawFileMemory& m = memory();
    // The same "Path" value is written by the save command, so opening starts where the last save
    // went, and the other way round.
    const std::string path = ReadStringValue("Path");
    const std::string folder = path.empty() ? m.openFolder : path;
    CMFile dlg(true, ".b16", nullptr, CMFile::OFN_EXPLORER | CMFile::OFN_HIDEREADONLY,
               "16bit B16-File (*.b16)|*.b16|TIFF-File (*.tif)|*.tif|All Files (*.*)|*.*||", this, 0,
               vistaFileDialog != 0);
    dlg.use6Digits = use6Digits;
    dlg.ofn.initialDir = folder;
    dlg.ofn.title = velmora_file::DialogTitle("Import Image", numSlots, activeCamera);
    int index = GetRegistryDword("ImportInd");
    // The filter index counts from 1 in the order of the filter text: 1 is b16, 2 TIFF, 3 all
    // files. Anything outside falls back to TIFF.
    if (index == 0 || index > 3) index = 2;
    dlg.ofn.filterIndex = index;
    velmora_file::SetDialogTexts(dlg, "Load");
    if (dlg.DoModal() != 1) return;
    const std::string chosen = dlg.GetPathName();
    m.openFolder = velmora_file::FolderOf(chosen);
    const std::string ext = velmora_text::LowerCase(velmora_file::ExtensionOf(chosen));
    // "All Files" lets any name through the dialog, so the type is checked here. A refused file
    // still moves the remembered folder, but not the registry values written below.
    if (ext != "b16" && ext != "tif") {
        ExtMessageBox("File type \\pnot\\o supported!", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
        return;
    }
    WriteStringValue("Path", m.openFolder);
    SetRegistryDword("ImportInd", static_cast<DWORD>(dlg.ofn.filterIndex));
    LoadImageFile(ext, chosen, false);
}

// The path is cut to 500 bytes first, and the extension is read from what is left. Lower case
// makes "X.B16" pass as "b16".
void CMainFrame::OnDropFile(const std::string& path) {
    FRAME_TRACE();
    const std::string name = path.substr(0, 500);
    const std::string ext = velmora_text::LowerCase(velmora_file::ExtensionOf(name)).substr(0, 9);
    if (ext == "b16" || ext == "tif")
        LoadImageFile(ext, name, false);
    else
        ExtMessageBox("File type not supported!", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
}

// Anything with URLs is accepted while dragging; the file type is judged after the drop, in
// OnDropFile.
void CMainFrame::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* e) {
    const QList<QUrl> urls = e->mimeData()->urls();
    if (urls.isEmpty()) return;
    e->acceptProposedAction();
    OnDropFile(urls.front().toLocalFile().toStdString());  // only the first file
}

// Serves the menu command and the quick save alike. Folder, stem and filter are prepared, then
// either a numbered name is proposed or the dialog asks, and the confirmed name is remembered
// before one image or all cameras' images are written.
void CMainFrame::OnSaveRawFile() {
    FRAME_TRACE();
    RawFileMemory& m = memory();
    int index = GetRegistryDword("SaveInd");
    // Unlike the open command, "All Files" (3) is not kept as a start filter and becomes TIFF.
    if (index == 0 || index > 2) index = 2;
    const std::string regPath = ReadStringValue("Path");
    const std::string folder = regPath.empty() ? m.saveFolder : regPath;
    const std::string regFile = ReadStringValue("File");
    if (!regFile.empty()) m.stem = regFile;
    CMFile dlg(false, m.defaultExt.c_str(), nullptr,
               CMFile::OFN_EXPLORER | CMFile::OFN_ENABLETEMPLATE | CMFile::OFN_HIDEREADONLY,
               "16bit B16-File (*.b16)|*.b16|16bit TIFF File (*.tif)|*.tif|All Files (*.*)|*.*||", this, 506,
               vistaFileDialog != 0);
    dlg.ofn.initialDir = folder;
    dlg.use6Digits = use6Digits;
    dlg.ofn.title = velmora_file::DialogTitle("Save Image", numSlots, activeCamera);
    dlg.ofn.filterIndex = index;
    velmora_file::SetDialogTexts(dlg, "Save");
    dlg.SetLabel(35, "Save all images (BW)");
    int camera = activeCamera, half = activeChannel;
    bool color = activeIsColor != 0;
    // Without an image window in front, the frame's active camera, channel and kind decide what is
    // saved.
    if (!ActiveImageWindow(&camera, &half, &color)) camera = activeCamera, half = activeChannel, color = activeIsColor;
    if (camera < 0 || camera >= kSlots) camera = 0;
    dlg.colorWindowActive = color ? 1 : 0;
    CKamSlot* slot = camSlots[camera];
    if (!quickSaveRequest && (!slot || !memDistribution || memDistribution->iCamRange[camera] == 0)) {
        ExtMessageBox("No images to save!", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
        return;
    }
    bool preset = false;
    if (incFileCnt) {
        // the number runs up to 9999
        preset = velmora_file::ProposeNumberedName(dlg, m.stem, folder, index == 1 ? ".b16" : ".tif", 10000,
                                                   quickSaveMode == 2, this);
    } else {
        dlg.useOption = 0;
        index = GetRegistryDword("SaveInd");
        if (index == 0 || index > 2) index = 2;
        dlg.ofn.filterIndex = index;
        // Without numbering there is no name to propose, so a quick save turns into an ordinary
        // save with the dialog.
        quickSaveRequest = 0;
    }
    dlg.allImages = 0;
    dlg.bwAndColor = 0;
    std::uint8_t isDouble = 0;
    if (slot) slot->GetDoubleImage(&isDouble);
    if (isDouble) {
        dlg.doubleAvailable = 1;
        dlg.splitDouble = m.splitChoice ? 1 : 0;
    } else {
        m.splitChoice = false;
    }
    // Cleared before the dialog and set once the name is confirmed, so a cancelled quick save
    // leaves it at 0.
    if (quickSaveRequest) quickSaveDone = 0;
    const bool ok = preset || dlg.DoModal() == 1;
    if (!ok) return;
    if (quickSaveRequest) quickSaveDone = 1;
    if (isDouble) m.splitChoice = dlg.splitDouble != 0;
    m.lastPath = dlg.pathName;
    m.lastFile = dlg.fileName;
    m.saveFolder = velmora_file::FolderOf(dlg.pathName);
    const std::string ext = velmora_text::LowerCase(dlg.fileExt);
    m.lastExt = ext;
    const std::size_t dot = dlg.fileName.rfind('.');
    // The stem ends at the last dot: "a_0001.tif" gives "a_0001". The next numbered proposal
    // starts from it.
    m.stem = dot == std::string::npos ? dlg.fileName : dlg.fileName.substr(0, dot);
    const std::string suffix = " - " + dlg.fileName;
    if (dlg.useOption) {
        // A negative result means the name has no usable number and is passed on as an empty
        // optional. If the number is not accepted, the method ends before an image or a registry
        // value is written.
        const int number = velmora_file::TypedNumber(dlg.fileName);
        if (!velmora_file::AcceptTypedNumber(number >= 0 ? std::optional<int>(number) : std::nullopt, 9999,
                                             "Nothing to do! Please apply a number with \\p4 digits\\o\r\nand a "
                                             "preceeding _ at the end of the filename (e.g. 'test_0000')!",
                                             this))
            return;
        incFileCnt = 1;
    } else {
        incFileCnt = 0;
    }
    // Stored before the type check, so the chosen filter is kept even when the extension is
    // refused; "Path" and "File" are written only after the check.
    SetRegistryDword("SaveInd", static_cast<DWORD>(dlg.ofn.filterIndex));
    if (ext != "b16" && ext != "tif") {
        ExtMessageBox("File Type not supported!", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
        return;
    }
    const int type = ext == "b16" ? 1 : 3;
    WriteStringValue("Path", m.saveFolder);
    WriteStringValue("File", dlg.fileName);
    // With numbering on, the next dialog starts with the extension just used, cut to 9 characters
    // with its dot; otherwise it returns to b16.
    m.defaultExt = incFileCnt ? ("." + ext).substr(0, 9) : ".b16";
    if (dlg.allImages) {
        // both halves of a double image as A and B
        SaveEveryCamerasImage(m.saveFolder, m.stem, [&](CKamSlot& s, bool isDouble, const std::string& base) {
            // A double image of the first camera with stem "a" gives "aC1A.tif" and "aC1B.tif". If
            // half A fails, B is not tried and A's error is returned.
            if (!isDouble) return s.SaveImage(type, 0, 0, base + "." + ext, 0);
            const int r = s.SaveImage(type, 0, 0, base + "A." + ext, 0);
            return r != 0 ? r : s.SaveImage(type, 1, 0, base + "B." + ext, 0);
        });
        return;
    }
    int r = 0;
    {
        const nyx::camera::NoSaveBoxScope oneBox;  // the box below tells of it
        r = slot->SaveImage(type, half, color ? 1 : 0, dlg.pathName, dlg.splitDouble ? 1u : 0u);
    }
    if (r != 0) {
        velmora_file::ReportFileError("Error saving File!", r, this, slot->SaveErrorText());
        return;
    }
    // While bit 0 of iState is set, the title stays without a file name, as in LoadImageFile.
    windowFileTitle[camera] = memDistribution && (memDistribution->iState & 1) ? std::string() : suffix;
    SetWindowTitles(camera);
}
