/*
 * Shows the four signal lines as rows of a check box, lists and a menu button, and writes the
 * user's choices straight into copy_. The descriptors under strSensor say what a line offers;
 * strTiming.strSignal holds its settings. onInitDialog builds the rows from the descriptors,
 * correcting settings that are not offered. From then on RefreshFromCopy carries values from the
 * copy to the controls, while OnLineChanged and OnTimingMenu carry them back and announce them
 * through NotifyChange. built_ and refreshing_ keep the two directions from disturbing each other.
 */
#include "hwio_page.h"

#include "options_dlg.h"
#include "translate_dialog.h"

#include "controls/vq4dlg_controls.h"
#include "qt/balloon.h"
#include "qt/controls.h"
#include "qt/notify.h"
#include "qt/resources.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QPainter>

#include <cstring>

namespace nyx::dlg {
namespace {

using nyx::qt::ComboBox;

constexpr WORD kHwioGroup = 7;
constexpr int kIcon = 157;
constexpr std::size_t kHwioSignalNameBytes = 25;
// The dwFunctionality value a signal must have for its timing menu to be offered.
constexpr int kTimingFunction = 7;

// Line ids: check box, signal name, type, filter, polarity, menu button.
constexpr int kIds[4][6] = {{1128, 1146, 1129, 1130, 1131, 1199},
                            {1132, 1148, 1133, 1134, 1135, 1200},
                            {1136, 1151, 1137, 1138, 1139, 1201},
                            {1140, 1153, 1141, 1142, 1143, 1202}};
// The menu buttons' place beside the signal name, in dialog units.
constexpr int kButtonX = 106, kButtonTop = 16, kButtonStep = 24, kButtonW = 14, kButtonH = 12;

// Entries by bit position; not translated.
const std::vector<const char*> kTypes = {"TTL", "High Lev.", "CONTACT", "RS485"};
const std::vector<const char*> kFilters = {"off", "medium", "high"};
const std::vector<const char*> kPolarities = {"high", "low", "rising", "falling"};

// The length is capped because a name that fills all 25 bytes has no terminator.
QString boundedName(const char* name) { return QString::fromLatin1(name, int(strnlen(name, kHwioSignalNameBytes))); }

// Fills a list with the offered entries; corrects the value to an offered bit, or 0.
bool fillOffered(ComboBox* box, const std::vector<const char*>& table, WORD offer, WORD& value) {
    // The value is corrected even when box is null. With offer 5 the list gets entries 0 and 2; a
    // value of 2 is not offered and becomes 1, the lowest offered bit.
    int lowest = -1;
    for (std::size_t b = 0; b < table.size(); ++b)
        if (offer & (1u << b)) {
            if (box) box->addString(QString::fromLatin1(table[b]));
            if (lowest < 0) lowest = int(b);
        }
    // Nothing offered: the false result later keeps the list disabled in EnableLine.
    if (lowest < 0) {
        value = 0;
        return false;
    }
    // value & (value - 1) clears the lowest set bit, so it is 0 for 4 but 4 for 6. The size test
    // below catches offer bits beyond the table: with three filters, offer 9 and value 8 overlap,
    // yet 8 has no entry and becomes 1.
    const bool single = value != 0 && (value & (value - 1)) == 0;
    if (!single || !(offer & value) || value >= (1u << table.size())) value = WORD(1u << lowest);
    return true;
}

// Selects the entry of the lowest set bit (none set counts as bit 1); an absent text keeps the selection.
void selectBit(ComboBox* box, const std::vector<const char*>& table, WORD value) {
    if (!box) return;
    int b = 0;
    while (b < 16 && !(value & (1u << b))) ++b;
    if (b == 16) b = 0;
    if (b >= int(table.size())) return;
    // Searched by text because the list holds offered entries only: with offer 5, bit 2 sits at
    // index 1.
    const int i = box->findStringExact(-1, QString::fromLatin1(table[b]));
    if (i >= 0) box->setCurSel(i);
}

WORD bitOfSelection(const ComboBox* box, const std::vector<const char*>& table, WORD current) {
    // Goes back from the selected text to its bit, as list indexes do not match bit positions.
    // Without a selection or a matching text the current setting is kept.
    if (!box || box->curSel() < 0) return current;
    const QString text = box->itemText(box->curSel());
    for (std::size_t b = 0; b < table.size(); ++b)
        if (text == QLatin1String(table[b])) return WORD(1u << b);
    return current;
}

// The kit button paints a caption only: the menu buttons show icon 157 on its face.
class TimingMenuButton : public vq4dlg_controls::CMButton {
public:
    explicit TimingMenuButton(QImage icon) : icon_(std::move(icon)) {}

protected:
    void paintEvent(QPaintEvent* e) override {
        // The base class paints first, so the icon lands on top of the button's face.
        vq4dlg_controls::CMButton::paintEvent(e);
        if (icon_.isNull()) return;
        QPainter p(this);
        // The icon is an image of its own and has to be dimmed separately for a disabled button.
        if (!isEnabled()) p.setOpacity(0.4);
        const QSize s = icon_.size();
        p.drawImage(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), icon_);
    }

private:
    QImage icon_;
};

}  // namespace

