/*
 * Runs the program's open and save dialog with an optional panel of its own, and settles the final
 * name and the overwrite question before the dialog closes. DoModal builds a request whose
 * callbacks lead back into the object: OnInitPanel shows the members in the controls, the
 * controls' handlers write changes back, and OnFileNameOK completes the name and looks for
 * existing files. The file type in ofn.filterIndex steers both the enabling of controls and the
 * choice of names to check, so each callback that receives a type stores it before anything else
 * runs.
 */
#include "commands/mfile.h"

#include "commands/directrecrules.h"
#include "commands/filevalues.h"
#include "commands/mfilerules.h"
#include "qt/dialog.h"
#include "qt/file_dialog.h"
#include "qt/help.h"
#include "services/gui/aboutdlg.h"
#include "services/gui/extmsgbox.h"
#include "services/textcase.h"

#include <QApplication>
#include <QHelpEvent>
#include <QWidget>

#include <cstdio>
#include <cstring>

#include <unistd.h>

using namespace velmora_file;
using nyx::qt::Dialog;

namespace {

enum {
    IDC_USE_OPTION = 2021, IDC_ALL_IMAGES = 2022, IDC_FIRST = 2023, IDC_BW_COLOR = 2024, IDC_LAST = 2025,
    IDC_SAVE_ALL = 2027, IDC_NUMBER_START = 2028, IDC_NUMBER_LABEL = 2029, IDC_TO_STORE = 2045,
    IDC_SPLIT = 2056, IDC_SAVE_SINGLE = 2057, IDC_MULTI_TIF = 2058, IDC_STEP = 2114,
};
constexpr int IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7, ID_YES_TO_ALL = 100;
// Label slots 32 to 35 go to these controls in this order, so slot 33 renames IDC_SAVE_ALL.
const int kPanelLabelIds[4] = {IDC_NUMBER_LABEL, IDC_SAVE_ALL, IDC_SPLIT, IDC_ALL_IMAGES};

// Empty text or text that is no number gives 0, because toInt fails to 0; the count fields then
// turn it into 1.
int intOf(const Dialog& d, int id) { return d.itemText(id).trimmed().toInt(); }
void showInt(Dialog& d, int id, int v) { d.setItemText(id, QString::number(v)); }

// Asked without opening the file: a FIFO at the name must not block the dialog.
bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The overwrite question: "File <name> already exists! Overwrite?" with buttons
// of its own. The name is plain text: drawn as a link, it would look like one
// to click.
int askOverwrite(const std::string& path, bool numbered, QWidget* parent) {
    std::string text = "\\cFile " + MarkupLiteral(FileNameOf(path)) + " already exists!\\nOverwrite?";
    if (numbered) text += "\\nClick 'Yes to all' to ignore test.";
    CExtMsgBox box(parent);
    box.SetMessageText(MarkupToHtml(text));
    box.SetRichText(true);
    box.SetIconKind(0x20);
    // The two forms refuse with different codes, IDCANCEL or IDNO. The callers therefore test for
    // the answers that agree and take anything else as a refusal.
    if (numbered) {
        box.AddButton(ID_YES_TO_ALL, false, false, QStringLiteral("Yes to all"));
        box.AddButton(IDYES, false, false, QStringLiteral("Yes"));
        box.AddButton(IDCANCEL, true, true, QStringLiteral("Cancel"));
    } else {
        box.AddButton(IDYES, false, false, QStringLiteral("Yes"));
        box.AddButton(IDNO, true, true, QStringLiteral("No"));
    }
    return box.DoModal();
}

// F1 or the help cursor on a panel control: the pop-up of its id + 0x50000.
class HelpFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::WhatsThis) return false;
        auto* w = qobject_cast<QWidget*>(watched);
        int id = Dialog::controlId(w);
        // The event may reach an inner widget without an id of its own; its direct parent is asked
        // then, one level up and no further.
        if (id <= 0 && w) id = Dialog::controlId(w->parentWidget());
        if (id <= 0) return false;
        return nyx::qt::showHelp(static_cast<std::uint32_t>(CMFile::HelpId(id)),
                                 static_cast<QHelpEvent*>(e)->globalPos());
    }
};

}  // namespace

