// Save Raw Recorder Sequence: the images of one camera's recorder (PC memory,
// recorder file or camera memory) to disk as numbered b16 or TIFF files, one
// multi-image TIFF or one raw sequence file (.nyxraw), then the comment file
// (.rec) with the camera parameters and the user's comment. The loop runs on
// the GUI thread, one image at a time; Esc ends it after the image in hand.
#include "camera/memdistribution.h"
#include "commands/commentdlg.h"
#include "commands/filevalues.h"
#include "commands/mfile.h"
#include "commands/mfilerules.h"
#include "commands/recorderwalk.h"
#include "commands/seqnaming.h"
#include "commands/seqshared.h"
#include "camera/kamfiles.h"
#include "drivers/board/kamslot.h"
#include "formats/mmfilereader.h"
#include "frame/frametrace.h"
#include "os/files.h"
#include "os/prompt.h"
#include "qt/mdi.h"
#include "services/gui/extmsgbox.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "services/textcase.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora_seq;

namespace {


// What the command keeps for the program's run.
struct SaveMemory {
    std::string folder;  // none yet: the documents folder
    int saveAll = 1;
    int first = 1;
    int last = 0x7FFFFFFF;
    int startNumber = 1;
};
SaveMemory& saveMemory() {
    static SaveMemory m;
    return m;
}

// The comment file: header, parameter text, comment. False with errno when
// it could not be written whole (a file there before then stays as it was).
bool writeCommentFile(const std::string& path, const std::string& settings, const std::string& comment) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* f = ::open_memstream(&text, &size);
    if (!f) return false;
    static const char kHead[] = "NYX - Velmora Recorder Comment File\r\n\r\n";
    static const char kCommentHead[] = "\r\nComment:\r\n\r\n";
    bool ok = std::fwrite(kHead, 1, sizeof kHead - 1, f) == sizeof kHead - 1;
    ok = ok && std::fwrite(settings.data(), 1, settings.size(), f) == settings.size();
    ok = ok && std::fwrite(kCommentHead, 1, sizeof kCommentHead - 1, f) == sizeof kCommentHead - 1;
    ok = ok && std::fwrite(comment.data(), 1, comment.size(), f) == comment.size();
    ok = std::fclose(f) == 0 && ok;
    const std::string bytes = ok ? std::string(text, size) : std::string();
    std::free(text);
    if (!ok) {
        errno = ENOMEM;
        return false;
    }
    // the name is derived: whatever is planted there is refused, never
    // written through or waited on, and a comment file there before is
    // replaced only by one written whole
    return nyx::os::replaceFileContent(path, bytes);
}

}  // namespace

