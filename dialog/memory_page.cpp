/*
 * Runs the page that shares camera memory among segments 1 to 3 through percentage fields, a pie
 * chart, radio buttons and a popup slider. onInitDialog derives the shares and total_ from the
 * camera copy. Typed numbers and slider moves then go through OnPercentEdited to ApplyPercentages,
 * while chart drags arrive in OnPieChanged; both paths store whole pages in the copy, renew the
 * texts and report with NotifyChange. percent_ is the state they share, and the code writes fields
 * with notifications locked so that its own output does not return as an edit.
 */
#include "memory_page.h"

#include "icon_button.h"
#include "memory_distribution.h"
#include "options_dlg.h"
#include "controls/pie_chart_ctrl.h"
#include "translate_dialog.h"

#include "controls/vq4dlg_controls.h"
#include "os/prompt.h"
#include "qt/balloon.h"
#include "qt/control_classes.h"
#include "qt/controls.h"
#include "qt/exchange.h"
#include "qt/message.h"
#include "qt/resources.h"

#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QRegularExpressionValidator>
#include <QStyle>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace nyx::dlg {
namespace {

namespace ctl = vq4dlg_controls;
namespace mem = memory;

// In these tables index k belongs to segment k + 1, and the handlers rely on the same order in all
// of them.
constexpr int kPercentIds[3] = {1075, 1076, 1077};
constexpr int kUpDownIds[3] = {1079, 1082, 1085};
constexpr int kButtonIds[3] = {1080, 1083, 1086};
constexpr int kSizeIds[3] = {1081, 1084, 1087};
constexpr int kRadioFirst = 1088, kPieId = 1078;
constexpr std::uint32_t kColours[3] = {0xE2AD92, 0x900000, 0xB99D7F};
constexpr std::uint32_t kTextColour = 0xFFFFFF;
constexpr DWORD kCapsCdi = 0x10000;
constexpr DWORD kFlagKeepSizes = 0x2;  // open flag bit 1: no reserve, no over-size rule
constexpr std::uint32_t kBalloonMs = 5500;

QString opt4(const char* text) { return translate(QString::fromLatin1(text), u"Options4"); }
// Rounds for display only: 33.6 shows as 34 while percent_ keeps the fraction.
std::string whole(double v) { return QString::asprintf("%1.0f", v).toStdString(); }

}  // namespace

void COptionsDlgMemory::registerClasses() {
    static const bool done = [] {
        CPieChartCtrl::registerClass();
        registerSliderButtonClass();  // the popup buttons, with their icon
        nyx::qt::registerControlClass("CM2Button", [](const nyx::qt::ControlClassContext& ctx) -> QWidget* {
            auto* b = new ctl::CM2Button;
            b->Create(QString(), ctl::WS_VISIBLE, QRect(), ctx.parent, static_cast<UINT>(ctx.tpl.id));
            return b;
        });
        return true;
    }();
    (void)done;
}

namespace {
// The control classes must be registered before the base constructor gets the template number. An
// argument of the initialiser runs that early; the constructor body would be too late.
int templateWithClasses() {
    COptionsDlgMemory::registerClasses();
    return 149;
}
}  // namespace

COptionsDlgMemory::COptionsDlgMemory(QWidget* parent) : COptionsDlgChildBase(templateWithClasses(), parent) {
    for (int k = 0; k < 3; ++k) {
        onCommand(kPercentIds[k], nyx::qt::EN_CHANGE, [this, k](nyx::qt::Notification&) { OnPercentEdited(k, false); });
        // Leaving the field evaluates it once more with the 4 % minimum. editing_ is cleared only
        // afterwards, because OnPercentEdited skips an unchanged number when it is false.
        onCommand(kPercentIds[k], nyx::qt::EN_KILLFOCUS, [this, k](nyx::qt::Notification&) {
            OnPercentEdited(k, true);
            editing_[k] = false;
        });
        onCommand(kRadioFirst + k, nyx::qt::BN_CLICKED, [this](nyx::qt::Notification&) { OnActiveSegment(); });
    }
    nyx::qt::onMessage(this, WM_PIE_CHANGED, [this](const os::WndMessage&) {
        OnPieChanged();
        return LRESULT{0};
    });
    nyx::qt::onMessage(this, ctl::WM_CTRL_PRESSED, [this](const os::WndMessage& m) {
        OnSliderPressed(static_cast<int>(m.wParam));
        return LRESULT{0};
    });
    nyx::qt::onMessage(this, ctl::WM_SLIDER_MOVED, [this](const os::WndMessage& m) {
        OnSliderMoved(static_cast<int>(m.wParam));
        return LRESULT{0};
    });
    nyx::qt::onMessage(this, ctl::WM_SLIDER_CLOSED, [this](const os::WndMessage&) {
        OnSliderClosed();
        return LRESULT{0};
    });
}

