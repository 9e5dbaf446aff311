/*
 * Checks whether the texts of a dialog template fit the controls that show them, measured on a
 * real Dialog built from the template. checkTextFit sets each text, lets measure compare needed
 * with available pixels, and collects misfits that no allowance excuses. Where a control fits and
 * carries an original rectangle, the check turns round: smaller trial dialogs are built to prove
 * that the growth was needed. Findings are returned as a list, and a std::exception becomes a
 * finding too.
 */
#include "qt/text_fit.h"

#include "qt/dialog.h"
#include "qt/group_box.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <sstream>

namespace nyx::qt {

// Uses the short form when why is set, since the measured sizes may then be 0 or not in pixels. In
// the long form the text is appended after the buffer, so its length does not count against the
// 160 bytes.
std::string TextFitProblem::describe() const {
    if (!why.empty())
        return source + ":" + std::to_string(line) + ": dialog " + std::to_string(dialogId) + " control " +
               std::to_string(controlId) + ": " + why + (text.empty() ? "" : ": \"" + text + "\"");
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s:%d: dialog %d control %d: text needs %dx%d px, has %dx%d: \"", source.c_str(), line,
                  dialogId, controlId, needWidth, needHeight, haveWidth, haveHeight);
    return buf + text + "\"";
}

// Reads one allowance per line: "main 100 1001 # tight" gives module main, dialog 100, control
// 1001, and words after the third field are ignored. A bad line discards the entries read so far.
// An empty result can also mean an empty list, so the caller has to look at error, which is
// written only on failure.
std::vector<TextFitAllowance> parseTextFitAllowances(std::string_view text, std::string* error) {
    std::vector<TextFitAllowance> out;
    std::istringstream in{std::string(text)};
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count too, so the number in the message is the line in the file.
        ++n;
        const std::size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream fields(line);
        TextFitAllowance a;
        if (!(fields >> a.module)) continue;  // blank or comment
        if (!(fields >> a.dialogId >> a.controlId)) {
            if (error) *error = "line " + std::to_string(n) + ": expected: module dialog-id control-id [why]";
            return {};
        }
        out.push_back(a);
    }
    return out;
}

namespace {

// A text fits when need is no larger than have in both directions; equal sizes still fit.
struct Room {
    QSize need, have;
};

// The room each kind of control gives its text, as the style draws it.
std::optional<Room> measure(QWidget* w, const QString& text) {
    const QFontMetrics fm(w->font());
    if (auto* l = qobject_cast<QLabel*>(w)) {
        if (text.isEmpty() || !l->pixmap().isNull()) return std::nullopt;
        // The flags follow how a label draws: with word wrap a long text costs height instead of
        // width, and with a buddy the ampersand of "&Name" marks the shortcut and takes no room.
        int flags = static_cast<int>(l->alignment());
        if (l->wordWrap()) flags |= Qt::TextWordWrap;
        flags |= l->buddy() ? Qt::TextShowMnemonic : 0;
        const QRect have = l->contentsRect();
        const QRect need = fm.boundingRect(QRect(0, 0, have.width(), INT_MAX / 2), flags, text);
        return Room{need.size(), have.size()};
    }
    if (auto* g = qobject_cast<GroupBox*>(w)) {
        // the title interrupts the frame line; the frame's right edge must stay whole
        const QRect t = g->titleRect();
        // QRect::right() is the last pixel inside, hence the + 1; the 2 leaves room for the
        // frame's edge. A title at x 9 that is 50 wide has right() 58 and needs 61. This branch
        // reads the widget and not the text argument, so setShownText must have run before.
        return Room{QSize(t.right() + 1 + 2, t.height()), QSize(g->width(), g->height())};
    }
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = text;
        opt.lineWidth = 1;
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        opt.textAlignment = g->alignment();
        const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        // The left margin is added again on the right: a label at x 8 that is 50 wide ends at 57
        // and needs 57 + 1 + 8 = 66 pixels.
        return Room{QSize(label.right() + 1 + label.left(), fm.height()), QSize(g->width(), g->height())};
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = text;
        // Check boxes and radio buttons have their own contents element, which leaves out the
        // indicator; the push button's would promise the text too much room.
        QStyle::SubElement contents = QStyle::SE_PushButtonContents;
        if (qobject_cast<QCheckBox*>(b)) contents = QStyle::SE_CheckBoxContents;
        else if (qobject_cast<QRadioButton*>(b)) contents = QStyle::SE_RadioButtonContents;
        else if (auto* p = qobject_cast<QPushButton*>(b); p && p->isDefault()) opt.features |= QStyleOptionButton::DefaultButton;
        const QRect have = b->style()->subElementRect(contents, &opt, b);
        const QSize need = fm.size(Qt::TextShowMnemonic, text);
        // The style can return a negative size for a very small button, so the room is cut off at
        // 0.
        return Room{need, QSize(std::max(0, have.width()), std::max(0, have.height()))};
    }
    return std::nullopt;
}