CMFile::CMFile(bool open, const char* defaultExt, const char* name, std::uint32_t flags, const char* filter,
               QWidget* parent, int templateId_, bool /*vistaStyle: the dialog is always the program's own*/)
    : templateId(templateId_), open_(open), flags_(flags), filter_(filter ? filter : ""), parent_(parent) {
    (void)defaultExt;  // the selected type's extension is appended instead (OnFileNameOK)
    // The list follows the order of the filter entries, while ofn.filterIndex counts from 1: entry
    // n is found at n - 1, and the index needs a range check before each use.
    filterExtensions = FilterExtensions(filter_);
    if (name) ofn.file = name;
}

// Slots 1 to 3 name the dialog's own labels and 32 to 35 the panel's controls. Text is cut to 49
// characters; a null text or an index outside 0 to 35 changes nothing. Labels have to be set
// before DoModal, which hands them on.
void CMFile::SetLabel(int index, const char* text) {
    if (index < 0 || index >= 36 || !text) return;
    labels_[index] = std::string(text).substr(0, 49);
    labelSet_[index] = true;
}

// Null counts as an empty text here and still marks the caption as set, whereas SetLabel ignores
// null.
void CMFile::SetOkText(const char* text) {
    okText_ = std::string(text ? text : "").substr(0, 29);
    okSet_ = true;
}

void CMFile::SetCancelText(const char* text) {
    cancelText_ = std::string(text ? text : "").substr(0, 29);
    cancelSet_ = true;
}

// Returns IDOK or IDCANCEL. A cancel does not restore the members: the type, the panel's values
// and a name from a refused overwrite stay as the last attempt left them, so the result has to be
// tested before they are used.
int CMFile::DoModal() {
    RegisterVelmoraDialogs();
    nyx::qt::FileDialogRequest req;
    req.save = !open_;
    req.title = ofn.title;
    req.filter = filter_;
    req.filterIndex = ofn.filterIndex;
    req.initialDir = ofn.initialDir;
    req.initialName = ofn.file;
    if ((flags_ & OFN_ENABLETEMPLATE) && templateId != 0) req.panel = nyx::qt::findTemplate("velmora", templateId);
    if (okSet_) req.okText = okText_;
    if (cancelSet_) req.cancelText = cancelText_;
    if (labelSet_[1]) req.fileTypeLabel = labels_[1];
    if (labelSet_[2]) req.fileNameLabel = labels_[2];
    if (labelSet_[3]) req.lookInLabel = labels_[3];
    // Both pointers are valid only while runFileDialog runs. They are cleared before and after it,
    // since OnFileNameOK and UpdateTypeCaption take null to mean that there is no panel or window.
    panel_ = nullptr;
    window_ = nullptr;
    req.initPanel = [this](Dialog& p) { OnInitPanel(p); };
    req.onSelChange = [this](Dialog& p, const std::string& path) { OnSelChange(p, path); };
    req.onTypeChange = [this](Dialog& p, int index) {
        ofn.filterIndex = index;
        OnTypeChange(&p);
    };
    req.renameOnTypeChange = [this](const std::string& text, int index) {
        ofn.filterIndex = index;
        if (text.empty() || index < 1 || index > static_cast<int>(filterExtensions.size())) return text;
        return ReplaceExtension(text, filterExtensions[index - 1]);
    };
    // The meaning is turned round here: OnFileNameOK returns true to keep the dialog open, this
    // callback returns true to let it close. Only the first path is checked.
    req.onAccept = [this](const std::vector<std::string>& paths, int index) {
        ofn.filterIndex = index;
        return paths.empty() || !OnFileNameOK(paths.front());
    };
    req.readPanel = [this](Dialog& p) { ReadPanel(p); };
    const nyx::qt::FileDialogResult r = nyx::qt::runFileDialog(req);
    panel_ = nullptr;
    window_ = nullptr;
    if (!r.accepted) return IDCANCEL;
    ofn.filterIndex = r.filterIndex;
    if (!r.paths.empty()) chosenPath_ = r.paths.front();
    // When saving, the three names keep the form OnFileNameOK completed; taking them from the
    // dialog's path again could lose the extension added there.
    if (open_) {
        fileName = FileNameOf(chosenPath_);
        pathName = chosenPath_;
        fileExt = ExtensionOf(chosenPath_);
    }
    return IDOK;
}