// The popup may still be open when the page goes away; deleting null does nothing.
COptionsDlgMemory::~COptionsDlgMemory() { delete slider_.data(); }

void COptionsDlgMemory::doDataExchange(nyx::qt::DataExchange& dx) {
    for (int k = 0; k < 3; ++k) {
        nyx::qt::ddxText(dx, kPercentIds[k], percentText_[k]);
        nyx::qt::ddxText(dx, kSizeIds[k], sizeText_[k]);
    }
    nyx::qt::ddxRadio(dx, kRadioFirst, activeIndex_);
}

// The fields are exchanged with notifications locked out, as the framework's
// data exchange does: writing a field is not an edit of it.
void COptionsDlgMemory::readFields() {
    // The earlier state is restored rather than simply unlocked, so a call made while
    // notifications are already locked does not release them early.
    const bool was = notifyLocked();
    setNotifyLocked(true);
    updateData(true);
    setNotifyLocked(was);
}

void COptionsDlgMemory::writeFields() {
    const bool was = notifyLocked();
    setNotifyLocked(true);
    updateData(false);
    setNotifyLocked(was);
}

bool COptionsDlgMemory::onInitDialog() {
    NYX_Camera& c = *copy_;
    pie_ = dynamic_cast<CPieChartCtrl*>(item(kPieId));
    // Digits only, so no sign or decimal point can be typed. Numbers above 100 still get through
    // and are dealt with by giveWay.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    const int arrow = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (int k = 0; k < 3; ++k) {
        auto* field = itemAs<nyx::qt::Edit>(kPercentIds[k]);
        if (field) field->setValidator(digits);
        if (auto* ud = itemAs<nyx::qt::UpDown>(kUpDownIds[k])) {
            ud->setRange(0, 100);
            ud->setBuddy(field);
        }
        if (auto* b = dynamic_cast<ctl::CMButton*>(item(kButtonIds[k]))) {
            b->SetThemeHelper(&ctl::g_ThemeHelper);
            // beside the up-down at the field's right side
            if (field) b->move(field->x() + field->width() + arrow, field->y());
        }
    }
    // segment 4's reserve and the pages segments 1 to 3 share
    const bool keep = dialog_ && (dialog_->setup().flags & kFlagKeepSizes);
    // Also settles total_, which stays the base of the percentages for the life of the page.
    const mem::Distribution d = mem::initialDistribution(c, keep);
    usable_ = d.usable;
    total_ = d.total;
    // The derived sizes go into the copy at once, without a NotifyChange, so merely opening the
    // page can alter them.
    c.strStorage.dwRamSegSize[3] = d.segment4;
    for (int k = 0; k < 3; ++k) {
        c.strStorage.dwRamSegSize[k] = d.sizes[k];
        percent_[k] = mem::percentOf(d.sizes[k], total_);
        sizeText_[k] = mem::mbText(d.sizes[k], c).toStdString();
        percentText_[k] = QString::asprintf("%.0f", percent_[k]).toStdString();
        if (pie_) pie_->AppendPiece(kColours[k], kTextColour, percent_[k], QStringLiteral(" "), 0);
    }
    // A segment number outside 1 to 4 becomes 1. Segment 4 gives index 3, which has no field on
    // this page, hence the checks for activeIndex_ < 3 before percent_ is indexed.
    if (c.strStorage.wActSeg < 1 || c.strStorage.wActSeg > 4) c.strStorage.wActSeg = 1;
    activeIndex_ = c.strStorage.wActSeg - 1;
    writeFields();
    // Set after the first field contents are written; until then OnPercentEdited returns at once.
    ready_ = true;
    // Applies the enabled look again, now that usable_ is known to be false and the controls must
    // be greyed.
    if (!usable_) EnablePage(enabledLook_);
    for (int id : kSizeIds)
        if (QWidget* w = item(id)) w->setToolTip(opt4("Shows size in MB."));
    UpdateImageCounts();
    translateDialog(*this, Section(), 1000, 1200);
    return true;
}

