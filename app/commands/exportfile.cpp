// Export File: the current recorder image of a camera (or of every camera, in
// black and white and in colour) into FITS, 8-bit TIFF, BMP, ASCII, JPEG,
// JPEG 2000 or 48-bit RGB TIFF, with numbered names that the key handler's
// quick save continues without the dialog.
#include "camera/memdistribution.h"
#include "commands/exportnaming.h"
#include "commands/filevalues.h"
#include "commands/mfile.h"
#include "commands/mfilerules.h"
#include "commands/recorderwalk.h"
#include "camera/kamfiles.h"
#include "drivers/board/kamslot.h"
#include "frame/frametrace.h"
#include "frame/mainframe.h"
#include "services/gui/extmsgbox.h"
#include "services/registryvalues.h"
#include "services/textcase.h"

#include <cstdio>
#include <optional>

using namespace velmora_export;

namespace {

// What the command keeps for the program's run.
struct FileExportMemory {
    std::string folder;  // none yet: the documents folder
    std::string keptName = "NYXTest";
    std::string defaultExt = ".b16";
};
FileExportMemory& fileExportMemory() {
    static FileExportMemory m;
    return m;
}

const char* const kFileFilter =
    "16bit FITS File  (*.fts)|*.fts|"
    "8bit TIFF File (*.tif)|*.tif|8bit Bitmap File (*.bmp)|*.bmp|"
    "16bit ASCII    (*.asc)|*.asc|"
    "8bit JPEG File (*.jpg)|*.jpg|8bit JPEG2000 File (*.jp2)|*.jp2|"
    "16bit RGB TIFF File (*.tif)|*.tif|"
    "All Files (*.*)|*.*||";

}  // namespace

// the same rule as the sequence export: idle cameras and a recorder
void CMainFrame::OnUpdateExportFile(nyx::qt::CmdUI& ui) { OnUpdateExportRecorderSequence(ui); }

