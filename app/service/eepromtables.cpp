// The two table pages of the EEPROM input mask: "Speed Bias" (one pixel rate
// at a time) and "Shift Speed" (voltage control, timing words, shift and line
// time). Cells are edited in place; a committed cell goes into the mask's
// image at once.
#include "service/eeprommask.h"

#include "qt/controls.h"
#include "qt/exchange.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace nyx::service {

namespace {

constexpr int kCellEditor = 1058;
constexpr int kAdcTable = 1094;
constexpr int kGainTable = 1096;
// The four rate buttons have consecutive ids, 1086 to 1089, which ddxRadio turns into a rate index
// of 0 to 3; the gain fields follow in the same way from 1090.
constexpr int kFirstRate = 1086;
constexpr int kFirstGain = 1090;
constexpr int kVoltageTable = 1055;
constexpr int kShiftSpeed = 1075;
constexpr int kShiftTime = 1076;
constexpr int kLineTime = 1080;
constexpr int kVbin = 1079;
constexpr int kRate = 1077;
constexpr int kAdcs = 1078;

// The nine hexadecimal fields of a rate, in the order they are exchanged and stored.
struct RateText {
    int id;
    EepromField field;
};
constexpr RateText kExchangeOrder[9] = {
    {1098, EepromField::BremsC},      {1101, EepromField::HdrvHsetCh1}, {1102, EepromField::HdrvHsetCh2},
    {1099, EepromField::HdrvVCh1},    {1100, EepromField::HdrvVCh2},    {1105, EepromField::HeadSpeed},
    {1103, EepromField::MemLineOffs}, {1106, EepromField::ContrTarget}, {1104, EepromField::ContrTolBand}};
// Lists the same nine fields as kExchangeOrder. A field added here needs an entry there as well,
// since idOf finds its control id, and StoreToImage its text, through that table.
constexpr EepromField kStoreOrder[9] = {EepromField::BremsC,      EepromField::HdrvHsetCh1, EepromField::HdrvHsetCh2,
                                        EepromField::HdrvVCh1,    EepromField::HdrvVCh2,    EepromField::HeadSpeed,
                                        EepromField::MemLineOffs, EepromField::ContrTarget, EepromField::ContrTolBand};

int idOf(EepromField f) {
    for (const RateText& t : kExchangeOrder)
        if (t.field == f) return t.id;
    return 0;
}

// The field of an "ADC-Converter" cell (row 1 or 2, column 1-8) at rate r.
FieldRef adcCell(int row, int column, int r) {
    // Columns come in pairs per gain, the odd one for the first channel and the even one for the
    // second. Column 5 is odd and gives index (5 - 1) / 2 = 2, headed G2; column 6 gives the same
    // index with the second channel's field.
    const bool second = column % 2 == 0;
    const EepromField f = row == 1 ? (second ? EepromField::ContrOsL2ch : EepromField::ContrOsL1ch)
                                   : (second ? EepromField::ContrOsR2ch : EepromField::ContrOsR1ch);
    return {f, r, (column - 1) / 2};
}

FieldRef gainCell(int row, int column, int r) {
    const EepromField f = row == 0   ? EepromField::AnalogGainLeft
                          : row == 1 ? EepromField::AnalogGainRight
                                     : EepromField::AnalogGainActors;
    return {f, r, column - 1};
}

QString decimalCell(unsigned v) { return QString::asprintf("%d   ", static_cast<int>(v)); }

}  // namespace

// ---- cell editing ------------------------------------------------------------------------

CEEPromTablePage::CEEPromTablePage(int templateId, QWidget* parent) : CEEPromPage(templateId, parent) {
    // a pending edit is committed when the focus leaves the page
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // Only a focus that was on a child of this page and goes elsewhere counts. Moving from the
        // table to the cell editor stays inside and keeps the edit pending; a null target, when no
        // widget has the focus any more, commits it.
        if (!edit_.pending() || !old || !isAncestorOf(old)) return;
        if (now && isAncestorOf(now)) return;
        CommitCellEdit();
    });
}

// Has to happen here: while the base classes tear down the child widgets the focus may still
// change, and the watcher would then call CommitCellEdit after the derived page that implements it
// is gone.
CEEPromTablePage::~CEEPromTablePage() { disconnect(focusWatch_); }

qt::Edit* CEEPromTablePage::cellEditor() const { return itemAs<qt::Edit>(kCellEditor); }
qt::ListCtrl* CEEPromTablePage::table(int id) const { return itemAs<qt::ListCtrl>(id); }

std::string CEEPromTablePage::editorText() const {
    return cellEditor() ? cellEditor()->text().left(19).toStdString() : std::string();
}

void CEEPromTablePage::setEditorText(const std::string& text) {
    if (qt::Edit* e = cellEditor()) e->setWindowText(QString::fromStdString(text));
}