void CMFile::OnInitPanel(Dialog& p) {
    panel_ = &p;
    window_ = p.window();
    for (int i = 0; i < 4; ++i)
        if (labelSet_[32 + i]) p.setItemText(kPanelLabelIds[i], QString::fromStdString(labels_[32 + i]));
    // The panel owns the filter as its parent, so both go together. findChildren sees only the
    // widgets that exist now; a control added later would get no help pop-up.
    auto* help = new HelpFilter(&p);
    for (QWidget* w : p.findChildren<QWidget*>()) w->installEventFilter(help);

    const int index = ofn.filterIndex;
    using nyx::qt::BN_CLICKED;
    using nyx::qt::EN_KILLFOCUS;
    for (const int id : {IDC_USE_OPTION, IDC_ALL_IMAGES, IDC_BW_COLOR})
        p.onCommand(id, BN_CLICKED, [this, &p](nyx::qt::Notification&) { SyncCheckBoxes(p); });
    p.onCommand(IDC_SAVE_ALL, BN_CLICKED, [this, &p](nyx::qt::Notification&) {
        saveAll = p.isButtonChecked(IDC_SAVE_ALL);
        // the fields show what will be written: all images, or the range given
        firstImage = saveAll ? 1 : givenFirst_;
        lastImage = saveAll ? maxImages : givenLast_;
        showInt(p, IDC_FIRST, firstImage);
        showInt(p, IDC_LAST, lastImage);
        p.enableItem(IDC_FIRST, !saveAll);
        p.enableItem(IDC_LAST, !saveAll);
    });
    p.onCommand(IDC_SPLIT, BN_CLICKED, [this, &p](nyx::qt::Notification&) { splitDouble = p.isButtonChecked(IDC_SPLIT); });
    p.onCommand(IDC_SAVE_SINGLE, BN_CLICKED, [this, &p](nyx::qt::Notification&) {
        saveSingle = p.isButtonChecked(IDC_SAVE_SINGLE);
        if (saveSingle) {
            p.enableItem(IDC_NUMBER_START, true);
            if (doubleAvailable == 1) p.enableItem(IDC_SPLIT, true);
            ValidateRange(p);
        } else {
            p.enableItem(IDC_NUMBER_START, false);
            p.enableItem(IDC_SPLIT, false);
            // The tick has to go as well as the member: ReadPanel takes splitDouble from the
            // control again when the name is accepted.
            p.checkButton(IDC_SPLIT, 0);
            splitDouble = 0;
        }
    });
    p.onCommand(IDC_MULTI_TIF, BN_CLICKED, [this, &p](nyx::qt::Notification&) {
        multiTif = p.isButtonChecked(IDC_MULTI_TIF);
        if (doubleAvailable != 1 || multiTif) {
            p.enableItem(IDC_SPLIT, false);
            p.checkButton(IDC_SPLIT, 0);
            splitDouble = 0;
        } else {
            p.enableItem(IDC_SPLIT, true);
        }
        p.enableItem(IDC_NUMBER_START, !multiTif);
    });
    // Stores the corrected number in the member and shows it, so that both agree: an empty field,
    // "0" and "-3" all become 1. The handlers below keep a copy of this lambda, since the local
    // one ends with OnInitPanel.
    const auto atLeastOne = [&p](int id, int& member) {
        int v = intOf(p, id);
        if (v <= 0) v = 1;
        member = v;
        showInt(p, id, v);
    };
    p.onCommand(IDC_NUMBER_START, EN_KILLFOCUS, [this, atLeastOne](nyx::qt::Notification&) { atLeastOne(IDC_NUMBER_START, numberStart); });
    p.onCommand(IDC_TO_STORE, EN_KILLFOCUS, [this, atLeastOne](nyx::qt::Notification&) { atLeastOne(IDC_TO_STORE, imagesToStore); });
    // First and Last are checked unless the focus moves to the other of the two
    p.onCommand(IDC_FIRST, EN_KILLFOCUS, [this, &p](nyx::qt::Notification&) {
        // Someone changing 1 to 10 into 50 to 60 passes through 50 to 10; checking at that moment
        // could correct the pair before the new Last is typed.
        if (QApplication::focusWidget() != p.item(IDC_LAST)) ValidateRange(p);
    });
    p.onCommand(IDC_LAST, EN_KILLFOCUS, [this, &p](nyx::qt::Notification&) {
        if (QApplication::focusWidget() != p.item(IDC_FIRST)) ValidateRange(p);
    });
    p.onCommand(IDC_STEP, EN_KILLFOCUS, [this, &p](nyx::qt::Notification&) { ValidateRange(p); });

    switch (templateId) {
    case 506:
        p.enableItem(IDC_BW_COLOR, false);
        p.checkButton(IDC_USE_OPTION, useOption);
        p.checkButton(IDC_ALL_IMAGES, allImages);
        p.checkButton(IDC_BW_COLOR, bwAndColor);
        p.checkButton(IDC_SPLIT, splitDouble);
        // The ticks have to be in place before this call: in export mode it reads the boxes back
        // into the members through SyncCheckBoxes, and boxes not yet set would overwrite the
        // caller's values.
        UpdateTypeCaption(p);
        if (useOption) {
            allImages = bwAndColor = 0;
            p.checkButton(IDC_ALL_IMAGES, 0);
            p.checkButton(IDC_BW_COLOR, 0);
            p.enableItem(IDC_ALL_IMAGES, false);
            p.enableItem(IDC_BW_COLOR, false);
        } else {
            p.enableItem(IDC_ALL_IMAGES, true);
            p.enableItem(IDC_BW_COLOR, exportMode && allImages && index != 1 && index != 4);
        }
        p.enableItem(IDC_SPLIT, doubleAvailable == 1 && index != 4);
        break;
    case 726: p.checkButton(IDC_USE_OPTION, useOption); break;
    case 511: showInt(p, IDC_TO_STORE, imagesToStore); break;
    case 509:
    case 767:
        showInt(p, IDC_NUMBER_START, numberStart);
        // The range to return to when IDC_SAVE_ALL is unticked. With 5 to 20 given and maxImages
        // 100, ticking shows 1 to 100 and unticking shows 5 to 20 again. ValidateRange leaves
        // these two alone.
        givenFirst_ = firstImage;
        givenLast_ = lastImage;
        // with "Save All Images" ticked the greyed fields show the images written
        showInt(p, IDC_LAST, saveAll ? maxImages : lastImage);
        showInt(p, IDC_FIRST, saveAll ? 1 : firstImage);
        showInt(p, IDC_STEP, stepImages);
        if (numberingLocked) p.enableItem(IDC_NUMBER_START, false);
        p.enableItem(IDC_FIRST, !saveAll);
        p.enableItem(IDC_LAST, !saveAll);
        if (templateId == 509) p.checkButton(IDC_SAVE_SINGLE, saveSingle);
        p.checkButton(IDC_SAVE_ALL, saveAll);
        if (templateId == 767) {
            p.checkButton(IDC_MULTI_TIF, multiTif);
            p.enableItem(IDC_MULTI_TIF, index == 2 || index == 10);
        }
        p.checkButton(IDC_SPLIT, splitDouble);
        if (saveSingle) {
            p.enableItem(IDC_NUMBER_START, !numberingLocked);
        } else {
            p.enableItem(IDC_NUMBER_START, false);
            p.enableItem(IDC_SPLIT, false);
            p.checkButton(IDC_SPLIT, 0);
            splitDouble = 0;
        }
        // Replaces the split state set just above, but UpdateTypeCaption follows and has the last
        // word: under template 509 with type 2 it switches the split off again together with
        // saveSingle.
        p.enableItem(IDC_SPLIT, doubleAvailable == 1 && multiTif == 0 && (index == 1 || (index == 2 && saveSingle)));
        UpdateTypeCaption(p);
        break;
    default: break;
    }
}