COptionsDlgHWIO::COptionsDlgHWIO(QWidget* parent) : COptionsDlgChildBase(153, parent) {
    // Loaded once for all four buttons; its grey background is replaced with the page's button
    // colour as it is at construction.
    const QImage icon =
        CVQ4OptionsDlg::ReplaceGreyBackground(nyx::qt::resourceBitmap("vq4_dlg", kIcon), palette().button().color());
    for (int n = 0; n < 4; ++n) {
        SignalLine& l = lines_[n];
        l.check = kIds[n][0], l.name = kIds[n][1], l.type = kIds[n][2], l.filter = kIds[n][3], l.polarity = kIds[n][4];
        l.menu = kIds[n][5];
        auto* b = new TimingMenuButton(icon);
        // The rows lie 24 dialog units apart, so the buttons start at y 16, 40, 64 and 88.
        b->Create(QString(), vq4dlg_controls::WS_VISIBLE,
                  nyx::qt::dluToPixels(QRect(kButtonX, kButtonTop + n * kButtonStep, kButtonW, kButtonH)), this,
                  UINT(l.menu));
        buttons_[n] = b;
        onCommand(l.check, nyx::qt::BN_CLICKED, [this, n](auto&) { OnLineChanged(n, lines_[n].check); });
        // One handler serves all lists of a line; the captured id tells it which setting changed.
        for (int id : {l.name, l.type, l.filter, l.polarity})
            onCommand(id, nyx::qt::CBN_SELCHANGE, [this, n, id](auto&) { OnLineChanged(n, id); });
        onCommand(l.menu, nyx::qt::BN_CLICKED, [this, n](auto&) { OnTimingMenu(n); });
    }
}

COptionsDlgHWIO::~COptionsDlgHWIO() = default;

QWidget* COptionsDlgHWIO::menuButton(int line) const {
    return line >= 0 && line < 4 ? static_cast<QWidget*>(buttons_[line]) : nullptr;
}

bool COptionsDlgHWIO::onInitDialog() {
    // BuildLine reads copy_ without a check, so the copy must be set before the page is
    // initialised. built_ has to be true before RefreshFromCopy, which otherwise returns without
    // selecting anything.
    for (int n = 0; n < 4; ++n) BuildLine(n);
    built_ = true;
    RefreshFromCopy();
    translateDialog(*this, Section(), 1000, 1200);
    ready_ = true;
    return true;
}

void COptionsDlgHWIO::BuildLine(int n) {
    SignalLine& l = lines_[n];
    const NYX_SignalDescriptor& d = copy_->strSensor.strSignalDesc.strSingleSignalDesc[n];
    // A reference into the copy: the corrections below change the settings there directly, without
    // a NotifyChange.
    NYX_Signal& s = copy_->strTiming.strSignal[n];
    for (int k = 0; k < 4; ++k) l.names[k] = boundedName(d.szSignalName[k]);
    setItemText(l.check, l.names[0]);
    l.hasTypes = fillOffered(itemAs<ComboBox>(l.type), kTypes, d.wSignalTypes, s.wType);
    l.hasFilter = fillOffered(itemAs<ComboBox>(l.filter), kFilters, d.wSignalFilter, s.wFilter);
    l.hasPolarity = fillOffered(itemAs<ComboBox>(l.polarity), kPolarities, d.wSignalPolarity, s.wPolarity);
    auto* names = itemAs<ComboBox>(l.name);
    l.nameCount = 0;
    for (int k = 0; k < 4; ++k) {
        // The first name is added even when empty, so nameCount is at least 1; after it, the first
        // empty name ends the list. "A", "B", "", "D" gives 2.
        if (k > 0 && l.names[k].isEmpty()) break;
        if (names) names->addString(l.names[k]);
        ++l.nameCount;
    }
    l.hasSeveralNames = l.nameCount > 1;
    // A selector past the usable names returns to the first: with two names, 3 becomes 0.
    if (s.wSelector > l.nameCount - 1) s.wSelector = 0;
    l.switchable = (d.wSignalDefinitions & 1) != 0;
    // A line that cannot be switched shows its name list, in the check box's font, in place of the
    // check box. Clearing checkBoxPending makes this happen once.
    if (!l.switchable && l.checkBoxPending) {
        l.checkBoxPending = false;
        showItem(l.check, false);
        if (item(l.name) && item(l.check)) item(l.name)->setFont(item(l.check)->font());
        showItem(l.name, true);
        l.switchable = true;  // the hidden box is simply enabled
    }
    EnableLine(n, enabledLook_);
    if (buttons_[n]) buttons_[n]->SetThemeHelper(&vq4dlg_controls::g_ThemeHelper);
}

