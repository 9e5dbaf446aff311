/*
 * Shows an EEPROM image in a dialog with five tabbed pages and writes the user's edits back into
 * it. The mask works on its own copy of the image, and its pages hold a pointer to that copy. A
 * page loads values into maps keyed by control id, moves them to the controls and then records
 * what the controls show. On OK the pages are stored in tab order; the field pages here check
 * their input first and write only controls that differ from that record, so untouched bytes
 * survive even if their display cannot express them. A refused page keeps the mask open.
 */
#include "service/eeprommask.h"

#include "os/prompt.h"
#include "qt/controls.h"
#include "qt/exchange.h"
#include "service/hexedit.h"
#include "services/gui/aboutdlg.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLineEdit>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace nyx::service {

namespace {
constexpr int kTab = 1057;
constexpr const char* kNoHex = "No valid Hex data!\r\nValid hex is 0-9, A-F";

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The largest value a decimal field keeps: wider values are refused, not cut.
unsigned fieldMaximum(FieldRef f) { return fieldSize(f.id) == 1 ? 0xFFu : 0xFFFFu; }

// What a field shows: an edit's text, a check box's tick.
QString stateOf(const QWidget* w) {
    // Only checkable buttons have a tick to compare. Plain buttons and labels fall through to the
    // empty string, which stays the same, so they do not count as edited.
    if (const auto* b = qobject_cast<const QAbstractButton*>(w); b && b->isCheckable())
        return b->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    if (const auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
    return {};
}

std::vector<FieldRef> pageFields(EepromPage page) {
    std::vector<FieldRef> out;
    for (const FieldRef& f : allFields())
        if (fieldSpec(f.id).page == page) out.push_back(f);
    return out;
}

// The exchange visits fields in this order, so among several bad entries the one with the lowest
// control id is met first. The stable sort keeps table order for fields that share an id.
std::vector<FieldRef> sortedById(std::vector<FieldRef> fields) {
    std::stable_sort(fields.begin(), fields.end(),
                     [](const FieldRef& a, const FieldRef& b) { return controlIdOf(a) < controlIdOf(b); });
    return fields;
}

}  // namespace

// Called while the arguments of the qt::Dialog constructor are evaluated, so both registrations
// have run before a page or the mask is built. They run again for each such dialog and must
// tolerate that.
const char* ServiceDialogModule() {
    RegisterVelmoraDialogs();
    RegisterHexEditClass();
    return "velmora";
}

void DDX_HexText(qt::DataExchange& dx, int id, std::string& text) {
    dx.prepareCtrl(id);
    if (!dx.save) {
        dx.dialog.setItemText(id, QString::fromStdString(text));
        return;
    }
    // Takes at most 99 characters. An empty edit does not enter the loop below, so text keeps its
    // former value.
    const std::string now = dx.dialog.itemText(id).left(99).toStdString();
    for (char c : now) {
        if (!isHex(c)) dx.failWith(kNoHex);
        text = now;
    }
}

// ---- pages ------------------------------------------------------------------------------

CEEPromPage::CEEPromPage(int templateId, QWidget* parent) : qt::Dialog(ServiceDialogModule(), templateId, parent) {}

// The pointer is set before the dialog is created because onInitDialog reads the image through it.
// The page does not own the image, which must outlive it.
void CEEPromPage::CreatePage(EepromImage* image) {
    image_ = image;
    createModeless();
}

bool CEEPromPage::onInitDialog() {
    FillFromImage();
    return true;
}

void CEEPromPage::keyPressEvent(QKeyEvent* e) {
    // Enter stays in the page; Esc belongs to the mask.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Accepting the key stops Qt from passing it on to the mask, where Enter could press a
        // default button.
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        // An ignored key event goes on to the parent widget, so the mask gets to handle Esc.
        e->ignore();
        return;
    }
    qt::Dialog::keyPressEvent(e);
}

// Setting the controls would otherwise raise change notifications, and on the Misc page these lead
// back here through onPairChanged. The previous lock state is put back rather than cleared, so a
// call made under a lock leaves it in force.
void CEEPromPage::toControls() {
    const bool locked = notifyLocked();
    setNotifyLocked(true);
    updateData(false);
    setNotifyLocked(locked);
}

