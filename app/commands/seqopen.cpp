// Open Raw Recorder Sequence: numbered b16 or TIFF files, a multi-image TIFF
// or a raw sequence file (.nyxraw) into one camera's recorder in PC memory,
// or, when they do not fit (or the camera keeps no ring in PC memory), as the
// recorder's source on disk; the sequence's comment file in the comment
// window. The loading runs on the GUI thread, one image at a time; Esc ends
// it after the image in hand.
#include "camera/memdistribution.h"
#include "commands/commandfiles.h"
#include "commands/filevalues.h"
#include "commands/infotext.h"
#include "commands/mfile.h"
#include "commands/mfilerules.h"
#include "commands/seqnaming.h"
#include "commands/seqshared.h"
#include "commands/viewwindow.h"
#include "drivers/board/kamslot.h"
#include "frame/frametrace.h"
#include "os/files.h"
#include "os/prompt.h"
#include "qt/mdi.h"
#include "services/gui/extmsgbox.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "services/textcase.h"
#include "services/sentence.h"

#include <QMdiSubWindow>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include <unistd.h>

using namespace velmora_seq;

namespace {

// The highest file number taken, for six-digit names too, and also the largest number of files in
// one listing.
constexpr int kMaxListed = 9999;
constexpr int kNameSize = 262;  // one entry of the recorder's file-name list
// The smallest entry size used for the recorder: an image of 32 x 32 = 1024 pixels still counts as
// 4096.
constexpr int kMinPixels = 4096;

// What the command keeps for the program's run.
struct OpenMemory {
    std::string folder;  // none yet: the documents folder
    std::string stem = "NYXTest";
    std::string fileName = "NYXTest.b16";
    std::string ext;
    int kind = -1;
    int whole = 1;
    int first = 1;
    // Larger than a recorder's image count is expected to be, so the dialog's first proposal is
    // cut down to the recorder's count.
    int last = 0x7FFFFFFF;
    int buffer = 1;
};
OpenMemory& memory() {
    // Created at the first call and kept until the program ends, so a later Open proposes the
    // values of the last completed one.
    static OpenMemory m;
    return m;
}

// A regular file the program may read (asked without opening it: a FIFO must not block the listing).
bool readable(const std::string& path) { return nyx::os::isRegularFile(path) && ::access(path.c_str(), R_OK) == 0; }

// The numbered files stem + "_" + digits + "." + ext in folder (the extension
// in any letter case, as the file dialogs list them), by number 1..9999.
std::map<int, std::string> listSeries(const std::string& folder, const std::string& stem, const std::string& ext,
                                      int digits) {
    std::map<int, std::string> found;
    // With the error code the iterator does not throw: a folder that cannot be read ends the loop,
    // and the caller sees an empty or shortened list.
    std::error_code ec;
    // An empty folder is listed as the current directory, but the stored paths keep the empty
    // prefix and so remain relative.
    const std::string dir = folder.empty() ? std::string(".") : folder;
    const std::string prefix = stem + "_";
    // The exact length of a matching name: scan_0007.b16 has 5 + 4 + 1 + 3 = 13 characters.
    // Testing it first keeps the later index and substr calls within the name.
    const std::size_t length = prefix.size() + static_cast<std::size_t>(digits) + 1 + ext.size();
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != length || name.compare(0, prefix.size(), prefix) != 0) continue;
        if (name[prefix.size() + static_cast<std::size_t>(digits)] != '.') continue;
        // Only the name's side is lowered here, so ext must arrive in lower case, as
        // OnOpenRawRecorderSequence passes it. The stem is compared with its letter case.
        if (velmora_text::LowerCase(name.substr(name.size() - ext.size())) != ext) continue;
        const std::string number = name.substr(prefix.size(), static_cast<std::size_t>(digits));
        if (!std::all_of(number.begin(), number.end(), [](unsigned char c) { return std::isdigit(c); })) continue;
        const int value = std::stoi(number);
        if (value < 1 || value > kMaxListed) continue;
        // The map sorts by number, whatever order the directory gives. Two files with the same
        // number, such as .b16 and .B16, leave one entry, the one listed later.
        found[value] = folder + name;
        if (static_cast<int>(found.size()) >= kMaxListed) break;
    }
    return found;
}