void COptionsDlgMemory::RefreshFromCopy() {
    refreshing_ = true;
    const NYX_Camera& c = *copy_;
    for (int k = 0; k < 3; ++k) {
        // Takes the pages from the copy as they are, with no give-way rule; the three shares need
        // not add up to 100.
        percent_[k] = mem::percentOf(c.strStorage.dwRamSegSize[k], total_);
        sizeText_[k] = mem::mbText(c.strStorage.dwRamSegSize[k], c).toStdString();
        percentText_[k] = QString::asprintf("%.0f", percent_[k]).toStdString();
        if (pie_) pie_->SetPieceShare(k, percent_[k]);
    }
    activeIndex_ = c.strStorage.wActSeg - 1;
    if (pie_) pie_->update();
    UpdateImageCounts();
    writeFields();
    refreshing_ = false;
}

void COptionsDlgMemory::OnPercentEdited(int k, bool leaving) {
    if (!ready_ || !usable_) return;
    // While typing there is no minimum: the 1 on the way to 15 must not turn into 4 under the
    // user's hands.
    const double m = leaving ? 4 : 0;
    readFields();
    const double d = std::strtod(percentText_[k].c_str(), nullptr);
    // A number already taken over while typing equals percent_ when the field is left, yet the
    // minimum still has to be checked then. editing_ keeps that path open.
    if (d == percent_[k] && !editing_[k]) return;
    editing_[k] = true;
    percent_[k] = d;
    if (d < 0) {
        percent_[k] = 0;
        percentText_[k] = "0";
        writeFields();
    }
    // the active segment keeps at least 4 %, once its field is left
    if (percent_[k] < m && activeIndex_ == k) {
        percent_[k] = 4;
        percentText_[k] = whole(4);
        writeFields();
    }
    // giveWay counts segments from 1, and bit i of its mask stands for index i. Raising the first
    // of 50, 30, 20 to 60 lowers the second to 20, so only that text is rewritten.
    if (const unsigned changed = mem::giveWay(k + 1, percent_)) {
        for (int i = 0; i < 3; ++i)
            if (changed & (1u << i)) percentText_[i] = whole(percent_[i]);
        writeFields();
    }
    // True when the entered number did not survive, for example 3 raised to 4 in the active
    // segment or 150 cut to 100 in the first field. The balloon explains why the field now shows
    // something else.
    if (percent_[k] != d) {
        if (QWidget* size = item(kSizeIds[k])) {
            const QPoint anchor = size->mapToGlobal(size->rect().center()) + QPoint(25, 0);
            const QString text = opt4(QString::asprintf("Memory of seg. %d adapted!", k + 1).toLatin1().constData());
            nyx::qt::Balloon::show(opt4("Memory info!"), text, nyx::qt::BalloonIcon::Information, anchor,
                                   nyx::qt::BALLOON_CLOSE_ON_LBUTTON | nyx::qt::BALLOON_CLOSE_ON_KEY |
                                       nyx::qt::BALLOON_NO_FADE,
                                   kBalloonMs);
        }
    }
    ApplyPercentages(true);
}