// Must run after toControls, since it records the controls' current state as the baseline for
// edited(). Widgets without a positive id are left out.
void CEEPromPage::markShown() {
    shown_.clear();
    for (const QWidget* w : findChildren<QWidget*>())
        if (const int id = controlId(w); id > 0) shown_[id] = stateOf(w);
}

// Compares states, not keystrokes: a value changed and then typed back counts as unedited. A
// control that is missing or was not recorded counts as edited.
bool CEEPromPage::edited(int id) const {
    const QWidget* w = item(id);
    const auto it = shown_.find(id);
    return !w || it == shown_.end() || stateOf(w) != it->second;
}

// The order of the list is the order in which the fields are exchanged, checked and stored.
CEEPromFieldPage::CEEPromFieldPage(int templateId, QWidget* parent, std::vector<FieldRef> fields)
    : CEEPromPage(templateId, parent), fields_(std::move(fields)) {}

// The display form decides which map holds a value: hex text in texts_, unsigned numbers in
// numbers_, signed values and ticks in values_. doDataExchange and StoreToImage must choose the
// same map for each form.
void CEEPromFieldPage::FillFromImage() {
    for (const FieldRef& f : fields_) {
        const int id = controlIdOf(f);
        switch (fieldSpec(f.id).shown) {
        case FieldShown::Hex: texts_[id] = fieldText(*image_, f); break;
        case FieldShown::Decimal: numbers_[id] = readField(*image_, f); break;
        case FieldShown::CoolingStart: values_[id] = coolingStartFromByte(static_cast<std::uint8_t>(readField(*image_, f))); break;
        case FieldShown::Flag: values_[id] = fieldFlag(*image_, f) ? 1 : 0; break;
        case FieldShown::HexDecimal: break;
        }
    }
    toControls();
    markShown();
}

void CEEPromFieldPage::doDataExchange(qt::DataExchange& dx) {
    for (const FieldRef& f : fields_) {
        const int id = controlIdOf(f);
        // Skipping untouched controls also spares them the range checks: a cooling byte of 0x00
        // shows as -128, outside -40 to 0, and would otherwise block OK for a value the user never
        // entered.
        if (dx.save && !edited(id)) continue;
        switch (fieldSpec(f.id).shown) {
        case FieldShown::Hex: DDX_HexText(dx, id, texts_[id]); break;
        case FieldShown::Decimal:
            qt::ddxText(dx, id, numbers_[id]);
            if (dx.save) qt::ddvMinMaxUInt(dx, numbers_[id], 0, fieldMaximum(f));
            break;
        case FieldShown::CoolingStart:
            qt::ddxText(dx, id, values_[id]);
            qt::ddvMinMaxInt(dx, values_[id], -40, 0);
            break;
        case FieldShown::Flag: qt::ddxCheck(dx, id, values_[id]); break;
        case FieldShown::HexDecimal: break;
        }
    }
}

bool CEEPromFieldPage::StoreToImage() {
    // All of the page's input is read and checked before the first write, so a refused page leaves
    // the image as it was.
    if (!updateData(true)) return false;
    for (const FieldRef& f : fields_) {
        const int id = controlIdOf(f);
        // Rewriting an untouched field could alter it, as a flag byte of 0xFF shows unticked and
        // would be stored as 0. It could also overwrite a byte shared with another field that was
        // edited.
        if (!edited(id)) continue;
        switch (fieldSpec(f.id).shown) {
        case FieldShown::Hex: storeHexText(*image_, f, texts_[id]); break;
        case FieldShown::Decimal: writeField(*image_, f, numbers_[id]); break;
        // An entry of -5 is stored as 0x7B, and 0 as 0x80.
        case FieldShown::CoolingStart: writeField(*image_, f, coolingStartToByte(values_[id])); break;
        case FieldShown::Flag: storeFlag(*image_, f, values_[id] == 1); break;
        case FieldShown::HexDecimal: break;
        }
    }
    return true;
}

CEEPromDlg1::CEEPromDlg1(QWidget* parent) : CEEPromFieldPage(IDD, parent, sortedById(pageFields(EepromPage::Globals))) {}