// Brings the controls into line with the file type and then rebuilds the title. It runs when the
// panel opens and after each change of type, and returns at once for templates whose controls do
// not depend on the type.
void CMFile::UpdateTypeCaption(Dialog& p) {
    if (templateId != 506 && templateId != 509 && templateId != 767) return;
    const int index = ofn.filterIndex;
    if (templateId == 509) {
        // Type 1 forces single files and locks the box. Type 2 starts with single files off but
        // lets the user tick them; as this also runs on opening, a saveSingle set beforehand does
        // not survive type 2.
        if (index == 1) {
            p.checkButton(IDC_SAVE_SINGLE, 1);
            saveSingle = 1;
            p.enableItem(IDC_SAVE_SINGLE, false);
            p.enableItem(IDC_NUMBER_START, !numberingLocked);
        } else if (index == 2) {
            p.checkButton(IDC_SAVE_SINGLE, 0);
            saveSingle = 0;
            p.enableItem(IDC_SPLIT, false);
            p.checkButton(IDC_SPLIT, 0);
            splitDouble = 0;
            p.enableItem(IDC_SAVE_SINGLE, true);
            p.enableItem(IDC_NUMBER_START, false);
        }
    } else if (templateId == 767) {
        if (index == 2 || index == 10) {
            p.enableItem(IDC_MULTI_TIF, true);
            p.enableItem(IDC_SPLIT, doubleAvailable == 1 && multiTif == 0);
            p.enableItem(IDC_NUMBER_START, !multiTif && !numberingLocked);
        } else if (index == 5 || index == 6 || index == 9) {
            p.enableItem(IDC_SPLIT, false);
            p.enableItem(IDC_NUMBER_START, false);
            p.enableItem(IDC_MULTI_TIF, false);
        } else {
            p.enableItem(IDC_MULTI_TIF, false);
            if (doubleAvailable == 1) p.enableItem(IDC_SPLIT, true);
            p.enableItem(IDC_NUMBER_START, !numberingLocked);
        }
    } else if (exportMode) {
        // Only template 506 gets here. Its IDC_BW_COLOR box depends on the type, so a new type has
        // to pass through the same rules as a click.
        SyncCheckBoxes(p);
    }
    // The title is built from ofn.title each time, not from the window's present title, so
    // suffixes do not pile up as the type changes.
    if (window_)
        window_->setWindowTitle(
            QString::fromStdString(ofn.title + TitleSuffix(templateId, index, exportMode != 0, colorWindowActive != 0)));
}

