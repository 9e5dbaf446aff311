/*
 * Moves the 512 bytes between the camera, .bin files, the hex view and the input mask, with the
 * image as the meeting point. Edits live in the hex view until a handler fetches them with
 * GetData, and a handler that changes the image pushes it back with SetData. Write compares the
 * image with the reference copy to choose the bytes to send. Camera passes run synchronously
 * between busy(true) and busy(false), and the busy state is lifted before a message box opens.
 */
#include "service/eedialog.h"

#include "drivers/vq4/kamvq4.h"
#include "nyx_err.h"
#include "os/folders.h"
#include "os/prompt.h"
#include "os/registry.h"
#include "qt/exchange.h"
#include "qt/file_dialog.h"
#include "service/eeprommask.h"
#include "service/hexedit.h"
#include "services/registryvalues.h"
#include "services/textcase.h"

#include <QApplication>
#include <QCursor>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace nyx::service {

namespace {

constexpr int kHexView = 1048;
constexpr int kRead = 1049;
constexpr int kWrite = 1050;
constexpr int kReadFile = 1051;
constexpr int kWriteFile = 1052;
constexpr int kVerify = 1053;
constexpr int kInputMask = 1054;
constexpr int kSize = static_cast<int>(EepromImage::kSize);

constexpr const char* kRegKey = "PROGRAMMER";
constexpr const char* kRegValue = "FileEE";
// Pairs of label and pattern separated by bars, closed by a double bar.
constexpr const char* kBinFilter = "Binary file (*.bin)|*.bin|All Files (*.*)|*.*||";
// The camera object came without the two entry points.
constexpr std::uint32_t kNotBound = NYX_ERROR_IS_ERROR | NYX_ERROR_IS_COMMON | NYX_ERROR_APPLICATION |
                                    NYX_ERROR_APP_PROGRAMMER | NYX_ERROR_NOTINIT;

int box(const std::string& text, std::uint32_t style) { return os::messageBox(text, kEEPromCaption, style); }

// An error reply of the camera: it heard the request and refused it. Anything
// else (no answer, a broken line, a closed handle) ends a pass over the
// addresses: the camera would not answer the next ones either.
bool cameraAnswered(std::uint32_t code) { return (code & NYX_ERROR_LAYER_MASK) == NYX_ERROR_FIRMWARE; }

// "0x040, 0x041, ..." (the first 24; the count says the rest).
std::string addressList(const std::vector<int>& addresses) {
    std::string out;
    char buf[16];
    // The highest address is 0x1ff, so an entry with its separator takes at most 7 characters of
    // the buffer.
    for (std::size_t i = 0; i < addresses.size() && i < 24; ++i) {
        std::snprintf(buf, sizeof buf, "%s0x%03x", i ? ", " : "", addresses[i]);
        out += buf;
    }
    if (addresses.size() > 24) out += ", ...";
    return out;
}

// Each file command remembers its own folder for the program's life.
std::string& rememberedFolder(bool save) {
    // Handed out by reference: what chooseBinFile assigns stays for later calls, from other
    // instances of the dialog too.
    static std::string folders[2] = {os::windowsDir() + "/", os::windowsDir() + "/"};
    return folders[save ? 1 : 0];
}

}  // namespace

CEDialog::CEDialog(QWidget* parent, int templateId, CKamVQ4* camera)
    : qt::Dialog(ServiceDialogModule(), templateId, parent), camera_(camera) {
    onCommand(kRead, qt::BN_CLICKED, [this](qt::Notification&) { OnRead(); });
    onCommand(kWrite, qt::BN_CLICKED, [this](qt::Notification&) { OnWrite(); });
    onCommand(kReadFile, qt::BN_CLICKED, [this](qt::Notification&) { OnReadFile(); });
    onCommand(kWriteFile, qt::BN_CLICKED, [this](qt::Notification&) { OnWriteFile(); });
    onCommand(kVerify, qt::BN_CLICKED, [this](qt::Notification&) { OnVerify(); });
    onCommand(kInputMask, qt::BN_CLICKED, [this](qt::Notification&) { OnInputMask(); });
}

