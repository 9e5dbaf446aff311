// Export Recorder Sequence: the images of one camera's recorder into formats
// other programs read (FITS, 8-bit TIFF, BMP, ASCII, JPEG, JPEG 2000 and 48-bit
// RGB TIFF per image; AVI, MPEG and WMV videos and TIFF stacks as one file),
// in a loop on the GUI thread that Esc ends after the image in hand.
#include "camera/gui/avimpegdlg.h"
#include "camera/memdistribution.h"
#include "commands/exportnaming.h"
#include "commands/filevalues.h"
#include "commands/mfile.h"
#include "commands/mfilerules.h"
#include "commands/recorderwalk.h"
#include "commands/seqshared.h"
#include "camera/kamfiles.h"
#include "drivers/board/kamslot.h"
#include "frame/frametrace.h"
#include "frame/mainframe.h"
#include "os/prompt.h"
#include "qt/mdi.h"
#include "services/gui/extmsgbox.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "services/textcase.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace velmora_export;

namespace {

// What the command keeps for the program's run.
struct SequenceExportMemory {
    std::string folder;  // none yet: the documents folder
    int type = 3;
    int saveAll = 1;
    int firstImage = 1;
    int lastImage = 0x7FFFFFFF;
    int numberStart = 1;
};
SequenceExportMemory& sequenceExportMemory() {
    static SequenceExportMemory m;
    return m;
}

const char* const kSequenceFilter =
    "16bit FITS File  (*.fts)|*.fts|"
    "8bit TIFF File (*.tif)|*.tif|8bit Bitmap File (*.bmp)|*.bmp|"
    "16bit ASCII    (*.asc)|*.asc|8bit Avi-File (*.avi)|*.avi|"
    "8bit Mpeg-File (*.mpg)|*.mpg|8bit JPEG (*.jpg)|*.jpg|"
    "8bit JPEG 2000 (*.jp2)|*.jp2|8bit WMV-File (*.wmv)|*.wmv|"
    "16bit RGB TIFF File (*.tif)|*.tif|"
    "All Files (*.*)|*.*||";

}  // namespace

void CMainFrame::RegisterExportCommands() {
    commands_.add(ID_FILE_EXPORT_SEQUENCE, [this](int) { OnExportRecorderSequence(); },
                  [this](nyx::qt::CmdUI& ui) { OnUpdateExportRecorderSequence(ui); });
    commands_.add(ID_FILE_EXPORT, [this](int) { OnExportFile(); }, [this](nyx::qt::CmdUI& ui) { OnUpdateExportFile(ui); });
    // videos start with their settings dialog
    InstallVideoExportDialog();
}

void CMainFrame::OnUpdateExportRecorderSequence(nyx::qt::CmdUI& ui) {
    if (!camerasInitialised) return;
    ui.enable(!singleRunning && !continuousRun && memDistribution && (memDistribution->iState & 1));
}