// Splits the page's fields: flags go to the base class through fields_, hex/decimal pairs to
// dacs_. The debug bytes match neither form and are handled through debug_ by their ids 1122 to
// 1137.
CEEPromDlg4::CEEPromDlg4(QWidget* parent) : CEEPromFieldPage(IDD, parent, {}) {
    for (const FieldRef& f : pageFields(EepromPage::Misc)) {
        const FieldShown shown = fieldSpec(f.id).shown;
        if (shown == FieldShown::Flag) fields_.push_back(f);
        else if (shown == FieldShown::HexDecimal) dacs_.push_back(f);
    }
    for (const FieldRef& dac : dacs_) {
        // The field is captured by value because the loop variable is gone when the handler runs.
        // The flag tells which control of the pair was typed in.
        onCommand(controlIdOf(dac), qt::EN_CHANGE, [this, dac](qt::Notification&) { onPairChanged(dac, true); });
        onCommand(fieldSpec(dac.id).twinId, qt::EN_CHANGE, [this, dac](qt::Notification&) { onPairChanged(dac, false); });
    }
}

void CEEPromDlg4::FillFromImage() {
    for (int i = 0; i < 16; ++i) debug_[1122 + i] = fieldText(*image_, {EepromField::DebugHeadFpga, 0, i});
    for (const FieldRef& dac : dacs_) {
        texts_[controlIdOf(dac)] = fieldText(*image_, dac);
        numbers_[fieldSpec(dac.id).twinId] = readField(*image_, dac);
    }
    // Comes last because the base method also pushes the values to the controls and records them;
    // the maps filled above have to be complete by then.
    CEEPromFieldPage::FillFromImage();
}

void CEEPromDlg4::doDataExchange(qt::DataExchange& dx) {
    for (int i = 0; i < 16; ++i)
        if (!dx.save || edited(1122 + i)) qt::ddxText(dx, 1122 + i, debug_[1122 + i]);
    CEEPromFieldPage::doDataExchange(dx);
    for (const FieldRef& dac : dacs_) {
        const int twin = fieldSpec(dac.id).twinId;
        // A pair is saved as a unit: an edit in either control reads both.
        if (dx.save && !edited(controlIdOf(dac)) && !edited(twin)) continue;
        qt::ddxText(dx, controlIdOf(dac), texts_[controlIdOf(dac)]);
        qt::ddxText(dx, twin, numbers_[twin]);
        // The range is checked on the decimal value because that is what StoreToImage writes. Hex
        // "12345" arrives here as 74565 and is refused.
        if (dx.save) qt::ddvMinMaxUInt(dx, numbers_[twin], 0, 0xFFFF);
    }
}

// Keeps the pair in step, with the control just typed in deciding: "00FF" sets the twin to 255,
// and 255 sets the hex text to "00FF". The record of shown values is not renewed, so the pair
// still counts as edited at OK.
void CEEPromDlg4::onPairChanged(FieldRef dac, bool hexChanged) {
    updateData(true);  // shows what it refuses; the pair takes what could be read
    const int hexId = controlIdOf(dac);
    const int twin = fieldSpec(dac.id).twinId;
    if (hexChanged) {
        // strtoul stops at the first character that is not a hex digit, so "12G" gives 0x12, and a
        // text without digits gives 0.
        numbers_[twin] = static_cast<unsigned>(std::strtoul(texts_[hexId].c_str(), nullptr, 16));
    } else {
        char text[16];
        std::snprintf(text, sizeof text, "%04X", numbers_[twin]);
        texts_[hexId] = text;
    }
    toControls();
}

bool CEEPromDlg4::StoreToImage() {
    // The base method runs the exchange for the whole page, including the debug texts and pairs,
    // so debug_ and numbers_ are current below and nothing is written if a check fails.
    if (!CEEPromFieldPage::StoreToImage()) return false;
    for (int i = 0; i < 16; ++i) {
        if (!edited(1122 + i)) continue;
        const std::string& text = debug_[1122 + i];
        char* end = nullptr;
        const unsigned long v = std::strtoul(text.c_str(), &end, 16);
        // With no digit in the text, end stays at its start and the byte keeps its value. Larger
        // numbers are cut to the low byte: "1FF" stores 0xFF.
        if (end != text.c_str()) writeField(*image_, {EepromField::DebugHeadFpga, 0, i}, static_cast<std::uint32_t>(v & 0xFF));
    }
    // the DAC words are stored too (big-endian, as the camera reads them)
    for (const FieldRef& dac : dacs_) {
        const int twin = fieldSpec(dac.id).twinId;
        if (edited(controlIdOf(dac)) || edited(twin)) writeField(*image_, dac, numbers_[twin]);
    }
    return true;
}

