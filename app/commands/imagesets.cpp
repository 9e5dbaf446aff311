// Image sets: Save Raw File Set writes every camera's image as a raw file
// beside a .set file that holds the parameter text, the comment, the
// double-image mask and the place and zoom of every open image window; Open
// Raw File Set reloads the images, reopens the windows where they were and
// shows the set's text in the comment window.
#include "camera/kamfiles.h"
#include "camera/memdistribution.h"
#include "commands/commandfiles.h"
#include "commands/commentdlg.h"
#include "commands/filevalues.h"
#include "commands/imagesetfile.h"
#include "commands/mfile.h"
#include "commands/mfilerules.h"
#include "commands/viewwindow.h"
#include "drivers/board/kamslot.h"
#include "frame/frametrace.h"
#include "frame/mainframe.h"
#include "os/files.h"
#include "qt/mdi.h"
#include "services/gui/extmsgbox.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "services/textcase.h"
#include "windows/camwinanz.h"

#include <QMdiSubWindow>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

constexpr std::uint32_t kCommentStyle = 0x50CE0000;
const char* const kSetFilter = "Picture Set (*.set)|*.set|All Files (*.*)|*.*||";

std::string readPathSet() {
    char buf[200] = {};
    // One byte less than the buffer, so a value that fills it still ends in a zero byte. A failed
    // read gives an empty string, which both commands take as "use the session's folder".
    unsigned size = sizeof buf - 1;
    if (ReadRegistryValue("Velmora", "PathSet", buf, &size, nyx::os::HKEY_CURRENT_USER) != 0) return {};
    buf[sizeof buf - 1] = '\0';
    return buf;
}

void writePathSet(const std::string& folder) {
    // The length passed includes the terminating zero byte.
    WriteRegistryValue("Velmora", "PathSet", nyx::os::REG_SZ, folder.c_str(), static_cast<unsigned>(folder.size() + 1),
                       nyx::os::HKEY_CURRENT_USER);
}

// Kept for the life of the process and consulted only when the registry gives no folder; saving
// and opening each remember their own.
std::string& saveFolder() {
    static std::string f;  // none yet: the documents folder
    return f;
}
std::string& openFolder() {
    static std::string f;  // none yet: the documents folder
    return f;
}

// The image file of camera c: the set's path without extension, the camera number, the extension.
std::string imageName(const std::string& setPath, int camera, const char* ext) {
    // For "run.set" and camera index 0 with ".tif" this gives "run1.tif": file names count cameras
    // from 1, the code from 0. Saving and opening both build their names here, so they agree.
    const std::size_t dot = setPath.rfind('.');
    const std::string base = dot == std::string::npos ? setPath : setPath.substr(0, dot);
    return base + std::to_string(camera + 1) + ext;
}

}  // namespace

void CMainFrame::RegisterImageSetCommands() {
    // Before the cameras are initialised the rule returns without touching the entry. After that
    // both commands are disabled during a single or continuous run and while bit 0 of iState is
    // set.
    const auto rule = [this](nyx::qt::CmdUI& ui) {
        if (!camerasInitialised) return;
        ui.enable(!singleRunning && !continuousRun && !(memDistribution && (memDistribution->iState & 1)));
    };
    commands_.add(ID_FILE_OPEN_RAW_SET, [this](int) { OnOpenRawFileSet(); }, rule);
    commands_.add(ID_FILE_SAVE_RAW_SET, [this](int) { OnSaveRawFileSet(); }, rule);
}

