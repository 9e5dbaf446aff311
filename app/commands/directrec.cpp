// Direct Record To File: every present and enabled camera writes its images
// straight into files while they arrive. The command checks that the
// writer's fifo fits into memory, asks for the type and name, hands each
// camera its file name, count, type and fifo, and starts the cameras; chosen
// again while the run lasts it stops them. The normal end arrives as the
// cameras' end messages (the dispatch shows the count saved).
#include "commands/directrecrules.h"
#include "commands/filevalues.h"
#include "commands/mfile.h"
#include "commands/mfilerules.h"
#include "controls/editxp.h"
#include "frame/frametoolbars.h"
#include "frame/frametrace.h"
#include "frame/mainframe.h"

#include "camera/memdistribution.h"
#include "camera/recordermemory.h"
#include "controls/progressbar.h"
#include "drivers/board/kamslot.h"
#include "error_text.h"
#include "os/page_memory.h"
#include "os/prompt.h"
#include "services/gui/extmsgbox.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "services/textcase.h"
#include "services/sentence.h"

#include <QProgressBar>

#include <cstdio>
#include <cstring>

namespace {

// What the command keeps for the program's life.
struct DirectMemory {
    std::string folder;  // none yet: the documents folder
    std::string stem = "NYXTest";
    std::string fileName = "NYXTest.tif";
    std::string ext, path;
    int type = 0;
    int count = 0;
    bool countRead = false;
};
DirectMemory& memory() {
    static DirectMemory m;
    return m;
}

}  // namespace

void CMainFrame::RegisterDirectRecordCommands() {
    commands_.add(ID_FILE_DIRECT_RECORD, [this](int) { OnDirectRecordToFile(); },
                  [this](nyx::qt::CmdUI& ui) { OnUpdateDirectRecordToFile(ui); });
}

void CMainFrame::OnUpdateDirectRecordToFile(nyx::qt::CmdUI& ui) {
    if (!camerasInitialised) return;
    // several VQ4 cameras cannot record directly at once
    bool off = (numSlots > 1 && AllOpenCamerasVq4()) || referenceRunning || singleRunning || previewRunning ||
               replaying || demoMode || multiWindowOpen || sequenceOutputRunning || !memDistribution ||
               memDistribution->iState == 0;
    for (int i = 0; i < numSlots && i < kSlots && !off; ++i)
        if (SlotUsable(i) && camEnabled[i] && camSlots[i] && camSlots[i]->IsRecordStopEventMode()) off = true;
    ui.enable(!off);
    ui.setCheck(directRecording ? 1 : 0);
}

void CMainFrame::StopDirectRecording() {
    recording = replaying = continuousRun = directRecording = 0;
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!camPresent[i] || !camEnabled[i] || !camSlots[i]) continue;
        int pending = 0;
        camSlots[i]->StopCam(&pending);
        camStarted[i] = 0;
        // the recorder holds the file now: its first image is shown, as after a run that went through
        camSlots[i]->SetActImage(0, 1);
        shownRecImage[i] = 0;
        ShowCameraImages(i);
    }
    const int a = activeCamera == -1 ? FirstOpenCamera() : activeCamera;
    if (recorderBar && recorderBar->pictureNumberEdit && a >= 0 && a < kSlots)
        recorderBar->pictureNumberEdit->setText(QString::number(shownRecImage[a] + 1));
}