bool COptionsDlgHWIO::TimingMenuAvailable(int n) const {
    const NYX_SignalDescriptor& d = copy_->strSensor.strSignalDesc.strSingleSignalDesc[n];
    const NYX_Signal& s = copy_->strTiming.strSignal[n];
    // Selectors 0 to 3 are valid; this keeps the array index below in range.
    if (s.wSelector > 3) return false;
    // Bits 4 to 7 of the definitions belong to the four selectable signals, so selector 2 tests
    // bit 6. The signal must also have the timing function.
    return ((d.wSignalDefinitions >> (4 + s.wSelector)) & 1) != 0 && s.dwFunctionality[s.wSelector] == kTimingFunction;
}

void COptionsDlgHWIO::EnableLine(int n, bool en) {
    const SignalLine& l = lines_[n];
    // A control is enabled only if the page is and the line has something to choose there. The
    // menu button depends on the selected signal as well, so its state is worked out on every
    // call.
    enableItem(l.check, en && l.switchable);
    enableItem(l.type, en && l.hasTypes);
    enableItem(l.filter, en && l.hasFilter);
    enableItem(l.polarity, en && l.hasPolarity);
    enableItem(l.name, en && l.hasSeveralNames);
    if (buttons_[n]) buttons_[n]->setEnabled(en && TimingMenuAvailable(n));
}

void COptionsDlgHWIO::RefreshFromCopy() {
    if (!copy_ || !built_) return;
    // While refreshing_ is set, OnLineChanged ignores the selections made here, which would
    // otherwise be written back and announced as user changes. The old value is restored, not
    // cleared, so a refresh inside another one does not end the outer one's protection.
    const bool wasRefreshing = refreshing_;
    refreshing_ = true;
    for (int n = 0; n < 4; ++n) {
        const SignalLine& l = lines_[n];
        const NYX_Signal& s = copy_->strTiming.strSignal[n];
        if (buttons_[n]) buttons_[n]->setEnabled(false);
        checkButton(l.check, s.wEnable >= 1 ? 1 : 0);
        selectBit(itemAs<ComboBox>(l.type), kTypes, s.wType);
        selectBit(itemAs<ComboBox>(l.filter), kFilters, s.wFilter);
        selectBit(itemAs<ComboBox>(l.polarity), kPolarities, s.wPolarity);
        // The selector is checked against nameCount because the copy may have been replaced since
        // BuildLine corrected it.
        if (auto* names = itemAs<ComboBox>(l.name); names && s.wSelector < l.nameCount) {
            const int i = names->findStringExact(-1, l.names[s.wSelector]);
            if (i >= 0) names->setCurSel(i);
        }
        if (buttons_[n]) buttons_[n]->setEnabled(enabledLook_ && TimingMenuAvailable(n));
    }
    refreshing_ = wasRefreshing;
}

void COptionsDlgHWIO::EnablePage(bool en) {
    // The lines get en itself, not enabledLook_, as the base class is called only afterwards.
    if (copy_ && built_)
        for (int n = 0; n < 4; ++n) EnableLine(n, en);
    COptionsDlgChildBase::EnablePage(en);
}