void CMainFrame::OnSaveRawRecorderSequence() {
    FRAME_TRACE();
    SaveMemory& m = saveMemory();
    if (const std::string path = velmora_file::ReadStringValue("Path"); !path.empty()) m.folder = path;
    int filterIndex = GetRegistryDword("SaveRecInd");
    if (filterIndex == 0 || filterIndex > 3) filterIndex = 3;
    const int savedSingle = GetRegistryDword("SaveSingle");
    int stepping = GetRegistryDword("FileStepping");
    if (stepping < 1) stepping = 1;

    // the camera: the active image window's, else the active one; no child at all: camera 1
    int camera = activeCamera, half = activeChannel;
    bool color = activeIsColor != 0;
    if (!ActiveImageWindow(&camera, &half, &color) && !(mdiClient_ && mdiClient_->activeChild())) {
        camera = 0, half = 0, color = false;
        if (numSlots > 1)
            ExtMessageBox("Exporting sequence of camera 1 (8bit file will be bw).", EMB_OK | EMB_ICONINFORMATION, 0,
                          this);
    }
    if (camera < 0 || camera >= kSlots) camera = 0;
    CKamSlot* slot = camSlots[camera];

    CMFile dlg(false, ".b16", nullptr, CMFile::OFN_EXPLORER | CMFile::OFN_ENABLETEMPLATE | CMFile::OFN_HIDEREADONLY,
               kSequenceFilter, this, 509, vistaFileDialog != 0);
    dlg.ofn.filterIndex = filterIndex;
    dlg.ofn.initialDir = m.folder.substr(0, 499);
    velmora_file::SetDialogTexts(dlg, "Save");
    dlg.colorWindowActive = color ? 1 : 0;
    dlg.use6Digits = use6Digits;
    dlg.ofn.title = velmora_file::DialogTitle("Save Recorder", numSlots, activeCamera);

    const int recorded = memDistribution ? memDistribution->iCamRange[camera] : 0;
    if (recorded <= 0 || !slot) {
        recording = 0;
        ExtMessageBox("Nothing recorded...\r\n\\pSo nothing to save!\\o", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
        return;
    }
    // the recorder range preset the dialog
    int presetFirst = memDistribution->iCamFirst[camera] + 1;
    int presetLast = std::min(memDistribution->iCamLast[camera] + 1, recorded);
    if (presetFirst >= presetLast) presetFirst = 1;
    m.first = presetFirst;
    m.last = presetLast;
    dlg.saveAll = m.saveAll;
    dlg.firstImage = m.first;
    dlg.lastImage = m.last;
    dlg.numberStart = m.startNumber;
    dlg.maxImages = recorded;
    dlg.stepImages = stepping;
    dlg.splitDouble = 0;
    std::uint8_t isDouble = 0;
    slot->GetDoubleImage(&isDouble);
    dlg.doubleAvailable = isDouble ? 1 : 0;
    dlg.saveSingle = savedSingle;
    if (dlg.DoModal() != 1) return;

    sequenceOutputRunning = 1;
    if (!isDouble) dlg.doubleAvailable = dlg.splitDouble = 0;
    const std::string path = dlg.pathName;
    const std::string name = dlg.fileName;
    const std::string folder = velmora_file::FolderOf(path);
    const std::string ext = velmora_text::LowerCase(dlg.fileExt);
    std::string stem = name;
    if (const std::size_t dot = stem.rfind('.'); dot != std::string::npos) stem.resize(dot);
    const std::string titlePart = SaveTitleSuffix(velmora_file::FileNameOf(path));

    bool single = dlg.saveSingle != 0;
    int type = 0;
    if (ext == "b16") {
        type = 1;
        single = true;
    } else if (ext == "tif") {
        type = 3;
    } else if (ext == "nyxraw") {
        type = 12;
        single = false;
    }
    SetRegistryDword("SaveSingle", single ? 1 : 0);
    SetRegistryDword("SaveRecInd", static_cast<DWORD>(dlg.ofn.filterIndex));
    SetRegistryDword("FileStepping", static_cast<DWORD>(dlg.stepImages));
    if (type == 0) {
        ExtMessageBox("File Type not supported!", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
        sequenceOutputRunning = 0;
        return;
    }
    velmora_file::WriteStringValue("Path", folder);
    velmora_file::WriteStringValue("File", name);
    m.folder = folder;

    int first = dlg.saveAll ? 1 : dlg.firstImage;
    int last = dlg.saveAll ? recorded : dlg.lastImage;
    const int startNumber = dlg.numberStart;
    const int step = dlg.stepImages < 1 ? 1 : dlg.stepImages;
    if (single) {
        const NumberingCheck check = CheckNumbering(first, last, startNumber, use6Digits != 0);
        if (check.tooMany) {
            if (ExtMessageBox(TooManyText(use6Digits != 0).c_str(), EMB_NOYES, 0, this) != nyx::os::IDYES) {
                sequenceOutputRunning = 0;
                return;
            }
            last = check.cutLast;
        }
        if (check.numberTooHigh &&
            ExtMessageBox(NumberTooHighText(use6Digits != 0).c_str(), EMB_NOYES, 0, this) != nyx::os::IDYES) {
            sequenceOutputRunning = 0;
            return;
        }
    }
    const bool split = dlg.doubleAvailable == 1 && dlg.splitDouble == 1;
    stem = SaveStem(stem);
    const std::string oneFile = folder + stem + "." + ext;
    const int total = last - first + 1;

    // The walk reads image after image into the camera; whatever ends it,
    // the image shown afterwards is one the recorder bar names (the first
    // one after the save, else the one shown before), so that it, the number
    // and what the next save writes agree, and a failure is told once.
    RecorderWalk walk(*this, camera, total, step);
    bool escaped = false;
    bool failed = false;
    std::string reason;  // the writer's, of a failed save
    int saved = 0;     // images written whole
    int stoppedAt = 0;  // the recorder image that was not written
    int number = startNumber;  // of the next single file
    {
        // The images are read for their save only: the recorder may lend
        // them instead of copying each one (ended before the walk's end).
        struct FromRecorder {
            CKamSlot* slot;
            explicit FromRecorder(CKamSlot* s) : slot(s) { slot->SaveFromRecorder(true); }
            ~FromRecorder() { slot->SaveFromRecorder(false); }
        } fromRecorder(slot);
        int done = 0;
        for (int n = first; n <= last; n += step) {
            if (walk.Escaped()) {
                last = n;
                escaped = true;
            }
            walk.Show(done);
            done += step;
            walk.Step();
            if (!walk.Read(n - 1, ReadFlags(n, first, last, step))) {
                if (!single) slot->FailMulti();  // a file there before stays as it was
                break;
            }
            const std::uint32_t flags = WriteFlags(n, last, step, split, single);
            const nyx::camera::NoSaveBoxScope oneBox;  // the walk's box tells of a failure
            const int w = single ? slot->SaveImage(type, 0, 0, NumberedFileName(folder, stem, number, ext, use6Digits != 0),
                                                   flags)
                                 : slot->SaveMulti(oneFile, type, flags, static_cast<std::intptr_t>(flags), 1, 3);
            ++number;
            if (w != 0) {
                reason = slot->SaveErrorText();
                if (!single) slot->FailMulti();
                failed = true;
                stoppedAt = n;
                break;
            }
            ++saved;
        }
    }
    walk.EndLoop();
    if (walk.Failed()) {
        sequenceOutputRunning = 0;
        return;  // a failed read: the walk tells it
    }
    if (failed) {
        // A full disk leaves a shorter file (or fewer files) that is valid in
        // itself: the user learns how much of the sequence it holds and where
        // it stopped, read back from the file, not assumed.
        std::string what;
        char text[200];
        if (single) {
            std::snprintf(text, sizeof text, "%d of %d images written as single files.", saved, (last - first) / step + 1);
            what = text;
        } else {
            // Where the save's pages are: in the file, or nowhere when it was
            // refused or was to replace a file that stays as it was.
            const std::string at = slot->MultiPagesAt();
            CMMFileReader reader;
            MMFileInfoRecord info;
            const int held = !at.empty() && reader.Open(at) == 0 && reader.GetFileInfo(&info) == 0 ? info.iImageCount : 0;
            reader.Close();
            std::snprintf(text, sizeof text, "%d of %d images written to ", held, (last - first) / step + 1);
            what = text + oneFile + ".";
            // The writer works behind the save calls: the call that reports
            // the full disk is not the image that was lost. The first image
            // of the range the file does not hold is where it stopped.
            stoppedAt = first + held * step;
        }
        // A name that held something other than a file of ours (a link, a
        // FIFO, a folder, a second name of another file) was refused, not
        // written: the user learns which and why, not of a full disk.
        std::string refused;
        const auto refusal = [](const std::string& name) -> std::string {
            struct stat st {};
            if (::lstat(name.c_str(), &st) != 0 || (S_ISREG(st.st_mode) && st.st_nlink == 1)) return {};
            const int why = S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? EMLINK : EINVAL;
            return name + " was not written: " + nyx::os::refusalText(why) + ".";
        };
        for (int i = startNumber; single && refused.empty() && i < number; ++i) {
            refused = refusal(NumberedFileName(folder, stem, i, ext, use6Digits != 0));
            if (!refused.empty()) stoppedAt = first + (i - startNumber) * step;
        }
        if (!single && !(refused = refusal(oneFile)).empty()) {
            what.clear();  // nothing of ours is there to count
            stoppedAt = first;
        }
        if (refused.empty()) {
            // the cause once: the writer's where it knows it, else the likely one
            std::snprintf(text, sizeof text, reason.empty() ? "\r\nSaving stopped at image %d (the disk may be full)."
                                                            : "\r\nSaving stopped at image %d.",
                          stoppedAt);
        } else {
            std::snprintf(text, sizeof text, "\r\nSaving stopped at image %d: ", stoppedAt);
        }
        const std::string message = "Error saving file" + (what.empty() ? std::string() : "\r\n" + what) + text + refused +
                                    (refused.empty() && !reason.empty() ? "\r\n" + reason : std::string());
        g_LogFile.WriteText((message + "\r\n").c_str());
        walk.Fail(MarkupLiteral(message), EMB_ICONEXCLAMATION);
        walk.Finish();
        sequenceOutputRunning = 0;
        return;
    }
    // Only a recording written whole counts as saved: after Esc or a part of
    // it the next recording would otherwise replace it without a question.
    if (!escaped && first <= 1 && last >= recorded && step == 1) RecordSaved(camera);
    m.saveAll = dlg.saveAll;
    m.first = first;
    m.startNumber = startNumber;
    m.last = std::min(last, recorded);
    walk.ShowFirstAfter();
    walk.Finish();
    windowFileTitle[camera] = titlePart;
    SetWindowTitles(camera);

    // The comment file carries the camera's settings as soon as the sequence
    // is complete; the comment is added once the dialog is answered. An end
    // of the program while the dialog is open keeps the settings.
    const std::string commentPath = folder + stem + ".rec";
    const std::string settings = InfoText(camera);
    bool written = writeCommentFile(commentPath, settings, "");
    int failure = written ? 0 : errno;
    std::string comment;
    {
        CDiag diag(this);
        diag.caption = "Comment for record";
        if (diag.DoModal() == 1) comment = velmora_file::WithCrLf(diag.comment);
    }
    if (!comment.empty()) {
        written = writeCommentFile(commentPath, settings, comment);
        failure = written ? 0 : errno;
    }
    if (!written) {
        const std::string cause = nyx::camera::FailureCause(commentPath, failure);
        ExtMessageBox(("Error writing " + MarkupLiteral(commentPath) + "!\r\n" + MarkupLiteral(cause)).c_str(),
                      EMB_OK | EMB_ICONSTOP, 0, this);
    }
    sequenceOutputRunning = 0;
}