void CMainFrame::OnDirectRecordToFile() {
    FRAME_TRACE();
    if (directRecording) {
        StopDirectRecording();
        return;
    }
    DirectMemory& m = memory();

    // 1. The writers' fifos: each camera of the run has one of directFifoSize images of its own size.
    std::uint64_t need = 0;
    bool anyCamera = false;
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!camPresent[i] || !camEnabled[i] || !camSlots[i]) continue;
        anyCamera = true;
        need += velmora_direct::FifoBytes(directFifoSize, camSlots[i]->GetWidth(), camSlots[i]->GetHeight(),
                                          nyx::os::pageSize());
    }
    if (anyCamera) {
        if (!velmora_direct::FifoFits(need, CRecorderMemory::ReadMemoryFigures().available)) {
            ExtMessageBox("Not enough memory left. Please decrease size of fifo buffer or recorder memory!\r\n"
                          "See 'File-Options-File settings-Fifo buffer size' or 'Acquisition-Rec.Memory Settings!",
                          EMB_OK | EMB_ICONSTOP, 0, nullptr);
            return;
        }
    }

    // 2. - 4. The dialog.
    const std::string regPath = velmora_file::ReadStringValue("Path");
    const std::string folder = regPath.empty() ? m.folder : regPath;
    const std::string regFile = velmora_file::ReadStringValue("File");
    if (!regFile.empty()) m.stem = regFile;
    if (!m.countRead) {
        m.count = GetRegistryDword("DirectCount");
        m.countRead = true;
    }
    CMFile dlg(false, "", nullptr, CMFile::OFN_EXPLORER | CMFile::OFN_ENABLETEMPLATE | CMFile::OFN_HIDEREADONLY,
               velmora_direct::kFilter, this, 511, vistaFileDialog != 0);
    dlg.ofn.initialDir = folder;
    dlg.ofn.title = "Direct Record To File";
    dlg.ofn.filterIndex = velmora_direct::InitialFilterIndex(static_cast<std::uint32_t>(GetRegistryDword("ImageDirectInd")));
    dlg.SetOkText("Start");
    dlg.SetCancelText("Cancel");
    dlg.SetLabel(1, "Filetype:");
    dlg.SetLabel(2, "Filename:");
    dlg.SetLabel(3, "Search in:");
    dlg.use6Digits = use6Digits;
    dlg.imagesToStore = m.count;
    // The dialog checks the names the cameras will write.
    if (numSlots > 1)
        for (int i = 0; i < numSlots && i < kSlots; ++i)
            if (camPresent[i] && camEnabled[i] && camSlots[i]) dlg.cameraParts.push_back("C" + std::to_string(i + 1));
    if (dlg.DoModal() != nyx::os::IDOK) return;
    m.path = dlg.pathName;
    m.fileName = dlg.fileName;
    m.ext = velmora_text::LowerCase(dlg.fileExt);
    m.folder = velmora_file::FolderOf(m.path);
    const std::size_t dot = m.fileName.rfind('.');
    m.stem = dot == std::string::npos ? m.fileName : m.fileName.substr(0, dot);
    m.count = dlg.imagesToStore;
    SetRegistryDword("DirectCount", static_cast<DWORD>(m.count));
    const int filterIndex = dlg.ofn.filterIndex;
    SetRegistryDword("ImageDirectInd", static_cast<DWORD>(filterIndex));

    // 5. - 7. Type, question, extension.
    const velmora_direct::DirectType t = velmora_direct::TypeFor(filterIndex, m.ext);
    int option = 0;
    if (t.known) {
        m.type = t.type;
        option = t.option;
    }
    if (const char* question = velmora_direct::QuestionFor(m.type))
        if (ExtMessageBox(question, EMB_NOYES | EMB_ICONEXCLAMATION, 0, this) != nyx::os::IDYES) return;
    if (!t.known) {
        ExtMessageBox("File Type not supported!", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
        return;
    }

    // 8. - 9.
    velmora_file::WriteStringValue("Path", m.folder);
    velmora_file::WriteStringValue("File", m.fileName);
    m.stem = velmora_direct::StemFor(m.stem, filterIndex);

    // 10. - 11. The cameras, each with its own file.
    ReturnRecordersFromSequences();
    PrepareRecorders();
    for (int i = 0; i < kSlots; ++i) directRecordCount[i] = directRunOpen[i] = 0;
    ShowDirectRecordCount();
    recording = 1;
    continuousRun = 1;
    const std::uint32_t flags = velmora_direct::StartFlags(*this);
    bool levelIndicator = false;
    int largest = 1;
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        const std::string name = velmora_direct::CameraFileName(m.folder, m.stem, m.ext, i, numSlots);
        if (!camPresent[i] || !camEnabled[i] || !camSlots[i]) continue;
        CKamSlot* slot = camSlots[i];
        if (camType[i] == KAM_VQ4) {
            int zero = 0, act = 0, lastValid = 0, range = 0, count = 0, holder = 0, stop = 0;
            double rate = 0;
            slot->GetRecorderState(&zero, &act, &lastValid, &range, &count, &rate, &holder, &stop);
            levelIndicator = (holder & 1) == 0;
            if (count > largest) {
                largest = count;
                if (memDistribution) memDistribution->iCamImages[i] = static_cast<std::uint32_t>(count);
            }
        }
        slot->InitDirectRecord(name, m.count, m.type, directFifoSize, option);
        const int firstEntry = memDistribution ? memDistribution->iCamFirst[i] : 0;
        const int lastEntry = memDistribution ? memDistribution->iCamLast[i] : 0;
        const int r = slot->PreStartCam(static_cast<int>(flags), firstEntry, 0, lastEntry);
        if (r != 0) {
            char text[300] = {};
            nyx::sdk::formatErrorText(static_cast<DWORD>(r), text, sizeof text);
            text[sizeof text - 1] = '\0';
            char line[400];
            std::snprintf(line, sizeof line, "Error starting camera!\r\n%s", velmora_text::EndSentence(text).c_str());
            g_LogFile.WriteText(line);
            // The cameras started before this one must not go on writing on
            // their own: stop them (this one may have been half prepared) and
            // leave the frame idle.
            int pending = 0;
            slot->StopCam(&pending);
            for (int k = 0; k < i; ++k) {
                if (!camStarted[k] || !camSlots[k]) continue;
                camSlots[k]->StopCam(&pending);
                camStarted[k] = 0;
            }
            recording = replaying = continuousRun = directRecording = 0;
            for (int k = 0; k < kSlots; ++k) directRunOpen[k] = 0;
            ExtMessageBox(MarkupLiteral(line).c_str(), EMB_OK | EMB_ICONSTOP, 0, this);
            return;
        }
        camStarted[i] = 1;
        directRunOpen[i] = 1;
        slot->StartCam();
    }

    // 12. - 13.
    if (levelIndicator) {
        DeleteStatusProgressBar();  // one bar: a bar left from before goes
        auto* bar = new velmora_controls::CProgressBar(QStringLiteral("Progress"), 80, 10000, true, 0);
        bar->setParent(this);  // goes with the frame at the latest
        bar->SetStep(10000 / largest);
        bar->SetText(QStringLiteral("RecBank Level Indicator"));
        statusProgressBar = bar;
    }
    directRecording = 1;
}