// Reads the boxes, applies the rule that useOption excludes the other two, and writes the result
// back. Template 726 uses only the first box and is done after reading it.
void CMFile::SyncCheckBoxes(Dialog& p) {
    useOption = p.isButtonChecked(IDC_USE_OPTION);
    if (templateId == 726) return;
    allImages = p.isButtonChecked(IDC_ALL_IMAGES);
    bwAndColor = p.isButtonChecked(IDC_BW_COLOR);
    if (templateId == 506) {
        const int index = ofn.filterIndex;
        if (useOption) {
            allImages = bwAndColor = 0;
            p.enableItem(IDC_ALL_IMAGES, false);
            p.enableItem(IDC_BW_COLOR, false);
        } else {
            p.enableItem(IDC_ALL_IMAGES, true);
            p.enableItem(IDC_BW_COLOR, exportMode && allImages && index != 1 && index != 4);
        }
    }
    // The rule above may have cleared members whose boxes are still ticked; without writing them
    // back, ReadPanel would pick the old ticks up again.
    p.checkButton(IDC_USE_OPTION, useOption);
    p.checkButton(IDC_ALL_IMAGES, allImages);
    p.checkButton(IDC_BW_COLOR, bwAndColor);
}

void CMFile::ValidateRange(Dialog& p) {
    // The qualifier is needed: inside the class the plain name would find this method, not the
    // free function. The span limit depends on saveSingle and the type, which is why ticking
    // IDC_SAVE_SINGLE checks the range again.
    const ImageRange r = velmora_file::ValidateRange({intOf(p, IDC_FIRST), intOf(p, IDC_LAST), intOf(p, IDC_STEP)},
                                                     maxImages, RangeSpanLimited(templateId, saveSingle != 0, ofn.filterIndex),
                                                     use6Digits != 0);
    firstImage = r.first;
    lastImage = r.last;
    stepImages = r.step;
    showInt(p, IDC_FIRST, firstImage);
    showInt(p, IDC_LAST, lastImage);
    showInt(p, IDC_STEP, stepImages);
}