void CEEPromTablePage::onClickTable(int tableId, int row, int column, bool editable) {
    update();
    // The old edit goes first, because CommitCellEdit needs both edit_ and the editor's text, and
    // both are overwritten below. It is committed even when the new click opens no editor, for
    // example on a label in column 0.
    if (edit_.pending()) CommitCellEdit();
    qt::ListCtrl* list = table(tableId);
    qt::Edit* editor = cellEditor();
    if (!list || !editor || row < 0 || column <= 0 || !editable) return;
    edit_ = {tableId, row, column};
    const QRect cell = list->subItemRect(row, column);
    // The cell rectangle counts from the list's corner, but the editor is placed in page
    // coordinates, so the list's position is added. Moving the left edge by 2 and taking 2 off the
    // width keeps the right edge in place.
    const QPoint offset = list->mapTo(this, QPoint(0, 0));
    editor->setGeometry(cell.left() + offset.x() + 2, cell.top() + offset.y(), cell.width() - 2, cell.height() - 1);
    editor->show();
    editor->raise();
    editor->setFocus(Qt::MouseFocusReason);
    setEditorText(list->itemText(row, column).toStdString());
    editor->selectAll();
}

// ---- "Speed Bias" ------------------------------------------------------------------------

CEEPromDlg2::CEEPromDlg2(QWidget* parent) : CEEPromTablePage(IDD, parent) {
    for (int id = kFirstRate; id < kFirstRate + 4; ++id)
        onCommand(id, qt::BN_CLICKED, [this](qt::Notification&) { OnPixelRate(); });
    for (int id : {kAdcTable, kGainTable})
        onNotify(id, qt::NM_CLICK, [this, id](qt::Notification& n) -> LRESULT {
            // the "ADCs" row of the converter table holds fixed texts
            onClickTable(id, n.item, n.subItem, !(id == kAdcTable && n.item == 0));
            return 0;
        });
}

// The rows and columns are made before the base class runs, since FillFromImage only sets the
// texts of cells and adds none.
bool CEEPromDlg2::onInitDialog() {
    if (qt::ListCtrl* adc = table(kAdcTable)) {
        adc->insertColumn(0, "Cnv.Fact", 58);
        for (int c = 1; c <= 8; ++c) adc->insertColumn(c, QString::asprintf("G%d", (c - 1) / 2), 42);
        for (const char* row : {"ADCs", "Contr.os l", "Contr.os r"}) {
            const int i = adc->insertItem(adc->itemCount(), row);
            for (int c = 1; c <= 8; ++c)
                adc->setItemText(i, c, i == 0 ? QString(c % 2 ? "1ch" : "2ch") : QString("0000"));
        }
    }
    if (qt::ListCtrl* gain = table(kGainTable)) {
        gain->insertColumn(0, "Analog Gain", 78);
        for (int c = 1; c <= 4; ++c) gain->insertColumn(c, QString::asprintf("G%d", c - 1), 38);
        for (const char* row : {"Left", "Right", "Actors"}) {
            const int i = gain->insertItem(gain->itemCount(), row);
            for (int c = 1; c <= 4; ++c) gain->setItemText(i, c, "0000");
        }
    }
    return CEEPromTablePage::onInitDialog();
}

void CEEPromDlg2::FillFromImage() {
    const int r = rateSelection_;
    // From here on shownRate_ tells which rate the controls and both tables show. It changes
    // nowhere else, so it still names the old rate after a click has moved rateSelection_.
    shownRate_ = r;
    for (int g = 0; g < 4; ++g) gains_[static_cast<std::size_t>(g)] = readField(*image_, {EepromField::Gain, 0, g});
    for (const RateText& t : kExchangeOrder) texts_[t.id] = fieldText(*image_, {t.field, r, 0});
    if (qt::ListCtrl* adc = table(kAdcTable))
        for (int row = 1; row <= 2; ++row)
            for (int c = 1; c <= 8; ++c)
                adc->setItemText(row, c, QString::fromStdString(fieldText(*image_, adcCell(row, c, r))));
    if (qt::ListCtrl* gain = table(kGainTable))
        for (int row = 0; row < 3; ++row)
            for (int c = 1; c <= 4; ++c)
                gain->setItemText(row, c, QString::fromStdString(fieldText(*image_, gainCell(row, c, r))));
    // The values must be in the controls before markShown takes them as the baseline that edited()
    // compares with; a baseline taken earlier would make refilled fields look edited.
    toControls();
    markShown();
}