void CMainFrame::OnExportRecorderSequence() {
    FRAME_TRACE();
    SequenceExportMemory& m = sequenceExportMemory();
    const std::string regPath = velmora_file::ReadStringValue("Path");
    if (!regPath.empty()) m.folder = regPath;
    int filterIndex = GetRegistryDword("ExportRecorderInd");
    if (filterIndex < 1 || filterIndex > 10) filterIndex = 2;

    // the camera: the active image window's, none active gives camera 1 in black and white
    int camera = activeCamera, half = activeChannel;
    bool color = activeIsColor != 0;
    if (mdiClient_ && !mdiClient_->activeChild()) {
        camera = 0, half = 0, color = false;
        if (numSlots > 1)
            ExtMessageBox("Exporting sequence of camera 1 (8bit file will be bw).", EMB_OK | EMB_ICONINFORMATION, 0,
                          this);
    } else {
        ActiveImageWindow(&camera, &half, &color);
    }
    if (camera < 0 || camera >= kSlots) camera = 0;
    CKamSlot* slot = camSlots[camera];

    CMFile dlg(false, ".b16", nullptr, CMFile::OFN_EXPLORER | CMFile::OFN_ENABLETEMPLATE | CMFile::OFN_HIDEREADONLY,
               kSequenceFilter, this, 767, vistaFileDialog != 0);
    dlg.ofn.filterIndex = filterIndex;
    dlg.ofn.initialDir = m.folder.substr(0, 500);
    velmora_file::SetDialogTexts(dlg, "Save");
    dlg.use6Digits = use6Digits;
    dlg.colorWindowActive = color ? 1 : 0;
    dlg.ofn.title = velmora_file::DialogTitle("Export Recorder", numSlots, activeCamera);

    const int recorded = memDistribution ? memDistribution->iCamRange[camera] : 0;
    if (recorded <= 0 || !slot) {
        ExtMessageBox("Nothing recorded...\r\n\\pSo nothing to save!\\o", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
        return;
    }
    // the recorder range as the first proposal
    m.firstImage = memDistribution->iCamFirst[camera] + 1;
    m.lastImage = std::min(memDistribution->iCamLast[camera] + 1, recorded);
    if (m.firstImage >= m.lastImage) m.firstImage = 1;
    dlg.saveAll = m.saveAll;
    dlg.firstImage = m.firstImage;
    dlg.lastImage = m.lastImage;
    dlg.numberStart = m.numberStart;
    dlg.maxImages = recorded;
    dlg.splitDouble = 0;
    std::uint8_t isDouble = 0;
    slot->GetDoubleImage(&isDouble);
    dlg.doubleAvailable = isDouble ? 1 : 0;
    dlg.multiTif = GetRegistryDword("SaveTiffAsStack") != 0 ? 1 : 0;
    dlg.stepImages = std::max(1, GetRegistryDword("FileStepping"));

    if (dlg.DoModal() != 1) return;
    sequenceOutputRunning = 1;
    struct RunFlag {
        std::uint8_t& flag;
        ~RunFlag() { flag = 0; }
    } runFlag{sequenceOutputRunning};
    if (!isDouble) dlg.doubleAvailable = dlg.splitDouble = 0;

    const std::string folder = velmora_file::FolderOf(dlg.pathName);
    const std::string ext = velmora_text::LowerCase(dlg.fileExt);
    const std::size_t dot = dlg.fileName.rfind('.');
    std::string stem = dot == std::string::npos ? dlg.fileName : dlg.fileName.substr(0, dot);
    const int chosenIndex = dlg.ofn.filterIndex;
    const int type = SequenceType(ext, chosenIndex, m.type);
    m.type = type;
    const bool multiTif = dlg.multiTif != 0;
    const bool oneFile = WritesOneFile(type, multiTif);
    SetRegistryDword("SaveTiffAsStack", static_cast<DWORD>(dlg.multiTif));
    SetRegistryDword("FileStepping", static_cast<DWORD>(dlg.stepImages));
    if (AsksEightBit(type) &&
        ExtMessageBox("Saving 8bit data. Stored images\r\nwill have \\preduced information\\o content!!",
                      EMB_NOYES | EMB_ICONEXCLAMATION, 0, this) != nyx::os::IDYES)
        return;
    if (SequenceType(ext, chosenIndex, kTypeNone) == kTypeNone) {
        ExtMessageBox("File Type not supported!", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
        return;
    }
    velmora_file::WriteStringValue("Path", folder);
    velmora_file::WriteStringValue("File", dlg.fileName);
    SetRegistryDword("ExportRecorderInd", static_cast<DWORD>(chosenIndex));

    const int first = dlg.saveAll ? 1 : dlg.firstImage;
    const int last = dlg.saveAll ? recorded : dlg.lastImage;
    const int step = std::max(1, dlg.stepImages);
    const bool split = dlg.doubleAvailable == 1 && dlg.splitDouble == 1;
    const bool sixDigits = SixDigits(use6Digits != 0, last);
    stem = SequenceStem(stem, !oneFile);
    const std::string oneFileName = folder + stem + "." + ext;

    PumpMessages();
    // The walk: whatever ends it, the image shown afterwards is one the
    // recorder bar names, and a failure is told once.
    velmora_seq::RecorderWalk walk(*this, camera, std::max(1, last - first + 1), step);
    {
        int number = dlg.numberStart;
        int done = 0;
        int loopLast = last;
        for (int n = first; n <= loopLast; n += step) {
            // Esc: this image is the last one (a video or stack is closed with it)
            if (walk.Escaped()) loopLast = n;
            walk.Show(done);
            done += step;
            walk.Step();
            const int readFlags = ReadFlags(n, first, loopLast, step);
            if (ReadsRawPixels(type)) {
                if (!walk.Read(n - 1, readFlags)) {
                    if (oneFile) slot->FailMulti();  // a file there before stays as it was
                    break;
                }
            } else {
                walk.ShowImage(n - 1, readFlags);
            }
            const std::string suffix = NumberSuffix(number++, sixDigits);
            const std::uint32_t writeFlags = WriteFlags(n, first, loopLast, split, oneFile, color);
            // a failed write has closed the camera's open file; the walk's box tells of it
            const nyx::camera::NoSaveBoxScope oneBox;
            const int r = oneFile ? slot->SaveMulti(oneFileName, type, writeFlags, 0, 1, 3)
                                  : slot->SaveImage(type, 0, color ? 1 : 0, folder + stem + suffix + ext, writeFlags);
            if (r != 0) {
                // the camera's reason, where it knows one: the log is off by default
                const std::string why = slot->SaveErrorText();
                walk.Fail(why.empty() ? std::string("Error saving file") : "Error saving file\r\n" + MarkupLiteral(why),
                          EMB_ICONEXCLAMATION);
                break;
            }
        }
        if (!walk.Failed() && oneFile) {
            const nyx::camera::NoSaveBoxScope oneBox;
            if (slot->SaveMulti(oneFileName, type, 0x80, 0, 1, 3) != 0) {
                const std::string why = slot->SaveErrorText();
                walk.Fail(why.empty() ? std::string("Error saving file") : "Error saving file\r\n" + MarkupLiteral(why),
                          EMB_ICONEXCLAMATION);
            }
        }
    }
    if (walk.Failed()) return;  // the walk shows the image held, then its box
    m.saveAll = dlg.saveAll;
    m.firstImage = dlg.firstImage;
    m.numberStart = dlg.numberStart;
    m.lastImage = std::min(dlg.lastImage, recorded);
    walk.ShowFirstAfter();
}