void CMainFrame::OnSaveRawFileSet() {
    FRAME_TRACE();
    const std::string regFolder = readPathSet();
    const std::string folder = regFolder.empty() ? saveFolder() : regFolder;
    CMFile dlg(false, ".set", nullptr, CMFile::OFN_EXPLORER | CMFile::OFN_ENABLETEMPLATE | CMFile::OFN_HIDEREADONLY,
               kSetFilter, this, 726, vistaFileDialog != 0);
    dlg.ofn.initialDir = folder;
    dlg.ofn.title = "Export Set";
    dlg.SetOkText("Save");
    dlg.SetCancelText("Cancel");
    dlg.SetLabel(1, "Filetype:");
    dlg.SetLabel(2, "Filename:");
    dlg.SetLabel(3, "Search in:");
    dlg.use6Digits = use6Digits;
    // The dialog's option carries the TIFF choice in and, further down, back out, so the next save
    // starts with the last choice.
    dlg.useOption = setUseTiff ? 1 : 0;
    if (dlg.DoModal() != 1) return;
    const std::string path = dlg.pathName;
    saveFolder() = velmora_file::FolderOf(path);
    const std::string ext = velmora_text::LowerCase(dlg.fileExt);
    setUseTiff = dlg.useOption ? 1 : 0;
    const std::string suffix = " - " + velmora_file::FileNameOf(path);
    if (ext != "set") {
        ExtMessageBox("File Type not supported!", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
        return;
    }
    // The registry is written only after the extension was accepted, whereas the session's folder
    // is already updated by then.
    writePathSet(saveFolder());
    // Bit c stands for camera index c: double images on cameras 0 and 2 give 1 + 4 = 5.
    unsigned mask = 0;
    // What could not be written is told once, after the set, with its reasons.
    std::string failures;
    for (int c = 0; c < numSlots && c < kSlots; ++c) {
        // In demo mode SlotUsable decides instead of camPresent; either way a slot without an
        // object is passed over, since it is dereferenced below.
        if (!(demoMode ? SlotUsable(c) : camPresent[c] != 0) || !camSlots[c]) continue;
        const std::string name = imageName(path, c, setUseTiff ? ".tif" : ".b16");
        // an image that cannot be written is skipped; the set is still written
        int r = 0;
        {
            const nyx::camera::NoSaveBoxScope oneBox;
            // Format 3 goes with ".tif" and 1 with ".b16", as chosen for name above;
            // OnOpenRawFileSet uses the same pairs when it loads.
            r = camSlots[c]->SaveImage(setUseTiff ? 3 : 1, 0, 0, name, 0);
        }
        if (r == 0) {
            // The title takes the set's name only when the image was written; a failed camera
            // keeps its former suffix.
            windowFileTitle[c] = suffix;
        } else {
            // MarkupLiteral is applied because the text ends up in ExtMessageBox, whose strings
            // carry codes such as \p that a path could contain by chance.
            const std::string why = camSlots[c]->SaveErrorText();
            failures += "\r\n" + MarkupLiteral(why.empty() ? name + " was not written." : why);
        }
        SetWindowTitles(c);
        // Set whether or not the image was written, so the mask describes the cameras and not the
        // success of the save.
        if (camDoubleImage[c]) mask |= 1u << c;
    }
    std::string comment;
    {
        // Leaving the dialog any other way than with result 1 keeps the comment empty; the set is
        // written all the same.
        CDiag diag(this);
        if (diag.DoModal() == 1) comment = velmora_file::WithCrLf(diag.comment);
    }
    std::vector<velmora_set::WindowRecord> records;
    for (int c = 0; c < numSlots && c < kSlots; ++c)
        for (int k = 0; k < 4; ++k) {
            // k runs through black-and-white halves 0 and 1, then colour halves 0 and 1; k = 3 is
            // thus the colour window of half 1.
            const bool color = k >= 2;
            const int half = k % 2;
            CCamWinAnz* w = (color ? colorWindows : bwWindows)[c][half];
            if (!(color ? colorWindowOpen : bwWindowOpen)[c][half] || !w || !w->subWindow()) continue;
            velmora_set::WindowRecord r;
            r.kind = color ? 'C' : 'N';
            r.camera = c;
            r.half = half;
            const nyx::qt::WindowPlacement wp = mdiArea()->placement(w->subWindow());
            static_assert(sizeof wp == sizeof r.placement);
            // The assertion above ties the window structure to the record's 44 bytes; if either
            // changes size, the build stops instead of this copy running over.
            std::memcpy(r.placement.data(), &wp, sizeof wp);
            r.zoom = w->view().zoom();
            records.push_back(r);
        }
    // The order matters to the reader: ParseSetFile returns everything before the marker as one
    // text, so header, parameters and comment come back together, and the settings must be last.
    const std::string text = std::string(velmora_set::kHeader) + InfoText(-1) + velmora_set::kCommentHead + comment +
                             velmora_set::SettingsPart(mask, records);
    // a set that did not arrive whole must not look saved, nor cost the one there before
    std::string told;
    if (!nyx::os::replaceFileContent(path, text)) {
        // the cause, as the image writers give it
        const int why = errno;
        // errno was stored before these strings are built, because building them could overwrite
        // it.
        told = "Error writing " + MarkupLiteral(path) + "!\r\n" + MarkupLiteral(nyx::camera::FailureCause(path, why));
    } else if (!failures.empty()) {
        told = "Error saving file";
    }
    // Empty means that the set and all attempted images were written, and nothing is logged or
    // shown. Otherwise the image failures are appended, also when the set itself failed.
    if (told.empty()) return;
    g_LogFile.WriteText((told + failures + "\r\n").c_str());
    ExtMessageBox((told + failures).c_str(), EMB_OK | EMB_ICONSTOP, 0, this);
}

void CMainFrame::OnOpenRawFileSet() {
    FRAME_TRACE();
    // Both steps come before the dialog, so they take effect even if the user then cancels.
    continuousRun = 0;
    OnCloseAll();
    const std::string regFolder = readPathSet();
    const std::string folder = regFolder.empty() ? openFolder() : regFolder;
    CMFile dlg(true, ".set", nullptr, CMFile::OFN_EXPLORER | CMFile::OFN_HIDEREADONLY, kSetFilter, this, 0,
               vistaFileDialog != 0);
    dlg.ofn.initialDir = folder;
    dlg.ofn.title = "Import Set";
    dlg.SetOkText("Load");
    dlg.SetCancelText("Cancel");
    dlg.SetLabel(1, "Filetype:");
    dlg.SetLabel(2, "Filename:");
    dlg.SetLabel(3, "Search in:");
    dlg.use6Digits = use6Digits;
    if (dlg.DoModal() != 1) return;
    const std::string path = dlg.GetPathName();
    openFolder() = velmora_file::FolderOf(path);
    const std::string suffix = " - " + velmora_file::FileNameOf(path);
    if (velmora_text::LowerCase(velmora_file::ExtensionOf(path)) != "set") {
        ExtMessageBox("File type not supported!", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
        return;
    }
    writePathSet(openFolder());
    std::string bytes;
    const velmora_file::FileRead read = velmora_file::ReadCommandFile(path, velmora_file::kLongestSetFile, bytes);
    // A missing file gets no message here: with bytes still empty the parser finds no marker, and
    // the general "Error in file!" box ends the command.
    if (read != velmora_file::FileRead::Ok && read != velmora_file::FileRead::Missing) {
        ExtMessageBox(velmora_file::FileReadMessage(read, path).c_str(), EMB_OK | EMB_ICONEXCLAMATION, 0, this);
        return;
    }
    const velmora_set::ParsedSet set = velmora_set::ParseSetFile(bytes.data(), bytes.size());
    // A missing marker and a cut-off settings part end here alike, before a window is created or a
    // camera's state changed.
    if (set.status != velmora_set::ParsedSet::Ok) {
        ExtMessageBox("Error in file!\r\n\\pStopping action!", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
        return;
    }
    auto* view = new CViewWindow;
    if (!view->Create("Comment", kCommentStyle, QRect(100, 100, 700, 500), mdiArea())) {
        delete view;
        return;
    }
    commentWindow = view;
    // The comparison matters when another view has since taken commentWindow: closing the older
    // one must not clear the newer pointer.
    view->onClosed = [this, view](int) {
        if (commentWindow == view) commentWindow = nullptr;
    };
    view->SetText(set.text.c_str(), static_cast<int>(set.text.size()), -1);
    const auto inUse = [this](int c) { return (demoMode ? SlotUsable(c) : camPresent[c] != 0) && camSlots[c]; };
    for (int c = 0; c < numSlots && c < kSlots; ++c) {
        if (!inUse(c)) continue;
        // Done for all cameras before the record loop, which asks IsFileDoubleImage to decide how
        // a window is opened. Mask 5 marks cameras 0 and 2.
        camSlots[c]->SetFileDoubleImage((set.mask >> c) & 1u);
        camSlots[c]->SetFileImage(1);
        camShowsFile[c] = 1;
    }
    imageSetShown = 1;
    for (const velmora_set::WindowRecord& r : set.records) {
        if (r.camera < 0 || r.camera >= numSlots || r.camera >= kSlots) {
            ExtMessageBox("Error in file or more pictures than supported!\r\n\\pStopping action!",
                          EMB_OK | EMB_ICONEXCLAMATION, 0, this);
            // Leaves only the record loop: windows opened so far stay and the images are still
            // loaded, unlike the error below, which closes everything and returns.
            break;
        }
        // Written as a negated range so that a NaN zoom fails too; zoom 0, the parser's value for
        // unreadable text, is also refused.
        if (r.half < 0 || r.half > 1 || !(r.zoom >= 0.125 && r.zoom <= 8.0)) {
            ExtMessageBox("Error in file!\r\n\\pStopping action!", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
            OnCloseAll();
            return;
        }
        if (!inUse(r.camera)) continue;
        const bool fileDouble = camSlots[r.camera]->IsFileDoubleImage();
        // Half 1 exists only for a double image, so such a record is skipped when the mask says
        // the camera has none.
        if (r.half != 0 && !fileDouble) continue;
        const bool color = r.kind == 'C';
        // Set before the calls below because neither is passed the choice between colour and
        // black-and-white. ShowDoubleImageWindows is not passed the camera either, hence
        // currentCamera.
        pendingCommand = cameraChoiceButton = color ? ID_VIEW_COLOR_WINDOW : ID_VIEW_BW_WINDOW;
        if (fileDouble) {
            currentCamera = r.camera;
            ShowDoubleImageWindows(r.half, 1);
        } else {
            DoCameraCommand(r.camera, 1);
        }
        // Looked up after the call that should open it; if no window came up, zoom and placement
        // are skipped.
        CCamWinAnz* w = (color ? colorWindows : bwWindows)[r.camera][r.half];
        if ((color ? colorWindowOpen : bwWindowOpen)[r.camera][r.half] && w && w->subWindow()) {
            w->SetZoom(r.zoom);
            nyx::qt::WindowPlacement wp;
            std::memcpy(static_cast<void*>(&wp), r.placement.data(), sizeof wp);
            mdiArea()->setPlacement(w->subWindow(), wp);
        }
    }
    for (int c = 0; c < numSlots && c < kSlots; ++c) {
        if (!inUse(c)) continue;
        int flags = 0;
        const std::string b16 = imageName(path, c, ".b16");
        const std::string tif = imageName(path, c, ".tif");
        // The parsed settings do not tell the format, so ".b16" is tried first and ".tif" only if
        // that fails. One camera without either file ends the whole command.
        if (camSlots[c]->LoadRawImage(1, 0, 0, b16, &flags) != 0 && camSlots[c]->LoadRawImage(3, 0, 0, tif, &flags) != 0) {
            const std::string text = "File \\p" + MarkupLiteral(tif) + "\\o not found!\r\nStopping action.";
            ExtMessageBox(text.c_str(), EMB_OK | EMB_ICONSTOP, 0, this);
            OnCloseAll();
            return;
        }
        camSlots[c]->Convert(nullptr, 0);
        windowFileTitle[c] = suffix;
        SetWindowTitles(c);
    }
    // A loop of its own, reached only when every camera in use has loaded its image.
    for (int c = 0; c < numSlots && c < kSlots; ++c) ShowCameraImages(c);
    // Checked again because onClosed may have cleared the pointer in the meantime.
    if (commentWindow && commentWindow->subWindow()) {
        mdiArea()->activate(commentWindow->subWindow());
        commentWindow->viewport()->update();
    }
}