// The recorder's file-name list: count entries of 262 bytes, zero-filled.
std::vector<char> nameList(const std::vector<std::string>& names) {
    std::vector<char> list(names.size() * kNameSize, '\0');
    // At most 261 characters are copied, so the zero fill leaves a terminator in each entry; a
    // longer path is cut.
    for (std::size_t i = 0; i < names.size(); ++i)
        std::memcpy(list.data() + i * kNameSize, names[i].c_str(), std::min<std::size_t>(names[i].size(), kNameSize - 1));
    return list;
}

// The format must take two integers, the count first and then the number of the first image.
void showCount(const char* format, int count, int first, QWidget* parent) {
    char text[160];
    std::snprintf(text, sizeof text, format, count, first);
    ExtMessageBox(text, EMB_OK | EMB_ICONEXCLAMATION, 0, parent);
}

}  // namespace

void CMainFrame::RegisterSequenceCommands() {
    // Open and Save share this rule. Before the cameras are initialised it returns without setting
    // a state, and without a memory distribution both commands are disabled.
    const auto rule = [this](nyx::qt::CmdUI& ui) {
        if (!camerasInitialised) return;
        ui.enable(memDistribution && (memDistribution->iState & 1) && !singleRunning && !continuousRun);
    };
    commands_.add(ID_FILE_OPEN_REC_SEQUENCE, [this](int) { OnOpenRawRecorderSequence(); }, rule);
    commands_.add(ID_FILE_SAVE_REC_SEQUENCE, [this](int) { OnSaveRawRecorderSequence(); }, rule);
}

