#include "frame/helpwindow.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>

// Owned by the frame as the system's help viewer is: it stays above the frame
// and comes to the front with it; it keeps its minimise and maximise buttons.
CHelpWindow::CHelpWindow(QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                         Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("velmora-help"));
    setWindowTitle(QStringLiteral("Velmora Help"));
    auto* column = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Search for:"), this);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("helpSearch"));
    label->setBuddy(search_);
    auto* find = new QPushButton(QStringLiteral("&Find"), this);
    find->setAutoDefault(false);
    result_ = new QLabel(this);
    result_->setObjectName(QStringLiteral("helpSearchResult"));
    row->addWidget(label);
    row->addWidget(search_, 1);
    row->addWidget(find);
    row->addWidget(result_);
    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("helpText"));
    browser_->setOpenLinks(true);
    browser_->setOpenExternalLinks(false);
    column->addLayout(row);
    column->addWidget(browser_, 1);
    connect(search_, &QLineEdit::returnPressed, this, [this] { Find(); });
    connect(find, &QPushButton::clicked, this, [this] { Find(); });
    resize(680, 560);
}

bool CHelpWindow::Load() {
    const QString html = QString::fromUtf8(HelpDocument());
    if (html.isEmpty()) return false;
    browser_->setHtml(html);
    return true;
}

void CHelpWindow::ShowPart(const QString& anchor) {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
    // the document is laid out for the window's width before its part is looked up
    if (layout()) layout()->activate();
    browser_->scrollToAnchor(anchor);
}

void CHelpWindow::StartSearch() {
    search_->setFocus(Qt::OtherFocusReason);
    search_->selectAll();
}

void CHelpWindow::keyPressEvent(QKeyEvent* e) {
    // Esc closes it, as it closes every dialog and tool window (without a
    // window manager there is no other way to close it)
    if (e->key() == Qt::Key_Escape && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        e->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

QString CHelpWindow::SearchResult() const { return result_->text(); }

void CHelpWindow::Find() {
    const QString words = search_->text().trimmed();
    result_->clear();
    if (words.isEmpty()) return;
    // from the place found last, then once more from the beginning
    if (browser_->find(words)) return;
    QTextCursor start(browser_->document());
    browser_->setTextCursor(start);
    if (!browser_->find(words)) result_->setText(QStringLiteral("\"%1\" is not in the help.").arg(words));
}
