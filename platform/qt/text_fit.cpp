#include "qt/text_fit.h"

#include "qt/dialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>

#include <climits>
#include <sstream>

namespace nyx::qt {

std::string TextFitProblem::describe() const {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s:%d: dialog %d control %d: text needs %dx%d px, has %dx%d: \"", source.c_str(), line,
                  dialogId, controlId, needWidth, needHeight, haveWidth, haveHeight);
    return buf + text + "\"";
}

std::vector<TextFitAllowance> parseTextFitAllowances(std::string_view text, std::string* error) {
    std::vector<TextFitAllowance> out;
    std::istringstream in{std::string(text)};
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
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

struct Room {
    QSize need, have;
};

// The room each kind of control gives its text, as the style draws it.
std::optional<Room> measure(QWidget* w, const QString& text) {
    const QFontMetrics fm(w->font());
    if (auto* l = qobject_cast<QLabel*>(w)) {
        if (text.isEmpty() || !l->pixmap().isNull()) return std::nullopt;
        int flags = static_cast<int>(l->alignment());
        if (l->wordWrap()) flags |= Qt::TextWordWrap;
        flags |= l->buddy() ? Qt::TextShowMnemonic : 0;
        const QRect have = l->contentsRect();
        const QRect need = fm.boundingRect(QRect(0, 0, have.width(), INT_MAX / 2), flags, text);
        return Room{need.size(), have.size()};
    }
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = text;
        opt.lineWidth = 1;
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        opt.textAlignment = g->alignment();
        const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        return Room{QSize(label.right() + 1 + label.left(), fm.height()), QSize(g->width(), g->height())};
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = text;
        QStyle::SubElement contents = QStyle::SE_PushButtonContents;
        if (qobject_cast<QCheckBox*>(b)) contents = QStyle::SE_CheckBoxContents;
        else if (qobject_cast<QRadioButton*>(b)) contents = QStyle::SE_RadioButtonContents;
        else if (auto* p = qobject_cast<QPushButton*>(b); p && p->isDefault()) opt.features |= QStyleOptionButton::DefaultButton;
        const QRect have = b->style()->subElementRect(contents, &opt, b);
        const QSize need = fm.size(Qt::TextShowMnemonic, text);
        return Room{need, QSize(std::max(0, have.width()), std::max(0, have.height()))};
    }
    return std::nullopt;
}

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

std::vector<TextFitProblem> checkTextFit(const DialogTemplate& tpl, const std::vector<TextFitAllowance>& allowed,
                                         const TextFitSource& texts) {
    std::vector<TextFitProblem> problems;
    Dialog dlg(tpl);
    for (std::size_t i = 0; i < tpl.controls.size(); ++i) {
        const ControlTemplate& c = tpl.controls[i];
        QWidget* w = dlg.templateControl(i);
        std::string text = c.text;
        if (texts)
            if (auto t = texts(tpl, c)) text = *t;
        if (!w || text.empty()) continue;
        const QString q = QString::fromStdString(text);
        setShownText(w, q);
        const auto room = measure(w, q);
        if (!room) continue;
        if (room->need.width() <= room->have.width() && room->need.height() <= room->have.height()) continue;
        if (c.id != IDC_STATIC && isAllowed(allowed, tpl, c.id)) continue;
        problems.push_back({tpl.module, tpl.id, c.id, c.line, tpl.source, text, room->need.width(), room->need.height(),
                            room->have.width(), room->have.height()});
    }
    return problems;
}

}  // namespace nyx::qt