// Runs in one pass: the dialog gives a path, the path gives kind and numbering, and step 8 turns
// these into f (first number), l (last number), n (images to load) and, for a series, the list of
// paths. The loop then fills the recorder and counts successes in stored, or hands the files over
// as the source on disk. The range, display and titles are set from that result. Early returns
// leave the remembered range and buffer number unchanged.
void CMainFrame::OnOpenRawRecorderSequence() {
    FRAME_TRACE();
    OpenMemory& m = memory();
    if (const std::string path = velmora_file::ReadStringValue("Path"); !path.empty()) m.folder = path;
    if (const std::string file = velmora_file::ReadStringValue("File"); !file.empty()) m.stem = file;

    // 1. the camera of the active image window, else camera 1
    int camera = 0, half = 0;
    bool color = false;
    if (!ActiveImageWindow(&camera, &half, &color)) {
        // Set back explicitly, so that whatever the failed call left in the variables does not
        // choose the camera.
        camera = 0, half = 0, color = false;
        if (numSlots > 1) ExtMessageBox("Loading sequence to camera 1.", EMB_OK | EMB_ICONINFORMATION, 0, this);
    }
    CKamSlot* slot = camSlots[camera];
    if (!slot || !memDistribution) return;
    MemDistribution& mem = *memDistribution;

    // 2. the dialog
    int filterIndex = GetRegistryDword("ImportRecInd");
    // Entries 1 to 3 are b16, TIFF and raw. The stored value is 4 after a choice of "All Files",
    // and the next dialog then opens with the raw filter.
    if (filterIndex == 0 || filterIndex > 3) filterIndex = 3;
    if (camShowsFile[camera]) PrepareRecorders();
    CMFile dlg(true, ".b16", nullptr, CMFile::OFN_EXPLORER | CMFile::OFN_ENABLETEMPLATE | CMFile::OFN_HIDEREADONLY,
               kSequenceFilter, this, 509, vistaFileDialog != 0);
    dlg.ofn.filterIndex = filterIndex;
    dlg.ofn.initialDir = m.folder.substr(0, 499);
    velmora_file::SetDialogTexts(dlg, "Load");
    dlg.SetLabel(32, "Load first image to buffer number:");
    dlg.SetLabel(33, "Whole sequence");
    dlg.use6Digits = use6Digits;
    dlg.numberingLocked = camType[camera] == KAM_VQ4 ? 1 : 0;
    dlg.saveSingle = 1;  // the panel leaves the buffer number editable only with it
    dlg.ofn.title = velmora_file::DialogTitle("Import Recorder", numSlots, activeCamera);
    const int count = static_cast<int>(mem.iCamImages[camera]);
    dlg.saveAll = m.whole;
    dlg.firstImage = m.first;
    dlg.numberStart = m.buffer;
    dlg.maxImages = count;
    // The cap is applied before the addition: on the first run with 200 images, 0x7FFFFFFF becomes
    // 200 and the proposal is 200 + 1 - 1 = 200.
    dlg.lastImage = static_cast<int>(std::min<long long>(m.last, count) + m.first - 1);
    if (dlg.DoModal() != 1) return;

    // 3.-6. the name, its kind and the remembered values
    const std::string path = dlg.GetPathName();
    const std::string folder = velmora_file::FolderOf(path);
    const std::string fileName = velmora_file::FileNameOf(path);
    const std::string ext = velmora_text::LowerCase(velmora_file::ExtensionOf(path));
    const std::string titleSuffix = OpenTitleSuffix(fileName);
    const int digits = NumberedDigits(fileName);
    // Chooses between the two ways of loading: a numbered name stands for a series of files, any
    // other for one file holding many images. A .nyxraw name does not pass as numbered, because
    // NumberedDigits expects a three-character extension.
    const bool numbered = digits != 0;
    // A b16 file without a number cannot be resolved to a series, so it is refused before any
    // remembered value or recorder state changes.
    if (!numbered && ext == "b16") {
        ExtMessageBox("This is not part of a record.\r\nOpen single images with 'File Open'", EMB_OK | EMB_ICONSTOP, 0,
                      this);
        return;
    }
    SetRegistryDword("ImportRecInd", static_cast<DWORD>(dlg.ofn.filterIndex));
    // The kind code goes to the slot's read, load and save calls; 0 marks an extension without a
    // loader. ext is already in lower case, so .TIF works as well.
    const int kind = ext == "b16" ? 1 : ext == "tif" ? 3 : ext == "nyxraw" ? 12 : 0;
    if (kind == 0) {
        ExtMessageBox("File Type not supported!", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
        return;
    }
    // Stored before the loading, so the next dialog starts in this folder even when the load
    // fails.
    velmora_file::WriteStringValue("Path", folder);
    velmora_file::WriteStringValue("File", fileName);
    m.folder = folder;
    m.fileName = fileName;
    m.ext = ext;
    m.kind = kind;
    const std::string stem = OpenStem(fileName);
    m.stem = stem;

    // 7. the camera's recorder back to memory, a sequence file still written closed
    slot->SetRecorderFiles(nullptr, 0, 0, 0);
    // An earlier Open set this count to the images it had loaded. Without going back to the
    // allocated count, the room worked out below would shrink to that old sequence.
    mem.iCamImages[camera] = mem.iCamAllocated[camera];
    slot->SaveMulti(fileName, kind, 0x80, 0, 1, 3);
    UpdateStatusBar(false);
    slot->SetActImage(-1, 0);

    // 8. what there is to load
    const bool whole = dlg.saveAll != 0;
    // These start values fail the check in step 9, so a search that finds nothing ends there with
    // a message.
    int f = 0, l = -1, n = 0;
    std::vector<std::string> list;
    if (!numbered) {
        int fileCount = 0;
        // The dialog counts images from 1, the reader from 0: first image 5 asks for index 4.
        const int index = whole ? 0 : dlg.firstImage - 1;
        int r = slot->ReadMulti(path, kind, 0x44, 0, index, &fileCount);
        // The number of images comes from fileCount, so a first call that succeeds without giving
        // one is followed by a second with other flags.
        if (r == 0 && whole && fileCount < 1) r = slot->ReadMulti(path, kind, 0, 0, index, &fileCount);
        if (r != 0) {
            char text[80];
            std::snprintf(text, sizeof text, "Error %x loading file.", static_cast<unsigned>(r));
            ExtMessageBox(text, EMB_OK | EMB_ICONSTOP, 0, this);
            return;
        }
        if (whole) {
            // For one file with many images n alone carries the amount; l = 1 just satisfies the
            // check that l is not below f.
            f = 1, l = 1, n = fileCount;
            if (n < 1) {
                ExtMessageBox("No file to load.", EMB_OK | EMB_ICONSTOP, 0, this);
                return;
            }
        } else {
            f = dlg.firstImage;
            // Counts to the end of the file: with 20 images and first image 5, n is 16. The
            // dialog's last image does not shorten it, which the message in step 9 tells the user.
            n = fileCount - f + 1;
            if (n < 1) {
                char text[80];
                std::snprintf(text, sizeof text, "Only %d images available.", fileCount);
                ExtMessageBox(text, EMB_OK | EMB_ICONSTOP, 0, this);
                slot->ReadMulti(path, kind, 0x80, 0, 0, nullptr);
                return;
            }
            l = dlg.lastImage;
        }
    } else if (whole) {
        const std::map<int, std::string> found = listSeries(folder, stem, ext, digits);
        if (found.empty()) {
            ExtMessageBox("File not found!", EMB_OK | EMB_ICONSTOP, 0, this);
            return;
        }
        f = found.begin()->first;
        l = found.rbegin()->first;
        // The count of files, not the span: numbers 1, 2 and 4 give f = 1, l = 4 and n = 3.
        n = static_cast<int>(found.size());
        for (const auto& entry : found) list.push_back(entry.second);  // in number order, without gaps
    } else {
        for (int number = dlg.firstImage; number <= dlg.lastImage && number <= kMaxListed; ++number) {
            const std::string name = NumberedFileName(folder, stem, number, ext, digits == 6);
            // Missing or unreadable numbers are passed over, so f and l become the first and last
            // file really found, which may lie inside the range asked for.
            if (!readable(name)) continue;
            if (list.empty()) f = number;
            l = number;
            list.push_back(name);
        }
        n = static_cast<int>(list.size());
    }
    // 9. the check and the count
    if (n < 1 || f < 0 || f > kMaxListed || l < 0 || l < f) {
        if (!numbered) slot->ReadMulti(path, kind, 0x80, 0, 0, nullptr);
        ExtMessageBox("No file to load.", EMB_OK | EMB_ICONSTOP, 0, this);
        return;
    }
    int first = f;
    showCount(numbered ? "\\p%d images\\o available! First image is %d."
                       : "\\p%d images\\o available! Last image ignored.\r\nFirst image is %d.",
              n, f, this);
    // Counted from 1: buffer 11 puts the first image into recorder entry 10 and leaves entries 0
    // to 9 in front of it.
    const int buffer = std::max(dlg.numberStart, 1);
    // the series' names are rebuilt from the stem when they run 1..n without gaps
    const bool gapless = numbered && f == 1 && l == n;

    // 10. loading
    bool doubleImage = false;
    bool fromDisk = false;
    int stored = 0;
    {
        SequenceLoop loop(*this, n);
        loop.SetStep(1, n);
        int c = static_cast<int>(mem.iCamImages[camera]);
        // n may change inside the loop: Esc, the switch to disk and a recorder with too little
        // room all set it anew.
        for (int k = 0; k < n; ++k) {
            if (loop.Escaped()) {
                n = k;
                break;
            }
            loop.Show(k);
            int flags = 0;
            int r = 0;
            std::string name;
            if (!numbered) {
                int fileCount = 0;
                // Flag 4 is passed while another image follows and dropped for the last one. The
                // index is 0-based: with f = 5 and k = 2 it is 6, the seventh image.
                r = slot->ReadMulti(path, kind, k + 1 < n ? 0x4 : 0, 0, f - 1 + k, &fileCount);
            } else {
                name = gapless ? NumberedFileName(folder, stem, f + k, ext, digits == 6) : list[static_cast<std::size_t>(k)];
                r = slot->LoadRawImage(kind, stored, 0, name, &flags);
            }
            if (r != 0) {
                char text[900];
                std::snprintf(text, sizeof text, "Error loading File %s!\r\n%s\r\nContinue loading?",
                              (numbered ? name : path).c_str(),
                              velmora_text::EndSentence(velmora_file::ErrorText(r)).c_str());
                // The log gets the plain path. The message box gets a copy in which MarkupLiteral
                // has treated the path, since the box reads backslash codes such as \p as
                // formatting.
                g_LogFile.Write(text, static_cast<int>(std::strlen(text)));
                loop.CursorOff();
                std::string shown = text;
                if (const std::size_t at = shown.find(numbered ? name : path); at != std::string::npos)
                    shown.replace(at, (numbered ? name : path).size(), MarkupLiteral(numbered ? name : path));
                // Any answer but Yes ends the command here, before the range, titles and
                // remembered values are set.
                if (ExtMessageBox(shown.c_str(), EMB_NOYES | EMB_ICONSTOP, 0, this) != nyx::os::IDYES) {
                    if (!numbered) slot->ReadMulti(path, kind, 0x80, 0, 0, nullptr);
                    // the images stored so far stay: the ring holds them
                    if (stored > 0) slot->SetHeldImages(buffer - 1 + stored);
                    slot->SetRecorderFiles(nullptr, 0, 0, 0);
                    return;
                }
                // stored does not move while k does, so the next image that loads follows the
                // previous one without an empty entry.
                continue;  // the file is skipped: it takes no entry
            }
            // One such image marks the whole sequence. Only LoadRawImage fills flags, so a file
            // holding many images leaves doubleImage false.
            if (flags & 16) doubleImage = true;
            const int pixels = std::max(slot->GetWidth() * slot->GetHeight(), kMinPixels);
            // How many images of s pixels fit into the camera's present block at two bytes per
            // pixel: 100 images of 1000000 pixels make room for 200 of 500000. The 64-bit product
            // keeps large blocks from overflowing. It reads iCamPixels and iCamImages when called,
            // so it must run before either is changed.
            const auto capacityFor = [&](int s) {
                const std::uint64_t block = std::uint64_t(mem.iCamPixels[camera]) * mem.iCamImages[camera] * 2;
                return static_cast<int>(block / (std::uint64_t(s) * 2));
            };
            // Tested on stored and not on k: when the first files fail to load, the first one that
            // does load sets the size.
            if (stored == 0 && !fromDisk) {
                // the first image fixes the size of the recorder's entries
                if (camType[camera] != KAM_VQ4 && static_cast<std::uint32_t>(pixels) != mem.iCamPixels[camera]) {
                    slot->CloseConvertDialogBW();
                    slot->CloseConvertDialogColor();
                    c = capacityFor(pixels);
                    mem.iCamPixels[camera] = static_cast<std::uint32_t>(pixels);
                    // The allocated count changes together with the pixel size, because step 7 of
                    // the next Open takes its image count from there.
                    mem.iCamImages[camera] = mem.iCamAllocated[camera] = static_cast<std::uint32_t>(c);
                    slot->SetupRecorder(static_cast<std::uint16_t*>(mem.pCamStart[camera]), c, buffer - 1, c - 1,
                                        recAverage);
                }
                // Entries from the chosen buffer to the end: c = 100 and buffer 11 leave 90.
                const int room = c - buffer + 1;
                // a VQ4 camera keeps no ring in PC memory for loaded images: it works from disk
                const bool noRing = camType[camera] == KAM_VQ4;
                // n - k counts the current image too, as it is loaded but not yet stored.
                if (noRing || room < n - k) {
                    // With no room at all, or no ring, there is nothing to choose and the question
                    // is left out.
                    bool disk = noRing || room <= 0;
                    if (!disk) {
                        loop.CursorOff();
                        char text[160];
                        std::snprintf(text, sizeof text,
                                      "Only \\p%d images\\o can be loaded to RAM.\r\nWork from disk (slower)?", room);
                        disk = ExtMessageBox(text, EMB_NOYES | EMB_ICONEXCLAMATION, 0, this) == nyx::os::IDYES;
                    }
                    if (disk) {
                        int rd = 0;
                        if (!numbered) {
                            // The reading of the file is ended before the same path is handed over
                            // as the recorder's source. The matching call after the loop is
                            // therefore skipped when fromDisk is set.
                            slot->ReadMulti(path, kind, 0x80, 0, 0, nullptr);
                            rd = slot->SetRecorderFiles(path.c_str(), n, 0, f - 1);
                        } else {
                            std::vector<std::string> names = list;
                            if (gapless) {
                                names.clear();
                                for (int i = 0; i < n; ++i)
                                    names.push_back(NumberedFileName(folder, stem, f + i, ext, digits == 6));
                            }
                            names.erase(names.begin(), names.begin() + k);  // skipped files stay out
                            // Counted again after the erase: of 10 files with the first 2 skipped,
                            // 8 remain, and n must match the entries in the name list.
                            n = static_cast<int>(names.size());
                            const std::vector<char> names262 = nameList(names);
                            rd = slot->SetRecorderFiles(names262.data(), n, 1, 0);
                        }
                        if (rd != 0) {
                            loop.End();
                            char text[400];
                            std::snprintf(text, sizeof text, "Error loading File %s!\r\n%s", MarkupLiteral(path).c_str(),
                                          velmora_text::EndSentence(velmora_file::ErrorText(rd)).c_str());
                            ExtMessageBox(text, EMB_OK | EMB_ICONSTOP, 0, this);
                            return;
                        }
                        mem.iCamImages[camera] = static_cast<std::uint32_t>(n);
                        ShowCameraImages(camera);
                        UpdateStatusBar(true);
                        fromDisk = true;
                        // Leaves the loop without storing the current image: the recorder now
                        // takes it from its file.
                        break;
                    }
                    slot->SetRecorderFiles(nullptr, 0, 0, 0);
                    // The user chose memory, so the loop stops when the room is used up: with k =
                    // 2 and room = 90, n becomes 92 and images 2 to 91 are tried.
                    n = k + room;
                    loop.SetTotal(room);
                    loop.SetStep(1, room);
                }
            } else if (static_cast<std::uint32_t>(pixels) != mem.iCamPixels[camera]) {
                // a later image of another size: the recorder starts again with it
                loop.CursorOff();
                ExtMessageBox("Imagesize of \\pactual loaded\\o image is \\pdifferent\\o.\r\n\\pPrevious loaded images "
                              "are lost.",
                              EMB_OK | EMB_ICONSTOP, 0, this);
                // Must come before the two assignments below, since the lambda works out the block
                // from the old size and count.
                c = capacityFor(pixels);
                mem.iCamPixels[camera] = static_cast<std::uint32_t>(pixels);
                mem.iCamImages[camera] = static_cast<std::uint32_t>(c);
                first += k;
                // The recorder is set up anew from the chosen buffer, so counting restarts and the
                // current image takes the first entry.
                stored = 0;
                slot->SetupRecorder(static_cast<std::uint16_t*>(mem.pCamStart[camera]), c, buffer - 1, c - 1,
                                    recAverage);
            }
            const int entry = stored + buffer - 1;
            // The entry is checked against the capacity, and stored grows only on success, so an
            // entry that failed is used again by the next image. The size is in bytes, two per
            // pixel, taken from the real image and not from the 4096-pixel minimum.
            if (entry < static_cast<int>(mem.iCamImages[camera]) && slot->StoreImage(entry, 2 * slot->GetWidth() * slot->GetHeight()) == 0)
                ++stored;
            loop.Step();
        }
        if (!numbered && !fromDisk) slot->ReadMulti(path, kind, 0x80, 0, 0, nullptr);
        loop.End();
    }

    // 11. the recorder's range and the display
    if (fromDisk) {
        // the files are the recorder: the range is all of them
        mem.iCamFirst[camera] = 0;
        mem.iCamImages[camera] = static_cast<std::uint32_t>(n);
    } else {
        // From here on n is what the ring really holds, without skipped or failed files. With
        // buffer 11 and 5 stored images the range becomes 10..14 and the image count 15.
        n = stored;
        mem.iCamFirst[camera] = buffer - 1;
        mem.iCamImages[camera] = static_cast<std::uint32_t>(buffer - 1 + n);
        // the ring holds the images opened, whatever a recording left in it before
        slot->SetHeldImages(buffer - 1 + n);
    }
    if (doubleImage) {
        camShowsFile[camera] = 1;
        slot->SetFileImage(1);
    }
    mem.iCamLast[camera] = static_cast<int>(mem.iCamImages[camera]) - 1;
    UpdateStatusBar(true);
    if (fromDisk) {
        mem.iCamFirst[camera] = 0;
        mem.iCamLast[camera] = n - 1;
    }
    // The display starts at the first loaded image, which is entry buffer - 1 in memory and 0 on
    // disk. The image is made current and converted before the windows are asked to show it.
    shownRecImage[camera] = mem.iCamFirst[camera];
    recImageRefresh = 1;
    slot->SetActImage(mem.iCamFirst[camera], 0);
    slot->Convert(nullptr, 0);
    // Both titles are filled before SetWindowTitles is called for this camera.
    windowFileTitle[camera] = titleSuffix;
    sequenceTitle[camera] = titleSuffix;
    sequenceSettings[camera].clear();  // none known unless its comment file tells them
    ShowCameraImages(camera);
    SetWindowTitles(camera);

    // 12. remembered values
    m.whole = whole ? 1 : 0;
    m.first = first;
    m.buffer = buffer;
    m.last = std::min(first + n - 1, static_cast<int>(mem.iCamImages[camera]));

    // 13. the comment file beside the sequence; the comment of what was shown
    // before is not this sequence's, with or without a comment of its own
    if (commentWindow) {
        CViewWindow* old = commentWindow;
        commentWindow = nullptr;
        // The pointer and the callback are cleared before the window closes. Otherwise closing it
        // would ask "Close recorder file?", and a Yes could detach the files that were just set
        // up.
        old->onClosed = nullptr;
        if (QMdiSubWindow* sub = old->subWindow()) sub->close();
    }
    const std::string commentPath = OpenCommentFile(folder, fileName, numbered, kind == 12);
    std::string text;
    const velmora_file::FileRead read =
        velmora_file::ReadCommandFile(commentPath, velmora_file::kLongestCommentFile, text, true);
    if (read == velmora_file::FileRead::Missing) return;  // a sequence without a comment
    // A comment file that exists but cannot be read is reported; the sequence itself stays loaded
    // and shown.
    if (read != velmora_file::FileRead::Ok) {
        ExtMessageBox(velmora_file::FileReadMessage(read, commentPath).c_str(), EMB_OK | EMB_ICONEXCLAMATION, 0, this);
        return;
    }
    sequenceSettings[camera] = velmora_info::SettingsOfCommentFile(text);
    auto* view = new CViewWindow;
    if (!view->Create("Comment", 0x50CE0000u, QRect(100, 100, 700, 500), mdiArea())) {
        // Without a window the comment is dropped, but its settings are already kept and the
        // sequence stays open. commentWindow is still null here.
        delete view;
        return;
    }
    commentWindow = view;
    view->onClosed = [this, view](int owner) {
        // A window that is no longer the current comment window must not touch the recorder, so
        // its closing does nothing here.
        if (commentWindow != view) return;
        commentWindow = nullptr;
        // The slot is looked up when the window closes, perhaps long after the load, so the index
        // and the pointer are tested again.
        if (owner < 0 || owner >= kSlots || !camSlots[owner]) return;
        // The comment window is given up either way; any answer but Yes leaves the sequence in the
        // recorder.
        if (ExtMessageBox("Close recorder file?", EMB_NOYES | EMB_ICONQUESTION, 0, this) != nyx::os::IDYES) return;
        camSlots[owner]->SetRecorderFiles(nullptr, 0, 0, 0);
        UpdateStatusBar(true);
        // With the files detached, image 0 becomes current before the camera's windows are
        // redrawn, as the image shown until now may have come from those files.
        camSlots[owner]->SetActImage(0, 0);
        ShowCameraImages(owner);
        windowFileTitle[owner].clear();
    };
    view->SetText(text.c_str(), static_cast<int>(text.size()), camera);
}