// Module, dialog and control id must all agree, so an allowance does not carry over to another
// dialog that reuses the control id.
bool isAllowed(const std::vector<TextFitAllowance>& allowed, const DialogTemplate& t, int id) {
    for (const TextFitAllowance& a : allowed)
        if (a.module == t.module && a.dialogId == t.id && a.controlId == id) return true;
    return false;
}

void setShownText(QWidget* w, const QString& text) {
    if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(text);
}

}  // namespace

namespace {

// Whether a text fits in one control of the template; nullopt when the control has no text to measure.
std::optional<bool> fitsIn(const DialogTemplate& tpl, std::size_t index, const QString& text) {
    // Builds a whole dialog for each trial, so that the units are converted and the room is
    // measured the same way as in the real check. The callers read nullopt as "does not fit",
    // which raises no complaint.
    Dialog dlg(tpl);
    QWidget* w = dlg.templateControl(index);
    if (!w) return std::nullopt;
    setShownText(w, text);
    const auto room = measure(w, text);
    if (!room) return std::nullopt;
    return room->need.width() <= room->have.width() && room->need.height() <= room->have.height();
}

// Works on a copy and widens the dialog if needed: a control at x 150 tried 80 wide makes a dialog
// of 200 units 230 wide. The index must be valid.
DialogTemplate withRect(const DialogTemplate& tpl, std::size_t index, int x, int y, int w, int h) {
    DialogTemplate t = tpl;
    ControlTemplate& c = t.controls[index];
    c.x = x;
    c.y = y;
    c.width = w;
    c.height = h;
    // the control may leave the dialog while it is tried at another size
    t.width = std::max(t.width, x + w);
    t.height = std::max(t.height, y + h);
    return t;
}

// A grown control: it must not fit at the design's size nor one unit smaller
// than used. A control of the design's size may have moved (to make room).
void checkGrowth(const DialogTemplate& tpl, std::size_t index, const QString& text, std::vector<TextFitProblem>& out) {
    // Expects a control that has an original rectangle and whose text fits at the present size.
    // One grown from 50 to 62 units is tried at 50 and then at 61, and a fit at either is
    // reported. Only the first finding is reported, and a direction that did not grow is not tried
    // one unit smaller.
    const ControlTemplate& c = tpl.controls[index];
    auto report = [&](const std::string& why) {
        out.push_back({tpl.module, tpl.id, c.id, c.line, tpl.source, c.text, 0, 0, 0, 0, why});
    };
    if (c.width < c.origWidth || c.height < c.origHeight) return report("a control may grow, never shrink");
    if (c.width == c.origWidth && c.height == c.origHeight) return;  // moved to make room for a grown one
    if (fitsIn(withRect(tpl, index, c.x, c.y, c.origWidth, c.origHeight), index, text).value_or(false))
        return report("the text fits the original rectangle: the growth is not needed");
    if (c.width > c.origWidth && fitsIn(withRect(tpl, index, c.x, c.y, c.width - 1, c.height), index, text).value_or(false))
        return report("one dialog unit less width still fits: grow by the least amount");
    if (c.height > c.origHeight && fitsIn(withRect(tpl, index, c.x, c.y, c.width, c.height - 1), index, text).value_or(false))
        report("one dialog unit less height still fits: grow by the least amount");
}

// A grown dialog: it keeps its original margin around the controls, and no more.
void checkDialogGrowth(const DialogTemplate& tpl, std::vector<TextFitProblem>& out) {
    int right = 0, bottom = 0, origRight = 0, origBottom = 0;
    for (const ControlTemplate& c : tpl.controls) {
        right = std::max(right, c.x + c.width);
        bottom = std::max(bottom, c.y + c.height);
        origRight = std::max(origRight, c.hasOriginal ? c.origX + c.origWidth : c.x + c.width);
        origBottom = std::max(origBottom, c.hasOriginal ? c.origY + c.origHeight : c.y + c.height);
    }
    // Example: the design was 200 wide and its controls ended at 190, a margin of 10. If a button
    // now ends at 205, the dialog must be 215 wide, and 220 is reported as well as 210. With no
    // growth the result stays 200.
    const int needWidth = std::max(tpl.origWidth, right + std::max(0, tpl.origWidth - origRight));
    const int needHeight = std::max(tpl.origHeight, bottom + std::max(0, tpl.origHeight - origBottom));
    if (tpl.width != needWidth || tpl.height != needHeight) {
        // Control id 0 stands for the dialog itself. The sizes are dialog units here, not pixels,
        // which is why the message is put in why.
        TextFitProblem p{tpl.module, tpl.id, 0, tpl.line, tpl.source, {}, needWidth, needHeight, tpl.width, tpl.height};
        p.why = "the dialog is " + std::to_string(tpl.width) + " x " + std::to_string(tpl.height) +
                " units; its controls with the original margins need " + std::to_string(needWidth) + " x " +
                std::to_string(needHeight);
        out.push_back(std::move(p));
    }
}

}  // namespace