CEDialog::~CEDialog() = default;

bool CEDialog::onInitDialog() {
    qt::Dialog::onInitDialog();
    if (hex_) {
        // The EEPROM has 512 cells: pasting overwrites, nothing shifts the bytes behind.
        hex_->setFixedLength(true);
        hex_->SetData(image_.data(), kSize);
    }
    return true;
}

// Nothing else here sets hex_, which starts as null; the handlers therefore test it before use.
void CEDialog::doDataExchange(qt::DataExchange& dx) { qt::ddxControl(dx, kHexView, hex_); }

// A missing camera or entry point comes back as an error code, so callers treat it like a failed
// transfer and need no check of their own.
std::uint32_t CEDialog::ReadByte(int address, std::uint8_t* value) {
    if (!camera_ || !camera_->SdkFunctions.NYX_ReadHeadEEProm) return kNotBound;
    return camera_->SdkFunctions.NYX_ReadHeadEEProm(camera_->hCamera, static_cast<WORD>(address), value);
}

std::uint32_t CEDialog::WriteByte(int address, std::uint8_t value) {
    if (!camera_ || !camera_->SdkFunctions.NYX_WriteHeadEEProm) return kNotBound;
    return camera_->SdkFunctions.NYX_WriteHeadEEProm(camera_->hCamera, static_cast<WORD>(address), value);
}

// The text buffer starts zeroed, so without a camera the result is just the code in brackets. At
// most 299 characters of text plus 13 for the code fit the line.
std::string CEDialog::errorText(std::uint32_t code) const {
    char text[300] = {};
    if (camera_) camera_->GetErrorText(static_cast<int>(code), text, sizeof text);
    char line[340];
    std::snprintf(line, sizeof line, "%s (0x%08X)", text, code);
    return line;
}

// Calls must be paired: Qt stacks override cursors, so a busy(true) without its busy(false) would
// leave the wait cursor on for the whole application.
void CEDialog::busy(bool on) {
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        setEnabled(false);
    } else {
        setEnabled(true);
        QApplication::restoreOverrideCursor();
    }
}

// Replaces the bytes in the hex view with the image; edits not yet fetched with GetData are lost.
void CEDialog::showView() {
    if (hex_) hex_->SetData(image_.data(), kSize);
    updateData(true);
    update();
}

void CEDialog::OnRead() {
    busy(true);
    // Bytes gather in a local copy that is taken over only after all 512 arrived: a failure at
    // 0x1f0 discards the 496 bytes already read.
    EepromImage read = image_;
    for (int a = 0; a < kSize; ++a) {
        std::uint8_t value = 0;
        if (const std::uint32_t r = ReadByte(a, &value); r != 0) {
            busy(false);
            char head[80];
            std::snprintf(head, sizeof head, "Reading the EEPROM failed at address 0x%03x:\r\n", a);
            box(head + errorText(r) + "\r\nThe image was not changed.", os::MB_OK | os::MB_ICONERROR);
            return;
        }
        read[static_cast<std::size_t>(a)] = value;
    }
    image_ = read;
    // With both copies equal, a Write straight after a Read sends nothing until a byte is edited.
    reference_ = image_;
    showView();
    busy(false);
}

