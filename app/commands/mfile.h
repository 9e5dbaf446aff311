// The image file dialog of the frame's file commands: the common file dialog
// with, per command, a panel template below the standard controls (image
// range, numbering, double images, multi-image file), relabelled controls and
// buttons, a title suffix naming the bit depth of the chosen type, the
// selected type's extension appended on OK, help pop-ups, and for save
// dialogs an overwrite question that also covers the numbered files a
// command is about to write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QWidget;
namespace nyx::qt {
class Dialog;
}

class CMFile {
public:
    // OFN_OVERWRITEPROMPT: an existing file of the completed name is asked about before the command's own checks.
    enum : std::uint32_t {
        OFN_OVERWRITEPROMPT = 0x2, OFN_HIDEREADONLY = 0x4, OFN_ENABLETEMPLATE = 0x40, OFN_EXPLORER = 0x80000
    };

    // open: an open dialog, else a save dialog. The template is used only with OFN_ENABLETEMPLATE.
    CMFile(bool open, const char* defaultExt, const char* fileName, std::uint32_t flags, const char* filter,
           QWidget* parent, int templateId, bool vistaStyle = false);

    // index 0..35 (1 file type, 2 file name, 3 folder; 32 = 2029, 33 = 2027, 34 = 2056, 35 = 2022)
    void SetLabel(int index, const char* text);
    void SetOkText(const char* text);
    void SetCancelText(const char* text);
    // IDOK (1) or IDCANCEL (2).
    int DoModal();
    // The chosen path (open dialogs read it here).
    std::string GetPathName() const { return chosenPath_; }

    // What the caller sets before DoModal and reads after (OPENFILENAME's part).
    struct {
        std::string initialDir;
        std::string title;
        int filterIndex = 1;
        std::string file;  // a proposed name (in the initial folder, or with its own folder)
    } ofn;

    // The panel's members (in = before DoModal, out = after).
    int templateId;
    std::vector<std::string> filterExtensions;
    std::uint8_t colorWindowActive = 0;
    std::uint8_t exportMode = 0;
    std::uint8_t use6Digits = 0;
    int useOption = 0;
    int allImages = 0;
    int bwAndColor = 0;
    int saveAll = 0;
    int firstImage = 1;
    int imagesToStore = 1;
    int lastImage = 10;
    int maxImages = 30;
    int stepImages = 1;
    int numberStart = 1;
    int splitDouble = 0;
    int doubleAvailable = 0;
    int saveSingle = 0;
    int multiTif = 0;
    std::uint8_t numberingLocked = 0;
    // Direct recording with several cameras: the part each camera puts
    // behind the stem ("C1", "C2", ...), so that the names checked for
    // overwriting are the names written. Empty: one camera, the stem alone.
    std::vector<std::string> cameraParts;
    std::string fileName, pathName, fileExt;

    // The help text id of a control (id + 0x50000).
    static int HelpId(int controlId) { return controlId + 0x50000; }

private:
    // The range the caller gave, shown again when "Save All Images" is unticked.
    int givenFirst_ = 1, givenLast_ = 10;
    void OnInitPanel(nyx::qt::Dialog& panel);
    void UpdateTypeCaption(nyx::qt::Dialog& panel);
    void SyncCheckBoxes(nyx::qt::Dialog& panel);
    void ValidateRange(nyx::qt::Dialog& panel);
    void OnSelChange(nyx::qt::Dialog& panel, const std::string& path);
    void OnTypeChange(nyx::qt::Dialog* panel);
    void ReadPanel(nyx::qt::Dialog& panel);
    bool OnFileNameOK(const std::string& path);  // true keeps the dialog open
    bool CheckSingle(const std::string& path);
    bool CheckNumbered(const std::string& stem, int count, int first);
    bool CheckNames(const std::vector<std::string>& names);
    bool CheckDirectRecord(int filterIndex);

    bool open_;
    std::uint32_t flags_;
    std::string filter_;
    QWidget* parent_;
    std::string okText_, cancelText_;
    bool okSet_ = false, cancelSet_ = false;
    std::string labels_[36];
    bool labelSet_[36] = {};
    std::string chosenPath_;
    nyx::qt::Dialog* panel_ = nullptr;
    QWidget* window_ = nullptr;  // the dialog while it runs
};