// ---- the mask ---------------------------------------------------------------------------

CEEPromDlg::CEEPromDlg(const EepromImage& image, const std::string& caption, QWidget* parent)
    : qt::Dialog(ServiceDialogModule(), IDD, parent), caption_(caption), image_(image) {
    onNotify(kTab, qt::TCN_SELCHANGE, [this](qt::Notification&) -> LRESULT {
        if (auto* tab = itemAs<qt::TabControl>(kTab)) selectPage(tab->curSel());
        return 0;
    });
}

// The pages are deleted here, while image_ still exists. Left to Qt, these child widgets would be
// destroyed only after the mask's own members, with their image pointers dangling.
CEEPromDlg::~CEEPromDlg() {
    for (CEEPromPage*& p : pages_) {
        delete p;
        p = nullptr;
    }
}

bool CEEPromDlg::onInitDialog() {
    qt::Dialog::onInitDialog();
    if (!caption_.empty()) setWindowTitle(QString::fromStdString(caption_));
    auto* tab = itemAs<qt::TabControl>(kTab);
    const char* names[5] = {"Globals", "Speed Bias", "Shift Speed", "Misc", "Debug"};
    for (int i = 0; i < 5; ++i)
        if (tab) tab->insertItem(i, QString::fromLatin1(names[i]));
    // This order must match the tab names above and EepromPage, because selectPage and onOK use
    // the tab index to pick a page.
    pages_ = {new CEEPromDlg1(this), new CEEPromDlg2(this), new CEEPromDlg3(this), new CEEPromDlg4(this),
              new CEEPromDlg5(this)};
    // All pages are created at once and hidden, so onOK can store even those the user never
    // opened.
    for (CEEPromPage* p : pages_) {
        p->CreatePage(&image_);
        p->hide();
    }
    // the pages fill the tab's page area, over the tab control's face (which paints its frame opaque)
    if (tab) {
        const QRect r = tab->geometry();
        // The page offset (3, 23) belongs to a tab control of 420 × 325 and grows with its real
        // size: at 840 × 650 it is (6, 46).
        const double xs = r.width() / 420.0, ys = r.height() / 325.0;
        const QPoint at(r.left() + static_cast<int>(std::trunc(xs * 3)), r.top() + static_cast<int>(std::trunc(ys * 23)));
        for (CEEPromPage* p : pages_) {
            p->move(at);
            p->raise();
        }
    }
    selectPage(0);
    return true;
}

// An index outside 0 to 4, such as -1 for no selection, leaves the current page showing.
void CEEPromDlg::selectPage(int index) {
    if (index < 0 || index >= 5) return;
    // Needed when onOK switches pages, as the user has not clicked the tab then.
    if (auto* tab = itemAs<qt::TabControl>(kTab)) tab->setCurSel(index);
    for (CEEPromPage* p : pages_) p->hide();
    current_ = pages_[static_cast<std::size_t>(index)];
    current_->show();
    current_->update();
}

// Stops at the first page that refuses. Pages before it have already written to the mask's copy;
// their edits still count as edited and are stored again at the next OK. Later pages write last,
// so an edited debug byte 10 on Misc (address 0x2A) replaces whatever the Shift Speed page put
// there.
void CEEPromDlg::onOK() {
    for (int i = 0; i < 5; ++i) {
        CEEPromPage* p = pages_[static_cast<std::size_t>(i)];
        if (!p->StoreToImage()) {
            selectPage(i);
            // the refused field keeps its selection; it gets the focus once its page shows
            if (QWidget* w = p->focusWidget()) w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    done(os::IDOK);
}

bool CEEPromDlg::event(QEvent* e) {
    // a move or resize ends: paint anew
    if (e->type() == QEvent::Move || e->type() == QEvent::Resize) update();
    return qt::Dialog::event(e);
}

}  // namespace nyx::service