void COptionsDlgHWIO::OnLineChanged(int n, int control) {
    if (refreshing_ || !copy_) return;
    const SignalLine& l = lines_[n];
    NYX_Signal& s = copy_->strTiming.strSignal[n];
    // Both modes are read before NotifyChange, so the hints at the end judge them as they stood
    // before the change was announced.
    const WORD trigger = copy_->strTiming.wTriggerMode;
    const WORD acquire = copy_->strRecording.wAcquMode;
    if (control == l.check) {
        s.wEnable = isButtonChecked(l.check) == 1 ? 1 : 0;
    } else if (control == l.type) {
        s.wType = bitOfSelection(itemAs<ComboBox>(l.type), kTypes, s.wType);
    } else if (control == l.filter) {
        s.wFilter = bitOfSelection(itemAs<ComboBox>(l.filter), kFilters, s.wFilter);
    } else if (control == l.polarity) {
        s.wPolarity = bitOfSelection(itemAs<ComboBox>(l.polarity), kPolarities, s.wPolarity);
    } else if (auto* names = itemAs<ComboBox>(l.name); names && names->curSel() >= 0) {
        const QString text = names->itemText(names->curSel());
        // The list index is not used; the text is looked up among the line's names, and of two
        // equal names the first wins.
        for (int k = 0; k < l.nameCount; ++k)
            if (l.names[k] == text) {
                s.wSelector = WORD(k);
                break;
            }
    }
    // Lines are announced as 1 to 4, not 0 to 3.
    NotifyChange(kHwioGroup, DWORD(n + 1));
    // A newly selected signal may gain or lose the timing menu, so the enabled states are worked
    // out again.
    EnablePage(enabledLook_);
    // The hints concern switched-off lines only, but a change to any control of such a line can
    // bring them up.
    if (s.wEnable != 0 || s.wSelector > 3) return;
    const QString name = l.names[s.wSelector];
    const auto balloon = [&](const QString& title, const QString& text) {
        nyx::qt::Balloon::showAt(item(l.name), title, text, nyx::qt::BalloonIcon::Information,
                                 nyx::qt::BALLOON_CLOSE_ON_LBUTTON | nyx::qt::BALLOON_CLOSE_ON_KEY |
                                     nyx::qt::BALLOON_NO_FADE,
                                 5500);
    };
    const auto tr7 = [](const char* t) { return translate(QString::fromLatin1(t), u"Options7"); };
    // The signal is recognised by its name from the descriptor: any name containing "Trigger", in
    // this exact case, matches. Modes 0 and 1 give no hint.
    if (name.contains(QLatin1String("Trigger"), Qt::CaseSensitive) && trigger >= 2)
        balloon(tr7("Trigger signal info!"), tr7("Trigger mode switched to 'auto'") + QStringLiteral(",\r\n") +
                                                 tr7("because trigger input is disabled") + QStringLiteral("."));
    if (name.contains(QLatin1String("Acquire"), Qt::CaseSensitive) && acquire != 0)
        balloon(translate(QStringLiteral("Acquire signal info!"), u"Options5"),
                tr7("Acquire mode switched to 'auto'") + QStringLiteral(",\r\n") +
                    tr7("because acquire input is disabled") + QStringLiteral(".\r\n"));
}

void COptionsDlgHWIO::OnTimingMenu(int n) {
    if (!copy_) return;
    NYX_Signal& s = copy_->strTiming.strSignal[n];
    if (s.wSelector > 3) return;
    const DWORD current = s.dwParameter[s.wSelector];
    QMenu menu(this);
    const char* texts[] = {"Show time of 'First Line'", "Show common time of 'All Lines'", "Show time of 'Last Line'",
                           "Show overall time of 'All Lines'"};
    for (int i = 0; i < 4; ++i) {
        QAction* a = menu.addAction(QString::fromLatin1(texts[i]));
        // The entries carry 101 to 104 and the setting is 1 to 4: the third entry holds 103 and
        // stores 3. A current value outside 1 to 4 leaves all entries unchecked.
        a->setData(101 + i);
        a->setCheckable(true);
        a->setChecked(current == DWORD(i + 1));
    }
    if (buttons_[n]) buttons_[n]->SetHeld(true);
    // exec returns only once the menu has closed, so the button is held for as long as the menu is
    // open.
    QAction* chosen = menu.exec(QCursor::pos());
    if (buttons_[n]) buttons_[n]->SetHeld(false);
    // Dismissing the menu changes nothing and sends no notification.
    if (!chosen) return;
    s.dwParameter[s.wSelector] = DWORD(chosen->data().toInt() - 100);
    NotifyChange(kHwioGroup, DWORD(n + 1));
}

}  // namespace nyx::dlg