void CEDialog::OnWrite() {
    busy(true);
    // Fetches the edits first; without this the comparison below would miss what was typed in the
    // view.
    if (hex_) hex_->GetData(image_.data(), kSize);
    std::vector<int> failed;
    std::uint32_t firstError = 0;
    int stoppedAt = -1;
    for (int a = 0; a < kSize; ++a) {
        const auto i = static_cast<std::size_t>(a);
        if (image_[i] == reference_[i]) continue;
        // After the camera has stopped answering, the loop goes on only to collect the remaining
        // addresses that differ, without calling the camera.
        if (stoppedAt >= 0) {
            failed.push_back(a);  // not tried: still to be written
            continue;
        }
        const std::uint32_t r = WriteByte(a, image_[i]);
        if (r == 0) {
            // Updated byte by byte, so after a partly failed pass the next Write skips what
            // already arrived.
            reference_[i] = image_[i];
            continue;
        }
        // the reference keeps the byte the camera still holds: the next Write tries again
        failed.push_back(a);
        if (!firstError) firstError = r;
        // Example: 0x010, 0x020 and 0x030 differ. A refusal at 0x010 lets the pass go on, a broken
        // line at 0x020 stops it, 0x030 is listed untried, and the report counts 3 bytes.
        if (!cameraAnswered(r)) stoppedAt = a;
    }
    busy(false);
    if (failed.empty()) return;
    char head[160];
    if (stoppedAt >= 0)
        std::snprintf(head, sizeof head, "The camera stopped answering at address 0x%03x.\r\n%d bytes were not written: ",
                      stoppedAt, static_cast<int>(failed.size()));
    else
        std::snprintf(head, sizeof head, "Writing the EEPROM failed at %d addresses: ", static_cast<int>(failed.size()));
    box(head + addressList(failed) + "\r\n" + errorText(firstError) + "\r\nWrite again to retry them.",
        os::MB_OK | os::MB_ICONERROR);
}

// Compares the camera with what the view shows now, unsaved edits included; image and reference
// stay untouched. All reading is done before the first comparison.
void CEDialog::OnVerify() {
    int errors = 0;
    busy(true);
    std::uint8_t camera[kSize] = {};
    std::vector<int> unread;
    std::uint32_t readError = 0;
    for (int a = 0; a < kSize; ++a) {
        // readError also serves as the stop mark: once it holds anything but a refusal, the
        // remaining addresses count as unread without a call.
        if (readError && !cameraAnswered(readError)) {
            unread.push_back(a);
            continue;
        }
        if (const std::uint32_t r = ReadByte(a, &camera[a]); r != 0) {
            unread.push_back(a);
            // Keeps the first refusal, but an error that ends the pass replaces it, which both
            // triggers the stop above and becomes the reported text.
            if (!readError || !cameraAnswered(r)) readError = r;
        }
    }
    std::uint8_t view[kSize] = {};
    if (hex_) hex_->GetData(view, kSize);
    for (int a = 0; a < kSize; ++a) {
        // Unread addresses are left out because their entry in the camera array is no byte the
        // camera delivered; comparing it would report false differences.
        if (camera[a] == view[a] || std::find(unread.begin(), unread.end(), a) != unread.end()) continue;
        ++errors;
        busy(false);
        char text[121];
        std::snprintf(text, sizeof text,
                      "Error in verify: EE: %2x Array: %2x at %2x!\r\nContinue verify with OK. Stop with Cancel.",
                      camera[a], view[a], a);
        if (box(text, os::MB_OKCANCEL | os::MB_ICONERROR) == os::IDCANCEL) {
            // Busy is switched on again before leaving the loop too, so that the busy(false) after
            // it has its partner.
            busy(true);
            break;
        }
        busy(true);
    }
    busy(false);
    char text[64];
    // The success message needs both no difference and no unread address. Differences and unread
    // addresses can each bring their own box in one run.
    if (errors > 0) {
        std::snprintf(text, sizeof text, "%d errors during verify!", errors);
        box(text, os::MB_OK | os::MB_ICONERROR);
    } else if (unread.empty()) {
        box("No errors during verify!", os::MB_OK | os::MB_ICONINFORMATION);
    }
    if (!unread.empty()) {
        char head[120];
        std::snprintf(head, sizeof head, "%d addresses could not be read and were not compared: ",
                      static_cast<int>(unread.size()));
        box(head + addressList(unread) + "\r\n" + errorText(readError), os::MB_OK | os::MB_ICONERROR);
    }
}

