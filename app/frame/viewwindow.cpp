/*
 * Shows a read-only, unwrapped text in an MDI child and keeps its own copy of the bytes for later
 * readers.
 */
#include "frame/viewwindow.h"

#include "qt/mdi.h"

#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <cstring>

CViewWindow::CViewWindow(QWidget* parent) : QWidget(parent), m_view(new QPlainTextEdit(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_view->setReadOnly(true);
    m_view->setLineWrapMode(QPlainTextEdit::NoWrap);
}

QMdiSubWindow* CViewWindow::Create(const QString& title, const QRect& rect, nyx::qt::MdiArea* area) {
    setWindowTitle(title);
    // Without an area nothing is shown and the result is null.
    QMdiSubWindow* child = area ? area->addChild(this, rect) : nullptr;
    if (child) {
        child->setWindowTitle(title);
        child->show();
    }
    return child;
}

void CViewWindow::SetText(const char* text, int length, int owner) {
    m_owner = owner;
    // A null text is stored as an empty one, yet still counts as filled, so GetText then returns
    // "" and not null.
    m_text.assign(text ? text : "", text && length > 0 ? strnlen(text, static_cast<std::size_t>(length)) : 0);
    m_filled = true;
    m_view->setPlainText(QString::fromLatin1(m_text.data(), static_cast<qsizetype>(m_text.size())));
}