// Moves the range to the series number of the file selected, and only where single numbered files
// are saved and not all images. With 10 to 19 in the fields, selecting number 40 gives 40 to 49; a
// path without a number changes nothing.
void CMFile::OnSelChange(Dialog& p, const std::string& path) {
    if (templateId != 509 || saveAll || !saveSingle) return;
    const int number = SeriesNumber(path);
    if (number < 0) return;
    // the range keeps its length from the selected file on; the edits follow
    const int span = intOf(p, IDC_LAST) - intOf(p, IDC_FIRST);
    firstImage = number;
    lastImage = number + span;
    if (lastImage > 9999) lastImage = 9999;
    // Applied after the upper limit, so the range spans at least two images: equal fields and file
    // number 40 give 40 to 41.
    if (lastImage < firstImage + 1) lastImage = firstImage + 1;
    showInt(p, IDC_FIRST, firstImage);
    showInt(p, IDC_LAST, lastImage);
}

// Takes the type from ofn.filterIndex, so the dialog's callback has to store it before calling.
void CMFile::OnTypeChange(Dialog* p) {
    if (!p) return;
    const int index = ofn.filterIndex;
    if (doubleAvailable == 1) {
        // Such a type always drops the tick, but UpdateTypeCaption may open the box again
        // afterwards: template 767 with type 2, double images available and no multi-image file
        // leaves it unticked and usable.
        const bool off = (templateId == 506 && index == 4) || (templateId != 506 && index == 2);
        p->enableItem(IDC_SPLIT, !off);
        if (off) {
            p->checkButton(IDC_SPLIT, 0);
            splitDouble = 0;
        }
    }
    UpdateTypeCaption(*p);
}

// Takes the state from the controls themselves, each template reading only its own, so the checks
// that follow do not depend on which click handlers ran.
void CMFile::ReadPanel(Dialog& p) {
    switch (templateId) {
    case 506:
        useOption = p.isButtonChecked(IDC_USE_OPTION);
        allImages = p.isButtonChecked(IDC_ALL_IMAGES);
        bwAndColor = p.isButtonChecked(IDC_BW_COLOR);
        splitDouble = p.isButtonChecked(IDC_SPLIT);
        break;
    case 726: useOption = p.isButtonChecked(IDC_USE_OPTION); break;
    case 511: {
        // a count typed and confirmed with Start at once never left its field
        const int v = intOf(p, IDC_TO_STORE);
        imagesToStore = v > 0 ? v : 1;
        break;
    }
    case 509:
    case 767:
        saveAll = p.isButtonChecked(IDC_SAVE_ALL);
        splitDouble = p.isButtonChecked(IDC_SPLIT);
        if (templateId == 509) saveSingle = p.isButtonChecked(IDC_SAVE_SINGLE);
        if (templateId == 767) multiTif = p.isButtonChecked(IDC_MULTI_TIF);
        break;
    default: break;
    }
}