std::string CEDialog::chooseBinFile(bool save) {
    if (!updateData(true)) return {};
    std::string& folder = rememberedFolder(save);
    char stored[262] = {};
    // One byte less than the zeroed buffer, so the stored text stays terminated even when it fills
    // the space offered. A non-empty registry value replaces the folder remembered in memory.
    unsigned size = sizeof stored - 1;
    if (ReadRegistryValue(kRegKey, kRegValue, stored, &size, os::HKEY_CURRENT_USER) == 0 && stored[0] != '\0')
        folder.assign(stored, strnlen(stored, sizeof stored - 1));

    qt::FileDialogRequest request;
    request.save = save;
    request.filter = kBinFilter;
    request.initialDir = folder;
    request.flags = qt::OFN_OVERWRITEPROMPT;
    const qt::FileDialogResult chosen = qt::runFileDialog(request);
    if (!chosen.accepted || chosen.paths.empty()) return {};

    std::string path = chosen.paths.front();
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // the dialogs' default extension
    if (name.find('.') == std::string::npos && !name.empty()) path += ".bin";
    // The closing slash stays: "C:/ee/dump.bin" gives "C:/ee/".
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::size_t dot = path.find_last_of('.');
    // Lower-casing lets "DUMP.BIN" pass as well.
    const std::string ext = velmora_text::LowerCase(dot == std::string::npos ? std::string() : path.substr(dot + 1));
    if (ext != "bin") {
        box("File type not supported!", os::MB_OK | os::MB_ICONWARNING);
        return {};
    }
    // Reached only with an accepted type, so a refused file changes the folder in memory but not
    // the registry. The size counts the terminating null.
    WriteRegistryValue(kRegKey, kRegValue, os::REG_SZ, folder.c_str(), static_cast<unsigned>(folder.size() + 1),
                       os::HKEY_CURRENT_USER);
    return path;
}

void CEDialog::OnReadFile() {
    const std::string path = chooseBinFile(false);
    if (!path.empty()) {
        busy(true);
        // Starts from the current image, so a file shorter than 512 bytes leaves the tail as it
        // was, and a failed read changes nothing.
        EepromImage read = image_;
        std::size_t taken = 0;
        if (readBinFile(path, read, &taken) != BinResult::Ok) {
            busy(false);
            box("Can't read file!", os::MB_OK | os::MB_ICONWARNING);
        } else {
            image_ = read;
            reference_ = image_;
            showView();
            busy(false);
            std::error_code ec;
            // The error_code form does not throw; if the size can't be told, the length warning is
            // skipped and the loaded bytes stay.
            const auto length = std::filesystem::file_size(path, ec);
            if (!ec && length != EepromImage::kSize) {
                char text[200];
                std::snprintf(text, sizeof text,
                              "The file holds %llu bytes, an EEPROM image 512.\r\nBytes 0 to %d were taken from it%s.",
                              static_cast<unsigned long long>(length), static_cast<int>(taken) - 1,
                              taken < EepromImage::kSize ? "; the rest of the image is unchanged" : "");
                box(text, os::MB_OK | os::MB_ICONWARNING);
            }
        }
    }
    enableItem(kWrite, true);
}

void CEDialog::OnWriteFile() {
    const std::string path = chooseBinFile(true);
    if (path.empty()) return;
    busy(true);
    updateData(true);
    // The image takes over the view's edits even if writing the file then fails. The reference is
    // not touched, so these edits still count as unsent for the next Write.
    if (hex_) hex_->GetData(image_.data(), kSize);
    const BinResult r = writeBinFile(path, image_);
    busy(false);
    if (r != BinResult::Ok) box("Can't write file!", os::MB_OK | os::MB_ICONWARNING);
}

void CEDialog::OnInputMask() {
    // The mask must start from the edits in the view. They stay in the image even when the mask is
    // cancelled.
    if (hex_) hex_->GetData(image_.data(), kSize);
    CEEPromDlg mask(image_, "EEProm Input Mask", this);
    if (mask.doModal() != os::IDOK) return;
    mask.GetImage(image_);
    if (hex_) {
        // Without this the view would keep the old bytes, and the next GetData would overwrite the
        // mask's changes with them.
        hex_->SetData(image_.data(), kSize);
        hex_->viewport()->update();
    }
}

}  // namespace nyx::service