// An exception while the dialog is built or measured ends the check but keeps the problems found
// before it, followed by one entry with the exception's text.
std::vector<TextFitProblem> checkTextFit(const DialogTemplate& tpl, const std::vector<TextFitAllowance>& allowed,
                                         const TextFitSource& texts) {
    std::vector<TextFitProblem> problems;
    try {
        Dialog dlg(tpl);
        for (std::size_t i = 0; i < tpl.controls.size(); ++i) {
            const ControlTemplate& c = tpl.controls[i];
            QWidget* w = dlg.templateControl(i);
            std::string text = c.text;
            // A source that returns nothing for a control leaves the template's own text in place;
            // an empty text, from either side, skips the control.
            if (texts)
                if (auto t = texts(tpl, c)) text = *t;
            if (!w || text.empty()) continue;
            const QString q = QString::fromStdString(text);
            setShownText(w, q);
            const auto room = measure(w, q);
            if (!room) continue;
            if (room->need.width() <= room->have.width() && room->need.height() <= room->have.height()) {
                // a translation may need the grown rectangle where the template's text does not
                if (c.hasOriginal && !texts) checkGrowth(tpl, i, q, problems);
                continue;
            }
            // Many static controls can share IDC_STATIC, so an allowance for that id would excuse
            // them all at once; it is not honoured.
            if (c.id != IDC_STATIC && isAllowed(allowed, tpl, c.id)) continue;
            problems.push_back({tpl.module, tpl.id, c.id, c.line, tpl.source, text, room->need.width(),
                                room->need.height(), room->have.width(), room->have.height()});
        }
        if (tpl.hasOriginal) checkDialogGrowth(tpl, problems);
    } catch (const std::exception& e) {
        problems.push_back({tpl.module, tpl.id, 0, tpl.line, tpl.source, {}, 0, 0, 0, 0, e.what()});
    }
    return problems;
}

}  // namespace nyx::qt