// Returns true to keep the dialog open and false to accept the name. The panel is read first
// because its boxes decide which files are looked for, and the completed names are stored before
// any question is asked, since the checks below use them.
bool CMFile::OnFileNameOK(const std::string& typedPath) {
    if (panel_) ReadPanel(*panel_);
    const int index = ofn.filterIndex;
    const std::string selected =
        index >= 1 && index <= static_cast<int>(filterExtensions.size()) ? filterExtensions[index - 1] : "*";
    const ChosenName c = CompleteName(FileNameOf(typedPath), typedPath, selected);
    fileName = c.name;
    pathName = c.path;
    fileExt = c.ext;
    chosenPath_ = c.path;
    if (open_) return false;
    if ((flags_ & OFN_OVERWRITEPROMPT) && CheckSingle(pathName)) return true;
    const std::string stem = NumberedStem(pathName);
    // Both ends count: 5 to 20 makes 16 images. The names checked are numbered from numberStart,
    // so with 1 they run from 1 to 16, not from 5 to 20.
    const int count = saveAll ? maxImages : lastImage - firstImage + 1;
    switch (templateId) {
    case 726: return false;
    case 511: return CheckDirectRecord(index);
    default: break;
    }
    const OverwriteCheck kind = OverwriteCheckFor(templateId, index, multiTif != 0, saveSingle != 0);
    if (kind == OverwriteCheck::Numbered) return CheckNumbered(stem, count, numberStart);
    // With a split the names from SplitNames are looked for in place of pathName, and the first
    // refusal ends the check.
    if (kind == OverwriteCheck::Single && splitDouble && templateId != 509) {
        for (const std::string& name : SplitNames(pathName, fileExt))
            if (CheckSingle(name)) return true;
        return false;
    }
    return kind == OverwriteCheck::Single && CheckSingle(pathName);
}

// True means that the file exists and the user did not agree to overwrite it; a missing file
// raises no question.
bool CMFile::CheckSingle(const std::string& path) {
    if (!fileExists(path)) return false;
    return askOverwrite(path, false, window_) != IDYES;
}

bool CMFile::CheckDirectRecord(int filterIndex) {
    // The names the cameras write: folder + stem (+ "C<n>" with several
    // cameras), then one file, or one per image numbered from 1.
    const std::string folder = FolderOf(pathName);
    // Only the part after the last dot is dropped, so "run.1.tif" leaves "run.1"; a name without a
    // dot is taken whole.
    const std::size_t dot = fileName.rfind('.');
    const std::string stem = velmora_direct::StemFor(dot == std::string::npos ? fileName : fileName.substr(0, dot),
                                                     filterIndex);
    // Without camera parts a single empty part stands in, so the loop below still runs once and
    // adds nothing to the stem.
    const std::vector<std::string> parts = cameraParts.empty() ? std::vector<std::string>{""} : cameraParts;
    const velmora_direct::DirectType type = velmora_direct::TypeFor(filterIndex, velmora_text::LowerCase(fileExt));
    const bool oneFile = type.known ? (type.type == 3 && type.option == 0) || type.type == 12
                                    : filterIndex == 3 || filterIndex == 5;
    std::vector<std::string> names;
    for (const std::string& part : parts) {
        if (oneFile) {
            names.push_back(folder + stem + part + "." + fileExt);
            continue;
        }
        // Each part gets its own full series: parts "C1" and "C2" with imagesToStore 3 give six
        // names. A count of 0 or less is checked as one image.
        for (std::string& name :
             NumberedNames(folder + stem + part, fileExt, 1, imagesToStore <= 0 ? 1 : imagesToStore, use6Digits != 0,
                           false))
            names.push_back(std::move(name));
    }
    // One file per camera gets the plain question each time; only numbered series, which can be
    // long, go through CheckNames with its "Yes to all".
    if (oneFile) {
        for (const std::string& name : names)
            if (CheckSingle(name)) return true;
        return false;
    }
    return CheckNames(names);
}

bool CMFile::CheckNumbered(const std::string& stem, int count, int first) {
    // Both have to be 1, so a splitDouble left set does not lead to split names when no double
    // images are available.
    const bool split = splitDouble == 1 && doubleAvailable == 1;
    return CheckNames(NumberedNames(stem, fileExt, first, count, use6Digits != 0, split));
}

// Asks about each existing name in turn. "Yes" goes on to the next one, "Yes to all" accepts the
// rest without looking at them, and any other answer returns true and keeps the dialog open. An
// empty list passes.
bool CMFile::CheckNames(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (!fileExists(name)) continue;
        const int answer = askOverwrite(name, true, window_);
        if (answer == ID_YES_TO_ALL) return false;
        if (answer != IDYES) return true;
    }
    return false;
}