void CEEPromDlg2::doDataExchange(qt::DataExchange& dx) {
    for (int g = 0; g < 4; ++g) {
        // While saving, an unedited field is skipped, so its member keeps the value of the last
        // fill and an odd value from the image is not refused.
        if (dx.save && !edited(kFirstGain + g)) continue;
        unsigned& v = gains_[static_cast<std::size_t>(g)];
        qt::ddxText(dx, kFirstGain + g, v);
        if (dx.save) qt::ddvMinMaxUInt(dx, v, 0, 0xFFFF);
    }
    // The place of the rate buttons in the exchange matters to OnPixelRate: after a refused gain
    // rateSelection_ still holds the old rate, while a refused hexadecimal field further down
    // leaves the new one already read.
    qt::ddxRadio(dx, kFirstRate, rateSelection_);
    for (const RateText& t : kExchangeOrder)
        if (!dx.save || edited(t.id)) DDX_HexText(dx, t.id, texts_[t.id]);
}

bool CEEPromDlg2::StoreToImage() {
    // All controls are checked before the first write, so a refused value leaves the image
    // untouched. The reading also moves rateSelection_ to the clicked button, which is why the
    // writes below and CommitCellEdit go by shownRate_.
    if (!updateData(true)) return false;
    if (edit_.pending()) CommitCellEdit();
    for (int g = 0; g < 4; ++g)
        if (edited(kFirstGain + g)) writeField(*image_, {EepromField::Gain, 0, g}, gains_[static_cast<std::size_t>(g)]);
    // the fields still show the rate they were filled from
    for (EepromField f : kStoreOrder)
        if (edited(idOf(f))) storeHexText(*image_, {f, shownRate_, 0}, texts_[idOf(f)]);
    return true;
}

void CEEPromDlg2::OnPixelRate() {
    // A refused value has shown its message; the reading stopped there, so the
    // fill takes whichever rate it had read by then.
    if (StoreToImage()) updateData(true);
    // The selection becomes the rate index for the reads of the fill, so a value outside 0-3, such
    // as when no button is checked, falls back to the rate on display.
    if (rateSelection_ < 0 || rateSelection_ > 3) rateSelection_ = shownRate_;
    FillFromImage();
}

void CEEPromDlg2::CommitCellEdit() {
    if (!edit_.pending()) return;
    const CellEdit e = edit_;
    // Cleared before anything else happens, so a second call, say from the focus watcher, finds
    // nothing pending and returns.
    edit_ = {};
    const std::string text = editorText();
    char* end = nullptr;
    // The cell is read as hexadecimal up to the first character that is none: 1F gives 31, and 12G
    // gives 0x12.
    const unsigned long v = std::strtoul(text.c_str(), &end, 16);
    // a text without a hexadecimal number leaves the cell's bytes as they are
    if (end == text.c_str()) return;
    if (e.table == kAdcTable)
        writeField(*image_, adcCell(e.row, e.column, shownRate_), static_cast<std::uint32_t>(v & 0xFFFF));
    else
        writeField(*image_, gainCell(e.row, e.column, shownRate_), static_cast<std::uint32_t>(v & 0xFF));
    if (qt::ListCtrl* list = table(e.table)) list->setItemText(e.row, e.column, QString::fromStdString(text));
    setEditorText(decimalCell(static_cast<unsigned>(v)).toStdString());
}

// ---- "Shift Speed" -----------------------------------------------------------------------

CEEPromDlg3::CEEPromDlg3(QWidget* parent) : CEEPromTablePage(IDD, parent) {
    for (int id : {kVbin, kRate, kAdcs})
        onCommand(id, qt::CBN_SELCHANGE, [this](qt::Notification&) { FillFromImage(); });
    onCommand(kShiftSpeed, qt::EN_CHANGE, [this](qt::Notification&) { onShiftSpeedChanged(); });
    onNotify(kVoltageTable, qt::NM_CLICK, [this](qt::Notification& n) -> LRESULT {
        onClickTable(kVoltageTable, n.item, n.subItem, true);
        return 0;
    });
}

bool CEEPromDlg3::onInitDialog() {
    if (qt::ListCtrl* list = table(kVoltageTable)) {
        list->insertColumn(0, "Rate/ADC", 67);
        for (int c = 0; c < 5; ++c) list->insertColumn(c + 1, voltageColumnName(c), 60);
        for (int row = 0; row < 8; ++row) {
            list->insertItem(row, voltageRowName(row));
            for (int c = 1; c <= 5; ++c) list->setItemText(row, c, "00000");
        }
    }
    if (auto* vbin = itemAs<qt::ComboBox>(kVbin))
        for (const char* s : {"1", "2", "4", "8", "16"}) vbin->addString(s);
    if (auto* rate = itemAs<qt::ComboBox>(kRate))
        for (int r = 0; r < 4; ++r) rate->addString(rateName(r));
    if (auto* adcs = itemAs<qt::ComboBox>(kAdcs))
        for (const char* s : {"1", "2"}) adcs->addString(s);
    for (int id : {kVbin, kRate, kAdcs})
        if (auto* c = itemAs<qt::ComboBox>(id)) c->setCurSel(0);
    return CEEPromTablePage::onInitDialog();
}