void CMainFrame::OnExportFile() {
    FRAME_TRACE();
    FileExportMemory& m = fileExportMemory();
    int exportIndex = GetRegistryDword("ExportInd");
    if (exportIndex < 1 || exportIndex > 7) exportIndex = 1;
    const std::string regPath = velmora_file::ReadStringValue("Path");
    if (!regPath.empty()) m.folder = regPath;
    const std::string regFile = velmora_file::ReadStringValue("File");
    if (!regFile.empty()) m.keptName = regFile;

    CMFile dlg(false, m.defaultExt.c_str(), nullptr,
               CMFile::OFN_EXPLORER | CMFile::OFN_ENABLETEMPLATE | CMFile::OFN_HIDEREADONLY, kFileFilter, this, 506,
               vistaFileDialog != 0);
    dlg.exportMode = 1;
    dlg.ofn.initialDir = m.folder.substr(0, 500);
    dlg.use6Digits = use6Digits;
    dlg.ofn.title = velmora_file::DialogTitle("Export Image", numSlots, activeCamera);
    dlg.ofn.filterIndex = exportIndex;
    velmora_file::SetDialogTexts(dlg, "Save");

    // the camera: any double image offers splitting; the walk stops at the active window's camera
    int camera = activeCamera, half = activeChannel;
    bool color = activeIsColor != 0;
    int activeCam = -1, activeHalf = 0;
    bool activeColor = false;
    const bool windowActive = ActiveImageWindow(&activeCam, &activeHalf, &activeColor);
    int doubleAvailable = 0;
    for (int c = 0; c < numSlots && c < kSlots; ++c) {
        std::uint8_t d = 0;
        if (camSlots[c]) camSlots[c]->GetDoubleImage(&d);
        if (d) doubleAvailable = 1;
        if (windowActive && c == activeCam) {
            camera = c, half = activeHalf, color = activeColor;
            break;
        }
    }
    if (camera < 0 || camera >= kSlots) camera = 0;
    CKamSlot* slot = camSlots[camera];
    const int recorded = memDistribution ? memDistribution->iCamRange[camera] : 0;
    if (!quickSaveRequest && recorded <= 0) {
        ExtMessageBox("No images to export!", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
        return;
    }
    dlg.colorWindowActive = color ? 1 : 0;

    bool answered = false;  // Just Insert: the proposal is the answer
    if (incFileCnt) {
        answered = velmora_file::ProposeNumberedName(dlg, m.keptName, m.folder, ProposedExtension(exportIndex),
                                                     kNumberWrap, quickSaveMode == 2, this);
    } else {
        dlg.useOption = 0;
        quickSaveRequest = 0;
    }
    dlg.allImages = 0;
    dlg.bwAndColor = 0;
    dlg.doubleAvailable = doubleAvailable;

    if (quickSaveRequest) {
        quickSaveDone = 0;
        if (!(quickSaveMode == 2 && answered) && dlg.DoModal() != 1) return;
        quickSaveDone = 1;
    } else if (dlg.DoModal() != 1) {
        return;
    }

    const std::string folder = velmora_file::FolderOf(dlg.pathName);
    const std::string ext = velmora_text::LowerCase(dlg.fileExt);
    const std::size_t dot = dlg.fileName.rfind('.');
    const std::string kept = dot == std::string::npos ? dlg.fileName : dlg.fileName.substr(0, dot);
    m.folder = folder;
    m.keptName = kept;
    const std::string titlePart = " - " + dlg.fileName;
    const bool split = dlg.splitDouble == 1;
    const int chosenIndex = dlg.ofn.filterIndex;
    const int type = FileType(ext, chosenIndex);

    // The image at the replay position, read by a walk of one image: the
    // image shown, the recorder bar's number and the file agree, and a
    // failure is told once. During a run (the quick save) the image of the
    // run is the one written.
    std::optional<velmora_seq::RecorderWalk> walk;
    if (slot && !continuousRun) {
        walk.emplace(*this, camera, 1, 1, velmora_seq::RecorderWalk::Kind::Brief);
        const int index = shownRecImage[camera];
        if (ReadsRawPixels(type)) {
            if (!walk->Read(index, 0)) return;
        } else {
            walk->ShowImage(index, 0);
        }
    }
    if (dlg.useOption) {
        int number = 0;
        const bool numbered = ThreeDigitNumber(folder, dlg.fileName, &number);
        if (!velmora_file::AcceptTypedNumber(numbered ? std::optional<int>(number) : std::nullopt, 999,
                                             "Nothing to do! Please apply a number with \\p3 digits\\o\r\nat the "
                                             "end of the filename (e.g. 'test000')!",
                                             this))
            return;
        incFileCnt = 1;
    } else {
        incFileCnt = 0;
    }
    SetRegistryDword("ExportInd", static_cast<DWORD>(chosenIndex));
    if (type == kTypeNone) {
        ExtMessageBox("File Type not supported!", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
        return;
    }
    velmora_file::WriteStringValue("Path", folder);
    velmora_file::WriteStringValue("File", dlg.fileName);
    m.defaultExt = incFileCnt ? "." + ext : ".tif";

    if (dlg.allImages) {
        // black and white and colour of each camera
        SaveEveryCamerasImage(folder, kept, [&](CKamSlot& s, bool isDouble, const std::string& base) {
            const std::uint32_t flags = isDouble && split ? 1u : 0u;
            const int r = s.SaveImage(type, 0, 0, base + "BW." + ext, flags);
            return r != 0 ? r : s.SaveImage(type, 0, 1, base + "Col." + ext, flags);
        });
        return;
    }
    if (!slot) return;
    std::uint8_t d = 0;
    slot->GetDoubleImage(&d);
    int r = 0;
    {
        const nyx::camera::NoSaveBoxScope oneBox;  // the box below tells of it
        r = slot->SaveImage(type, half, color ? 1 : 0, dlg.pathName, 0x800u | (d && split ? 1u : 0u));
    }
    if (r != 0) {
        const std::string text = velmora_file::FileErrorText("Error saving File!", r, slot->SaveErrorText());
        if (walk) walk->Fail(text, EMB_ICONSTOP);
        else ExtMessageBox(text.c_str(), EMB_OK | EMB_ICONSTOP, 0, this);
        return;
    }
    windowFileTitle[camera] = memDistribution && (memDistribution->iState & 1) ? std::string() : titlePart;
    SetWindowTitles(camera);
}
