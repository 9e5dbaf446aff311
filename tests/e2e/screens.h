// What the screenshot tests share: a place for the pictures beside the
// build's other artifacts, and what a person looks for in them, checked on
// the live widgets: texts cut by their control (labels, buttons, check
// boxes, group titles, list headers), sibling controls lying over one
// another, and picture areas that show one flat colour.
#pragma once

#include "os/folders.h"
#include "test_env.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStyle>
#include <QTreeWidget>

#include <string>
#include <vector>

namespace screens {

inline std::string folder() { return nyx::test::binDir() + "/../artifacts/screens"; }

// Saves the picture as <name>.png; false when it could not be written.
inline bool save(const QImage& image, const std::string& name) {
    if (image.isNull() || !nyx::os::makeDirs(folder())) return false;
    return image.save(QString::fromStdString(folder() + "/" + name + ".png"));
}

// A control's text as shown: a single '&' marks the mnemonic and takes no room.
inline QString shownText(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

inline int widestLine(const QFontMetrics& fm, const QString& text) {
    int w = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) w = std::max(w, fm.horizontalAdvance(line.trimmed()));
    return w;
}

inline std::string describe(const QWidget* w, const QString& text, int need, int have) {
    return std::string(w->metaObject()->className()) + " \"" + text.toStdString() + "\" needs " +
           std::to_string(need) + " px, has " + std::to_string(have);
}

// Every visible text below root that its control cuts off. A check box or
// radio button narrower than 16 pixels hides its caption on purpose.
inline std::vector<std::string> clippedTexts(QWidget* root) {
    std::vector<std::string> out;
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : all) {
        if (!w->isVisibleTo(root) && w != root) continue;
        const QFontMetrics fm(w->font());
        if (auto* l = qobject_cast<QLabel*>(w)) {
            const QString text = l->textFormat() == Qt::RichText ? QString() : l->text();
            if (text.isEmpty() || !l->pixmap().isNull()) continue;
            const QRect r = l->contentsRect();
            if (l->wordWrap()) {
                const int need = fm.boundingRect(QRect(0, 0, r.width(), 100000), Qt::TextWordWrap, text).height();
                if (need > r.height() + 1) out.push_back(describe(w, text, need, r.height()) + " (height)");
            } else {
                const int need = widestLine(fm, text);
                if (need > r.width() + 1) out.push_back(describe(w, text, need, r.width()));
            }
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            const QString text = shownText(b->text());
            if (text.isEmpty()) continue;
            const bool box = qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w);
            if (box && b->width() < 16) continue;
            // a box's caption starts right of its indicator and the style's spacing
            const QStyle* st = b->style();
            const bool radio = qobject_cast<QRadioButton*>(w) != nullptr;
            const int indicator =
                box ? st->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, b) +
                          st->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing,
                                          nullptr, b)
                    : 6;
            const int need = widestLine(fm, text) + indicator;
            if (need > b->width() + 1) out.push_back(describe(w, text, need, b->width()));
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            const QString text = shownText(g->title());
            if (!text.isEmpty() && fm.horizontalAdvance(text) + 12 > g->width())
                out.push_back(describe(w, text, fm.horizontalAdvance(text) + 12, g->width()));
        } else if (auto* t = qobject_cast<QTreeWidget*>(w)) {
            // A column heading cut by its section, or a section cut by the list's edge.
            QHeaderView* h = t->header();
            if (t->isHeaderHidden() || !h) continue;
            const QFontMetrics hf(h->font());
            const int margin = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
            for (int c = 0; c < t->columnCount(); ++c) {
                if (h->isSectionHidden(c) || h->sectionSize(c) == 0) continue;
                const QString text = t->headerItem()->text(c);
                const int need = hf.horizontalAdvance(text) + margin;
                const int right = h->sectionViewportPosition(c) + h->sectionSize(c);
                const int have = std::min(h->sectionSize(c), h->viewport()->width() - h->sectionViewportPosition(c));
                if (text.isEmpty()) continue;
                if (need > have) out.push_back(describe(h, text, need, have));
                else if (right > h->viewport()->width() + 1)
                    out.push_back(describe(h, text, right, h->viewport()->width()) + " (the column runs past the list)");
            }
        }
    }
    return out;
}

// The part of a control that shows something: a check box, radio button or
// one-line label grown to its minimum height shows its text and indicator
// centred in it; other controls fill their rectangle.
inline QRect inked(const QWidget* w) {
    const QRect g = w->geometry();
    const bool box = qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w);
    const auto* label = qobject_cast<const QLabel*>(w);
    if (!box && !(label && !label->wordWrap() && !label->text().contains(QLatin1Char('\n')))) return g;
    const int h = std::min(g.height(), std::max(w->fontMetrics().height(), box ? 13 : 0));
    return QRect(g.x(), g.y() + (g.height() - h) / 2, g.width(), h);
}

// Visible sibling controls below root that lie over one another (group
// boxes, tab pages and frames hold others and are left out).
inline std::vector<std::string> overlaps(QWidget* root) {
    std::vector<std::string> out;
    QList<QWidget*> parents = root->findChildren<QWidget*>();
    parents.prepend(root);
    for (QWidget* p : parents) {
        std::vector<QWidget*> kids;
        for (QObject* o : p->children()) {
            auto* k = qobject_cast<QWidget*>(o);
            if (!k || !k->isVisibleTo(root) || k->isWindow()) continue;
            const auto* label = qobject_cast<QLabel*>(k);
            const bool control = (label && !label->text().isEmpty() && label->pixmap().isNull()) ||
                                 (qobject_cast<QAbstractButton*>(k) && !k->inherits("QToolButton")) ||
                                 k->inherits("QLineEdit") || k->inherits("QComboBox") ||
                                 k->inherits("QAbstractSpinBox") || k->inherits("QSlider") ||
                                 k->inherits("QAbstractItemView") || k->inherits("QPlainTextEdit");
            if (!control) continue;
            kids.push_back(k);
        }
        for (std::size_t i = 0; i < kids.size(); ++i)
            for (std::size_t j = i + 1; j < kids.size(); ++j) {
                const QRect a = inked(kids[i]).adjusted(1, 1, -1, -1);  // dialog units round to a pixel
                const QRect b = inked(kids[j]).adjusted(1, 1, -1, -1);
                if (!a.intersects(b)) continue;
                auto name = [](QWidget* w) {
                    QString t;
                    if (auto* l = qobject_cast<QLabel*>(w)) t = l->text();
                    if (auto* b = qobject_cast<QAbstractButton*>(w)) t = b->text();
                    const QRect g = w->geometry();
                    return std::string(w->metaObject()->className()) + " \"" + t.toStdString() + "\" at " +
                           std::to_string(g.x()) + "," + std::to_string(g.y()) + " " + std::to_string(g.width()) +
                           "x" + std::to_string(g.height());
                };
                out.push_back(name(kids[i]) + " overlaps " + name(kids[j]));
            }
    }
    return out;
}

// Colours in a part of a picture (1: a flat, empty area).
inline int colours(const QImage& image, const QRect& part) {
    QSet<QRgb> seen;
    const QRect r = part.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2) {
            seen.insert(image.pixel(x, y));
            if (seen.size() > 16) return int(seen.size());
        }
    return int(seen.size());
}

}  // namespace screens