// Carries percent_ into the chart, the copy and the texts. Callers must have settled the
// percentages first, since nothing is checked against 100 here.
void COptionsDlgMemory::ApplyPercentages(bool write) {
    NYX_Camera& c = *copy_;
    // with nothing to share, no size is ever written
    if (!usable_) write = false;
    bool changed = false;
    for (int k = 0; k < 3; ++k) {
        if (pie_) pie_->SetPieceShare(k, percent_[k]);
        const double pages = percent_[k] / 100 * total_;
        const DWORD wholePages = mem::pagesOf(percent_[k], total_);
        // Compares whole pages, so a change too small to move a page neither writes nor reports.
        if (write && wholePages != c.strStorage.dwRamSegSize[k]) {
            c.strStorage.dwRamSegSize[k] = wholePages;
            changed = true;
        }
        // Uses the unrounded page count, while the copy receives whole pages.
        sizeText_[k] = mem::mbText(pages, c).toStdString();
    }
    if (pie_) pie_->update();
    UpdateImageCounts();
    writeFields();
    // One report after the loop covers all three segments, once the copy and the fields agree.
    if (changed) NotifyChange(4, 1);
}

void COptionsDlgMemory::OnPieChanged() {
    if (!pie_ || !usable_) return;
    // The chart also tells of a click that moved no border and of every key
    // released over it: only a split that really moved changes the memory.
    bool moved = false;
    // The small tolerance keeps floating-point noise from counting as a moved border.
    for (int k = 0; k < 3; ++k)
        if (std::fabs(pie_->GetPieceShare(k) - percent_[k]) > 1e-9) moved = true;
    if (!moved) return;
    NYX_Camera& c = *copy_;
    for (int k = 0; k < 3; ++k) {
        percent_[k] = pie_->GetPieceShare(k);
        percentText_[k] = whole(percent_[k]);
        c.strStorage.dwRamSegSize[k] = mem::pagesOf(percent_[k], total_);
        sizeText_[k] = mem::mbText(c.strStorage.dwRamSegSize[k], c).toStdString();
    }
    // an active segment below 4 % hands over to the first one above 4 %
    if (activeIndex_ >= 0 && activeIndex_ < 3 && percent_[activeIndex_] < 4) {
        // With shares 2, 3, 95 and segment 1 active, index 2 is found and wActSeg becomes 3. If no
        // share is above 4 %, the active segment stays.
        const int next = mem::firstAbove4(percent_);
        if (next >= 0) {
            activeIndex_ = next;
            c.strStorage.wActSeg = static_cast<WORD>(next + 1);
        }
    }
    UpdateImageCounts();
    writeFields();
    NotifyChange(4, 1);
}

void COptionsDlgMemory::OnActiveSegment() {
    NYX_Camera& c = *copy_;
    // Taken from the copy before readFields() overwrites activeIndex_ with the newly clicked
    // button.
    const int previous = c.strStorage.wActSeg - 1;
    readFields();
    if (activeIndex_ >= 0 && activeIndex_ < 3 && percent_[activeIndex_] < 4) {
        // over the dialog, with its title
        os::messageBox(opt4("Memory below 4%! Increase memory.").toStdString(), window()->windowTitle().toStdString(),
                       os::MB_OK | os::MB_ICONERROR, qt::handleOf(window()));
        // The refused choice is undone on the radio buttons; the copy was not touched yet.
        activeIndex_ = previous;
        writeFields();
    } else if (activeIndex_ >= 0 && activeIndex_ < 3) {
        c.strStorage.wActSeg = static_cast<WORD>(activeIndex_ + 1);
    }
    // reported either way; only a segment that really changed waits for Accept
    NotifyChange(4, 2, c.strStorage.wActSeg - 1 != previous);
}

