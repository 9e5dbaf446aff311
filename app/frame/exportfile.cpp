// Export File: the current recorder image of a camera (or of every camera, in
// black and white and in colour) into FITS, 8-bit TIFF, BMP, ASCII, JPEG,
// JPEG 2000 or 48-bit RGB TIFF, with numbered names that the key handler's
// quick save continues without the dialog.
#include "camera/memdistribution.h"
#include "drivers/board/kamslot.h"
#include "frame/exportnaming.h"
#include "frame/filevalues.h"
#include "frame/frametrace.h"
#include "frame/mainframe.h"
#include "frame/mfile.h"
#include "frame/mfilerules.h"
#include "services/gui/extmsgbox.h"
#include "services/registryvalues.h"

#include <cstdio>

using namespace velmora_export;

namespace {

// What the command keeps for the program's run.
struct FileExportMemory {
    // These defaults serve until a non-empty registry value or an answered dialog replaces them.
    // The extension is not read from the registry, so it starts from this value in each program
    // run.
    std::string folder = "c:\\windows";
    std::string keptName = "NYXTest";
    std::string defaultExt = ".b16";
};
FileExportMemory& memory() {
    // Built on the first call and kept afterwards, so every export works on the same folder, name
    // and extension.
    static FileExportMemory m;
    return m;
}

// The order matters: the dialog's filter index counts these pairs from 1. "*.tif" stands at 2 and
// again at 7, so the extension alone cannot tell the two TIFF kinds apart, and FileType is given
// the index as well.
const char* const kFileFilter =
    "16bit FITS File  (*.fts)|*.fts|"
    "8bit TIFF File (*.tif)|*.tif|8bit Bitmap File (*.bmp)|*.bmp|"
    "16bit ASCII    (*.asc)|*.asc|"
    "8bit JPEG File (*.jpg)|*.jpg|8bit JPEG2000 File (*.jp2)|*.jp2|"
    "16bit RGB TIFF File (*.tif)|*.tif|"
    "All Files (*.*)|*.*||";

}  // namespace

void CMainFrame::OnUpdateExportFile(nyx::qt::CmdUI& ui) {
    if (!camerasInitialised) return;
    ui.enable(!singleRunning && !continuousRun && memDistribution && (memDistribution->iState & 1));
}