void CEEPromDlg3::FillFromImage() {
    if (qt::ListCtrl* list = table(kVoltageTable))
        for (int row = 0; row < 8; ++row)
            for (int c = 0; c < 5; ++c)
                list->setItemText(row, c + 1, decimalCell(readField(*image_, {EepromField::VoltageControl, row, c})));
    for (int i = 0; i < 16; ++i) timing_[static_cast<std::size_t>(i)] = readField(*image_, {EepromField::TimingWord, 0, i});
    const int shift = shiftTimeNs(*image_);
    shiftSpeed_ = fieldText(*image_, {EepromField::ShiftSpeed, 0, 0});
    shiftTime_ = std::to_string(shift);
    auto sel = [this](int id) {
        auto* c = itemAs<qt::ComboBox>(id);
        return c ? c->curSel() : -1;
    };
    // lineTimeNs gets list positions, not the numbers displayed: the entry 16 of the kVbin box is
    // index 4. A missing box counts as -1, and a negative result leaves the line time empty.
    const int ns = lineTimeNs(*image_, sel(kAdcs), sel(kRate), sel(kVbin));
    lineTime_ = ns < 0 ? std::string() : lineTimeText(ns);
    toControls();
    markShown();
}

void CEEPromDlg3::doDataExchange(qt::DataExchange& dx) {
    qt::ddxText(dx, kLineTime, lineTime_);
    for (int i = 0; i < 16; ++i) {
        const FieldRef f{EepromField::TimingWord, 0, i};
        unsigned& v = timing_[static_cast<std::size_t>(i)];
        if (dx.save && !edited(controlIdOf(f))) continue;
        qt::ddxText(dx, controlIdOf(f), v);
        if (dx.save) qt::ddvMinMaxUInt(dx, v, 0, 0xFFFF);
    }
    qt::ddxText(dx, kShiftTime, shiftTime_);
    DDX_HexText(dx, kShiftSpeed, shiftSpeed_);
}

// Each change of the field goes into the image at once, because the shift and line times are
// calculated from the image; the refill then shows both. It sets the field through toControls,
// which keeps change handlers from running, so this method does not start itself again.
void CEEPromDlg3::onShiftSpeedChanged() {
    updateData(true);  // shows what it refuses; the shift speed is what the reading left
    char* end = nullptr;
    const unsigned long v = std::strtoul(shiftSpeed_.c_str(), &end, 16);
    // an empty field or one without a hexadecimal digit leaves the byte as it is
    if (end != shiftSpeed_.c_str()) writeField(*image_, {EepromField::ShiftSpeed, 0, 0}, static_cast<std::uint32_t>(v & 0xFF));
    FillFromImage();
}

bool CEEPromDlg3::StoreToImage() {
    if (edit_.pending()) CommitCellEdit();
    if (!updateData(true)) return false;
    for (int i = 0; i < 16; ++i)
        if (edited(controlIdOf({EepromField::TimingWord, 0, i})))
            writeField(*image_, {EepromField::TimingWord, 0, i}, timing_[static_cast<std::size_t>(i)]);
    // The shift speed is not written here, since onShiftSpeedChanged has already stored it. The
    // field only gets the image's own form of the value, with notifications locked so that the
    // change does not start that handler; the former lock state is put back for a caller that had
    // locked them itself.
    shiftSpeed_ = fieldText(*image_, {EepromField::ShiftSpeed, 0, 0});
    const bool locked = notifyLocked();
    setNotifyLocked(true);
    setItemText(kShiftSpeed, QString::fromStdString(shiftSpeed_));
    setNotifyLocked(locked);
    return true;
}

void CEEPromDlg3::CommitCellEdit() {
    if (!edit_.pending()) return;
    const CellEdit e = edit_;
    edit_ = {};
    const std::string text = editorText();
    if (qt::ListCtrl* list = table(kVoltageTable)) list->setItemText(e.row, e.column, QString::fromStdString(text));
    const long v = std::strtol(text.c_str(), nullptr, 10);  // no number: 0
    // Column 0 is the label, so the voltage index is the column less 1. The mask keeps the low 16
    // bits: -1 is stored as 65535.
    writeField(*image_, {EepromField::VoltageControl, e.row, e.column - 1}, static_cast<std::uint32_t>(v) & 0xFFFFu);
    // A change in row 0 refills the page, which recalculates the shift and line times from the new
    // image. The edit is no longer pending by then.
    if (e.row == 0) FillFromImage();
    setEditorText(QString::asprintf("%d   ", static_cast<int>(v)).toStdString());
}

}  // namespace nyx::service