void COptionsDlgMemory::OnSliderPressed(int buttonId) {
    int k = 0;
    while (k < 3 && kButtonIds[k] != buttonId) ++k;
    auto* button = k < 3 ? dynamic_cast<ctl::CMButton*>(item(buttonId)) : nullptr;
    // Ignores ids outside the button table and a second press while a popup is still open.
    if (!button || slider_) return;
    // Keeps the button drawn as pressed, with its icon shifted, until OnSliderClosed releases it.
    button->SetHeld(true);
    sliderButton_ = button;
    sliderField_ = kPercentIds[k];
    // Slider moves are evaluated as typing, without the 4 % minimum, so for the active segment the
    // scale itself has to start at 4.
    sliderMin_ = activeIndex_ == k ? 4 : 0;
    sliderMax_ = 100;
    const int value = itemText(sliderField_).trimmed().toInt();
    // On the scale from 4 to 100 a field value of 52 starts the slider at 5000, the middle of its
    // 10000 steps.
    const int position = mem::sliderPosition(value, sliderMin_, sliderMax_);
    // Opens at the mouse horizontally and at the lower edge of the button vertically.
    const QPoint at(QCursor::pos().x(), button->mapToGlobal(QPoint(0, button->height())).y());
    slider_ = new ctl::CSliderPopup(at, position, ctl::WM_SLIDER_MOVED, ctl::WM_SLIDER_CLOSED, this, false);
}

void COptionsDlgMemory::OnSliderMoved(int position) {
    // A zero field id means that no slider is active, so a move arriving after the close is
    // ignored.
    if (!sliderField_ || !item(sliderField_)) return;
    // the field's own change evaluation follows
    setItemText(sliderField_, QString::asprintf("%d", mem::sliderValue(position, sliderMin_, sliderMax_)));
}

void COptionsDlgMemory::OnSliderClosed() {
    delete slider_.data();
    sliderField_ = 0;
    // The cast gives null when the button is no longer there, and the release is then skipped.
    if (auto* b = dynamic_cast<ctl::CMButton*>(sliderButton_.data())) {
        b->SetHeld(false);
        b->update();
    }
    ApplyPercentages(true);
    sliderButton_ = nullptr;
    // Reported on every close, even when ApplyPercentages found no size to change.
    NotifyChange(4, 1);
}

void COptionsDlgMemory::EnablePage(bool enable) {
    // The id range takes in the fields, the chart, the popup buttons and the radio buttons. With
    // nothing to share they stay disabled whatever the caller asks.
    for (int id = 1075; id <= 1090; ++id) enableItem(id, enable && usable_);
    if (pie_) pie_->update();
    COptionsDlgChildBase::EnablePage(enable);
}

void COptionsDlgMemory::OnOtherPageChanged(int group, int item) {
    NYX_Camera& c = *copy_;
    // makeRoomForBinning, in the other branch, changes only the copy; percent_ and the fields keep
    // their values until they are loaded again.
    if (group == 3 && item == 3 && (c.strSensor.strDescription.dwGeneralCapsDESC1 & kCapsCdi)) UpdateImageCounts();
    else if (group == 2 && (item == 1 || item == 2)) mem::makeRoomForBinning(c);
}

void COptionsDlgMemory::showEvent(QShowEvent* e) {
    COptionsDlgChildBase::showEvent(e);
    // Other pages may have changed the copy while this one was hidden. Before onInitDialog has
    // finished there is nothing to renew.
    if (ready_) UpdateImageCounts();
}

void COptionsDlgMemory::UpdateImageCounts() {
    DWORD images[4] = {};
    EstimateImagesPerSegment(&images[0], &images[1], &images[2], &images[3]);
    const QString act = opt4("Act. size will result in"), unit = opt4("images");
    for (int k = 0; k < 3; ++k) {
        char tip[50];
        // snprintf cuts a long translation to 49 bytes and still terminates it.
        std::snprintf(tip, sizeof tip, "%s %d %s", act.toUtf8().constData(), static_cast<int>(images[k]),
                      unit.toUtf8().constData());
        if (QWidget* w = item(kSizeIds[k])) w->setToolTip(QString::fromUtf8(tip));
    }
    // Index 3 is valid here, unlike for percent_, because the estimate covers segment 4 too.
    activeImages_ = activeIndex_ >= 0 && activeIndex_ < 4 ? images[activeIndex_] : 0;
}

}  // namespace nyx::dlg