void CMainFrame::OnExportFile() {
    FRAME_TRACE();
    FileExportMemory& m = memory();
    int exportIndex = GetRegistryDword("ExportInd");
    // Only the seven typed filters are accepted as a start value. If the user last chose "All
    // Files", 8 was stored, and the dialog opens at 1 again.
    if (exportIndex < 1 || exportIndex > 7) exportIndex = 1;
    const std::string regPath = velmora_file::ReadStringValue("Path");
    // An empty result covers both a missing and an empty value, and then the folder kept in memory
    // stays in force.
    if (!regPath.empty()) m.folder = regPath;
    const std::string regFile = velmora_file::ReadStringValue("File");
    if (!regFile.empty()) m.keptName = regFile;

    CMFile dlg(false, m.defaultExt.c_str(), nullptr,
               CMFile::OFN_EXPLORER | CMFile::OFN_ENABLETEMPLATE | CMFile::OFN_HIDEREADONLY, kFileFilter, this, 506,
               vistaFileDialog != 0);
    dlg.exportMode = 1;
    dlg.ofn.initialDir = m.folder.substr(0, 500);
    dlg.use6Digits = use6Digits;
    char title[64];
    if (numSlots < 2)
        std::snprintf(title, sizeof title, "Export Image");
    else
        std::snprintf(title, sizeof title, "Export Image Camera %d", activeCamera + 1);
    dlg.ofn.title = title;
    dlg.ofn.filterIndex = exportIndex;
    dlg.SetOkText("Save");
    dlg.SetCancelText("Cancel");
    dlg.SetLabel(1, "Filetype:");
    dlg.SetLabel(2, "Filename:");
    dlg.SetLabel(3, "Search in:");

    // the camera: any double image offers splitting; the walk stops at the active window's camera
    int camera = activeCamera, half = activeChannel;
    bool color = activeIsColor != 0;
    int activeCam = -1, activeHalf = 0;
    bool activeColor = false;
    const bool windowActive = ActiveImageWindow(&activeCam, &activeHalf, &activeColor);
    int doubleAvailable = 0;
    for (int c = 0; c < numSlots && c < kSlots; ++c) {
        // Preset to 0 so that a camera without a slot object counts as having no double image.
        std::uint8_t d = 0;
        if (camSlots[c]) camSlots[c]->GetDoubleImage(&d);
        if (d) doubleAvailable = 1;
        if (windowActive && c == activeCam) {
            camera = c, half = activeHalf, color = activeColor;
            break;
        }
    }
    // The index goes into camSlots, iCamRange and shownRecImage below, so a value outside
    // 0..kSlots-1 falls back to the first camera.
    if (camera < 0 || camera >= kSlots) camera = 0;
    CKamSlot* slot = camSlots[camera];
    const int recorded = memDistribution ? memDistribution->iCamRange[camera] : 0;
    // A missing memDistribution counts as zero recorded images and ends here too, unless a quick
    // save was requested.
    if (!quickSaveRequest && recorded <= 0) {
        ExtMessageBox("No images to export!", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
        return;
    }
    dlg.colorWindowActive = color ? 1 : 0;

    bool answered = false;  // Just Insert: the proposal is the answer
    // incFileCnt is left set by an earlier export with a numbered name; the next name is then
    // derived from the kept one.
    if (incFileCnt) {
        const std::string ext = ProposedExtension(exportIndex);
        const velmora_file::RaisedNumber next = velmora_file::RaiseStoredNumber(m.keptName, kNumberWrap);
        if (next.wrapped)
            ExtMessageBox("9999 reached! Select \\panother\\o filename\r\n or start \\poverwrite at 0000!",
                          EMB_OK | EMB_ICONEXCLAMATION, 0, this);
        // The raised name is kept before the dialog is answered. Cancelling does not touch the
        // registry, whose "File" value, if not empty, replaces this one at the next call.
        m.keptName = next.stem;
        dlg.ofn.file = (m.folder + m.keptName + ext).substr(0, 500);
        dlg.useOption = 1;
        if (quickSaveMode == 2) {
            // Without a dialog, the fields it would have filled are set here, because the code
            // below reads the path, name and extension from dlg in either case. The extension is
            // stored without its dot.
            answered = true;
            dlg.pathName = m.folder + m.keptName + ext;
            dlg.fileName = m.keptName + ext;
            dlg.fileExt = ext.substr(1);
        }
    } else {
        dlg.useOption = 0;
        // With no number to continue, a quick save request is dropped and the ordinary dialog path
        // is taken.
        quickSaveRequest = 0;
    }
    dlg.allImages = 0;
    dlg.bwAndColor = 0;
    dlg.doubleAvailable = doubleAvailable;

    if (quickSaveRequest) {
        // Cleared first, so a cancelled dialog leaves it 0. It becomes 1 once the name is settled,
        // which is before the image is written.
        quickSaveDone = 0;
        if (!(quickSaveMode == 2 && answered) && dlg.DoModal() != 1) return;
        quickSaveDone = 1;
    } else if (dlg.DoModal() != 1) {
        return;
    }

    const std::string folder = velmora_file::FolderOf(dlg.pathName);
    const std::string ext = velmora_file::LowerCase(dlg.fileExt);
    const std::size_t dot = dlg.fileName.rfind('.');
    // Only the last extension is cut: "test004.tif" becomes "test004", and a name without a dot is
    // kept whole.
    const std::string kept = dot == std::string::npos ? dlg.fileName : dlg.fileName.substr(0, dot);
    m.folder = folder;
    m.keptName = kept;
    const std::string titlePart = " - " + dlg.fileName;
    const bool split = dlg.splitDouble == 1;
    const int chosenIndex = dlg.ofn.filterIndex;
    const int type = FileType(ext, chosenIndex);

    // the image at the replay position
    if (slot) {
        // The image is loaded before any SaveImage call. Types that read raw pixels fetch it with
        // a size of two per pixel, for instance 640 x 480 x 2 = 614400; the others go through
        // ShowRecorderImage.
        const int index = shownRecImage[camera];
        if (ReadsRawPixels(type))
            slot->GetRecorderImage(index, slot->GetWidth() * slot->GetHeight() * 2, 0);
        else
            slot->ShowRecorderImage(index, 1, 0);
    }
    if (dlg.useOption) {
        int number = 0;
        // A name without a usable number ends the command before incFileCnt or the registry is
        // changed.
        if (!ThreeDigitNumber(folder, dlg.fileName, &number)) {
            ExtMessageBox("Nothing to do! Please apply a number with \\p3 digits\\o\r\nat the end of the filename "
                          "(e.g. 'test000')!",
                          EMB_OK | EMB_ICONEXCLAMATION, 0, this);
            return;
        }
        // This is only a notice; the image numbered 999 is still saved.
        if (number >= 999) ExtMessageBox("999 reached! \\pLast file to save!", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
        // Makes the next call propose a raised number, or in quick save mode 2 use it without
        // asking.
        incFileCnt = 1;
    } else {
        incFileCnt = 0;
    }
    // The filter index is stored even if the type is then refused, while the path and file name
    // are stored only for a supported type.
    SetRegistryDword("ExportInd", static_cast<DWORD>(chosenIndex));
    if (type == kTypeNone) {
        ExtMessageBox("File Type not supported!", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
        return;
    }
    velmora_file::WriteStringValue("Path", folder);
    velmora_file::WriteStringValue("File", dlg.fileName);
    // A numbered series keeps its own extension as the next dialog's default; otherwise the
    // default returns to ".tif".
    m.defaultExt = incFileCnt ? "." + ext : ".tif";

    if (dlg.allImages) {
        for (int c = 0; c < numSlots && c < kSlots; ++c) {
            // Demo mode accepts cameras that are not present or enabled, but a slot object is
            // needed in every case.
            if (!(demoMode || (camPresent[c] && camEnabled[c])) || !camSlots[c]) continue;
            windowFileTitle[c].clear();
            SetWindowTitles(c);
            std::uint8_t d = 0;
            camSlots[c]->GetDoubleImage(&d);
            // Each camera is asked separately, so the split bit is set only where that camera has
            // a double image and splitting was chosen.
            const std::uint32_t flags = d && split ? 1u : 0u;
            // For the name "test" and the first camera the files are "testC1BW.tif" and
            // "testC1Col.tif".
            const std::string base = folder + kept + "C" + std::to_string(c + 1);
            int r = camSlots[c]->SaveImage(type, 0, 0, base + "BW." + ext, flags);
            // The colour file is tried only after the black and white one succeeded. The first
            // error ends the whole export; files already written stay, and later cameras are not
            // reached.
            if (r == 0) r = camSlots[c]->SaveImage(type, 0, 1, base + "Col." + ext, flags);
            if (r != 0) {
                velmora_file::ReportFileError("Error saving File!", r, this);
                return;
            }
        }
        return;
    }
    // Checked only here because the loop above tests each slot itself and does not use this one.
    if (!slot) return;
    std::uint8_t d = 0;
    slot->GetDoubleImage(&d);
    // Unlike the loop above, this writes one file, for the half and colour selected from the
    // active window.
    const int r = slot->SaveImage(type, half, color ? 1 : 0, dlg.pathName, 0x800u | (d && split ? 1u : 0u));
    if (r != 0) {
        velmora_file::ReportFileError("Error saving File!", r, this);
        return;
    }
    // The file name is added to the title only while bit 0 of iState is clear; otherwise the
    // addition is emptied. It is set after a successful save, so an error leaves the old title.
    windowFileTitle[camera] = memDistribution && (memDistribution->iState & 1) ? std::string() : titlePart;
    SetWindowTitles(camera);
}
