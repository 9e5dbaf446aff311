#include "qt/prompt_service.h"

#include "os/hwnd.h"
#include "qt/file_dialog.h"
#include "qt/message.h"

#include <QApplication>
#include <QHeaderView>
#include <QTreeView>
#include <QGuiApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringList>
#include <QThread>
#include <QWidget>

namespace nyx::qt {

namespace {

QWidget* mainOwner() {
    QWidget* w = qobject_cast<QWidget*>(objectOf(os::mainWindow()));
    return w ? w : QApplication::activeWindow();
}

// The owner of a box or file dialog: the window that asks, which is the modal
// dialog open now, else the active window, else the main window. Owned by the
// main window instead, a box would lift that window over the dialog asking.
QWidget* promptParent(const os::PromptRequest* req = nullptr) {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    // the window that asks, when it said which (a dialog that is not active now)
    if (req && req->owner)
        if (auto* owner = qobject_cast<QWidget*>(objectOf(static_cast<HWND>(req->owner))); owner && owner->isVisible())
            return owner->window();
    QWidget* active = QApplication::activeWindow();
    if (active && active->isVisible() && active->windowType() != Qt::Popup && active->windowType() != Qt::ToolTip)
        return active;
    return mainOwner();
}

QMessageBox::Icon iconOf(std::uint32_t style) {
    switch (style & os::MB_ICONMASK) {
    case os::MB_ICONERROR: return QMessageBox::Critical;
    case os::MB_ICONQUESTION: return QMessageBox::Question;
    case os::MB_ICONWARNING: return QMessageBox::Warning;
    case os::MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

struct ButtonSpec {
    int id;
    QMessageBox::StandardButton standard;  // NoButton: a labelled button
    const char* label;
};

std::vector<ButtonSpec> buttonsOf(std::uint32_t style) {
    using Q = QMessageBox;
    switch (style & os::MB_TYPEMASK) {
    case os::MB_OKCANCEL: return {{os::IDOK, Q::Ok, ""}, {os::IDCANCEL, Q::Cancel, ""}};
    case os::MB_ABORTRETRYIGNORE: return {{os::IDABORT, Q::Abort, ""}, {os::IDRETRY, Q::Retry, ""}, {os::IDIGNORE, Q::Ignore, ""}};
    case os::MB_YESNOCANCEL: return {{os::IDYES, Q::Yes, ""}, {os::IDNO, Q::No, ""}, {os::IDCANCEL, Q::Cancel, ""}};
    case os::MB_YESNO: return {{os::IDYES, Q::Yes, ""}, {os::IDNO, Q::No, ""}};
    case os::MB_RETRYCANCEL: return {{os::IDRETRY, Q::Retry, ""}, {os::IDCANCEL, Q::Cancel, ""}};
    case os::MB_CANCELTRYCONTINUE:
        return {{os::IDCANCEL, Q::Cancel, ""}, {os::IDTRYAGAIN, Q::NoButton, "&Try Again"}, {os::IDCONTINUE, Q::NoButton, "&Continue"}};
    default: return {{os::IDOK, Q::Ok, ""}};
    }
}

QMessageBox* buildBox(const os::PromptRequest& req, QWidget* parent) {
    auto* box = new QMessageBox(parent);
    box->setIcon(iconOf(req.style));
    // a box without a caption of its own carries the program's title
    box->setWindowTitle(req.caption.empty() ? QGuiApplication::applicationDisplayName()
                                            : QString::fromStdString(req.caption));
    box->setText(QString::fromStdString(req.text));
    const int def = os::defaultButton(req.style);
    QAbstractButton* escape = nullptr;
    QAbstractButton* first = nullptr;
    for (const ButtonSpec& b : buttonsOf(req.style)) {
        QPushButton* btn = b.standard != QMessageBox::NoButton
                               ? box->addButton(b.standard)
                               : box->addButton(QString::fromLatin1(b.label), QMessageBox::AcceptRole);
        btn->setProperty("nyxButtonId", b.id);
        if (!first) first = btn;
        if (b.id == def) box->setDefaultButton(btn);
        if (b.id == os::IDCANCEL) escape = btn;
    }
    // Windows: Esc answers Cancel, or OK on a box that has only OK
    if (!escape && (req.style & os::MB_TYPEMASK) == os::MB_OK) escape = first;
    if (escape) box->setEscapeButton(escape);
    if (!req.checkText.empty()) {
        // the optional "Don't show again?" check box
        auto* check = new QCheckBox(QString::fromStdString(req.checkText), box);
        check->setChecked(req.checkDefault);
        box->setCheckBox(check);
    }
    return box;
}

os::PromptAnswer runMessageBox(const os::PromptRequest& req) {
    QMessageBox* box = buildBox(req, promptParent(&req));
    box->setObjectName(QStringLiteral("nyx-prompt"));
    QPointer<QMessageBox> guard(box);
    box->exec();
    os::PromptAnswer a;
    a.checked = req.checkDefault;
    if (!guard) return a;
    if (box->checkBox()) a.checked = box->checkBox()->isChecked();
    QAbstractButton* clicked = box->clickedButton();
    if (clicked) a.button = clicked->property("nyxButtonId").toInt();
    else if (box->escapeButton()) a.button = box->escapeButton()->property("nyxButtonId").toInt();
    delete box;
    return a;
}

os::PromptAnswer runFileDialog(const os::PromptRequest& req) {
    const QPointer<QFileDialog> made = new QFileDialog(promptParent(), QString::fromStdString(req.text));
    const auto letGo = qScopeGuard([&made] { letFileDialogGo(made); });
    QFileDialog& dlg = *made;
    dlg.setObjectName(QStringLiteral("nyx-file-prompt"));
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);  // scriptable and the same on every desktop
    fitFileDialogColumns(dlg);
    if (!req.filter.empty()) dlg.setNameFilter(qtFileFilter(req.filter));
    const QString initial = QString::fromStdString(req.initialPath);
    switch (req.kind) {
    case os::PromptKind::FileSave:
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        break;
    case os::PromptKind::Folder:
        dlg.setFileMode(QFileDialog::Directory);
        dlg.setOption(QFileDialog::ShowDirsOnly, true);
        break;
    default: dlg.setFileMode(QFileDialog::ExistingFile); break;
    }
    QFileInfo fi(initial);
    if (initial.isEmpty() || fi.isDir()) {
        dlg.setDirectory(QString::fromStdString(fileDialogStartFolder(initial.toStdString())));
    } else {
        dlg.setDirectory(QString::fromStdString(fileDialogStartFolder(fi.path().toStdString())));
        dlg.selectFile(fi.fileName());
    }
    os::PromptAnswer a;
    if (dlg.exec() == QDialog::Accepted) {
        a.button = os::IDOK;
        for (const QString& f : dlg.selectedFiles()) a.paths.push_back(f.toStdString());
    } else {
        a.button = os::IDCANCEL;
    }
    return a;
}

bool onPromptGuiThread() { return qApp && QThread::currentThread() == qApp->thread(); }

void placeNotice(QMessageBox* box, QWidget* ending);

// A notice owned by a modal dialog outlives it: when the dialog ends first,
// the notice moves to whatever is open then.
class NoticeOwnerWatch : public QObject {
public:
    NoticeOwnerWatch(QMessageBox* box, QWidget* owner) : QObject(box), box_(box), owner_(owner) {
        owner->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == owner_ && e->type() == QEvent::Hide && box_ && box_->parentWidget() == owner_) {
            owner_->removeEventFilter(this);
            QMessageBox* box = box_;
            QWidget* ending = owner_;
            deleteLater();
            placeNotice(box, ending);
        }
        return false;
    }

private:
    QPointer<QMessageBox> box_;
    QPointer<QWidget> owner_;
};

// Shows a notice. With a modal dialog open (other than `ending`, which is
// closing) the notice would be drawn over a question that it cannot take
// input from, and a key meant for it would answer that question: it becomes
// a modal box of its own above that dialog. Otherwise it stays beside the
// program's windows, owned by the main window.
void placeNotice(QMessageBox* box, QWidget* ending) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == ending || modal == box || (modal && !modal->isVisible())) modal = nullptr;
    if (!modal && ending)  // another dialog may still wait below the one closing
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != ending && w != box && w->isVisible() && w->isModal()) modal = w;
    QWidget* owner = modal ? modal : mainOwner();
    if (owner == ending || owner == box) owner = nullptr;
    const bool moved = box->isVisible();
    const QPoint at = box->pos();
    if (moved) box->hide();
    if (box->parentWidget() != owner) box->setParent(owner, box->windowFlags());
    box->setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
    if (modal) new NoticeOwnerWatch(box, modal);
    if (moved) box->move(at);
    box->show();
    if (modal) {
        box->raise();
        box->activateWindow();
    }
}

}  // namespace

QString qtFileFilter(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList out;
    static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        if (name.isEmpty()) break;  // the "||" end
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns) {
            p = p.trimmed();
            if (p == QLatin1String("*.*")) p = QStringLiteral("*");
        }
        if (patterns.isEmpty()) continue;
        name.remove(trailingPatterns);
        out << name + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out.join(QStringLiteral(";;"));
}

void postNotice(const os::PromptRequest& request) {
    if (!qApp) return;
    QMetaObject::invokeMethod(
        qApp,
        [request] {
            QMessageBox* box = buildBox(request, mainOwner());
            box->setObjectName(QStringLiteral("nyx-notice"));
            box->setAttribute(Qt::WA_DeleteOnClose);
            placeNotice(box, nullptr);
        },
        Qt::QueuedConnection);
}

os::PromptAnswer showPrompt(const os::PromptRequest& request) {
    os::PromptAnswer a;
    a.button = os::defaultButton(request.style);
    if (request.fromWorker || !onPromptGuiThread()) {
        // a worker never waits on a person; os::prompt has already turned a
        // worker's question into a notice with its safe answer
        os::PromptRequest notice = request;
        if (notice.kind == os::PromptKind::MessageBox &&
            ((notice.style & os::MB_TYPEMASK) != os::MB_OK || notice.customSafeAnswer != 0)) {
            notice.askedStyle = notice.style;
            notice.workerAnswer = notice.customSafeAnswer > 0 ? notice.customSafeAnswer
                                  : notice.customSafeAnswer < 0 ? 0
                                                                : os::safeAnswer(notice.style);
            notice.text = os::workerNoticeText(notice.text, notice.workerAnswer);
            notice.style = (notice.style & os::MB_ICONMASK) | os::MB_OK;
            notice.kind = os::PromptKind::Notice;
        }
        a.button = notice.askedStyle || notice.customSafeAnswer ? notice.workerAnswer : os::defaultButton(notice.style);
        if (notice.kind != os::PromptKind::MessageBox && notice.kind != os::PromptKind::Notice) {
            a.button = 0;
            return a;
        }
        postNotice(notice);
        return a;
    }
    switch (request.kind) {
    case os::PromptKind::MessageBox: return runMessageBox(request);
    case os::PromptKind::Notice: postNotice(request); return a;
    case os::PromptKind::FileOpen:
    case os::PromptKind::FileSave:
    case os::PromptKind::Folder: return runFileDialog(request);
    default: a.button = 0; return a;
    }
}

void fitFileDialogColumns(QFileDialog& dialog) {
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view) return;
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

os::PromptHandler installPromptService() { return os::setPromptHandler(&showPrompt); }

}  // namespace nyx::qt
