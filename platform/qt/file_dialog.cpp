#include "qt/file_dialog.h"

#include "os/folders.h"
#include "os/prompt.h"
#include "qt/dialog.h"
#include "qt/prompt_service.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QScopeGuard>

#include <vector>

namespace nyx::qt {

namespace {

class PanelFileDialog : public QFileDialog {
public:
    PanelFileDialog(const FileDialogRequest& r, QWidget* parent) : QFileDialog(parent), req_(r) {}
    Dialog* panel = nullptr;

    void accept() override {
        const QStringList files = selectedFiles();
        std::vector<std::string> paths;
        for (const QString& f : files) paths.push_back(f.toStdString());
        if (req_.save && (req_.flags & OFN_OVERWRITEPROMPT) && !paths.empty() && QFileInfo::exists(files.front())) {
            const std::string text = QFileInfo(files.front()).fileName().toStdString() +
                                     " already exists.\nDo you want to replace it?";
            if (os::messageBox(text, windowTitle().toStdString(), os::MB_YESNO | os::MB_ICONWARNING) != os::IDYES) return;
        }
        if (req_.onFileOk && panel && !req_.onFileOk(*panel, paths)) return;
        if (req_.onAccept && !req_.onAccept(paths, filterIndex())) return;
        QFileDialog::accept();
    }

    int filterIndex() const { return static_cast<int>(nameFilters().indexOf(selectedNameFilter())) + 1; }

private:
    const FileDialogRequest& req_;
};

// The window the dialog belongs to: the active one, or when that is a
// window already answered and hidden (a file dialog going once its command
// is over), the visible window it belonged to.
QWidget* ownerWindow() {
    QWidget* w = QApplication::activeWindow();
    while (w && !w->isVisible()) w = w->parentWidget() ? w->parentWidget()->window() : nullptr;
    return w;
}

}  // namespace

void letFileDialogGo(QFileDialog* dialog) {
    if (!dialog) return;
    // A name typed and taken with Enter can leave the name field's completion
    // list open, or open it a moment later when the folder's listing comes in:
    // a pop-up that outlives its dialog takes every later click and key.
    for (QCompleter* c : dialog->findChildren<QCompleter*>()) {
        c->setWidget(nullptr);
        if (c->popup()) c->popup()->hide();
    }
    dialog->hide();
    // Until it goes it no longer follows its folder (a save that writes
    // there right after would keep it listing every new file).
    if (auto* model = dialog->findChild<QFileSystemModel*>())
        model->setOption(QFileSystemModel::DontWatchForChanges);
    // Qt's dialog writes its history to its settings file and takes down its
    // folder model (waiting for the thread that lists the folder) and its
    // views as it goes: several milliseconds that the command which asked
    // need not wait for before it writes its file. It goes when the event
    // loop the command runs from has it again; a dialog shown with no event
    // loop running goes at the next one.
    dialog->deleteLater();
}

std::string fileDialogStartFolder(const std::string& wanted) {
    // a relative folder would be the current folder, wherever the program was started
    const QFileInfo fi(QString::fromStdString(wanted));
    if (!wanted.empty() && fi.isAbsolute() && fi.isDir()) return wanted;
    const std::string documents = os::documentsDir();
    os::makeDirs(documents);
    return documents;
}

FileDialogResult runFileDialog(const FileDialogRequest& req) {
    // Made on the heap: it goes once the command that asked is over
    // (letFileDialogGo), whichever way this returns.
    // (Its owner going while it is open takes it along: exec then answers
    // Cancel and there is nothing left to let go.)
    const QPointer<PanelFileDialog> made = new PanelFileDialog(req, ownerWindow());
    std::vector<QMetaObject::Connection> ours;  // the handlers below, which use req
    const auto letGo = qScopeGuard([&made, &ours] {
        for (const QMetaObject::Connection& c : ours) QObject::disconnect(c);
        if (!made) return;
        // the panel's controls call the caller's code: they go now
        delete made->panel;
        made->panel = nullptr;
        letFileDialogGo(made);
    });
    PanelFileDialog& dlg = *made;
    dlg.setObjectName(QStringLiteral("nyx-file-prompt"));
    // without a title of its own the dialog says what it does, as the system's file dialogs do
    dlg.setWindowTitle(!req.title.empty() ? QString::fromStdString(req.title)
                       : req.save         ? QStringLiteral("Save As")
                                          : QStringLiteral("Open"));
    // Qt's own dialog: a desktop dialog has no room for the panel and sends no notifications
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    fitFileDialogColumns(dlg);
    // the overwrite question goes through the prompt service instead
    dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    dlg.setAcceptMode(req.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(req.save ? QFileDialog::AnyFile
                             : (req.flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    const QStringList filters = qtFileFilter(req.filter).split(QStringLiteral(";;"), Qt::SkipEmptyParts);
    if (!filters.isEmpty()) {
        dlg.setNameFilters(filters);
        const int index = req.filterIndex >= 1 && req.filterIndex <= filters.size() ? req.filterIndex : 1;
        dlg.selectNameFilter(filters[index - 1]);
    }
    dlg.setDirectory(QString::fromStdString(fileDialogStartFolder(req.initialDir)));
    if (!req.initialName.empty()) dlg.selectFile(QString::fromStdString(req.initialName));

    const auto label = [&dlg](QFileDialog::DialogLabel which, const std::string& text) {
        if (!text.empty()) dlg.setLabelText(which, QString::fromStdString(text));
    };
    label(QFileDialog::Accept, req.okText);
    label(QFileDialog::Reject, req.cancelText);
    label(QFileDialog::FileType, req.fileTypeLabel);
    label(QFileDialog::FileName, req.fileNameLabel);
    label(QFileDialog::LookIn, req.lookInLabel);
    if (req.renameOnTypeChange) {
        // the name field of Qt's own dialog; its text is what the user typed
        auto* nameEdit = dlg.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ours.push_back(QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [&req, nameEdit, filters](const QString& f) {
            if (!nameEdit) return;
            const std::string renamed =
                req.renameOnTypeChange(nameEdit->text().toStdString(), static_cast<int>(filters.indexOf(f)) + 1);
            nameEdit->setText(QString::fromStdString(renamed));
        }));
    }

    if (req.panel) {
        // the non-native dialog lays itself out in a grid: the panel takes a new row
        auto* grid = qobject_cast<QGridLayout*>(dlg.layout());
        if (!grid) return {};
        dlg.panel = new Dialog(*req.panel, &dlg);
        grid->addWidget(dlg.panel, grid->rowCount(), 0, 1, grid->columnCount());
        if (req.initPanel) req.initPanel(*dlg.panel);
        Dialog* panel = dlg.panel;
        if (req.onSelChange)
            ours.push_back(QObject::connect(&dlg, &QFileDialog::currentChanged, &dlg, [&req, panel](const QString& p) {
                req.onSelChange(*panel, p.toStdString());
            }));
        if (req.onTypeChange)
            ours.push_back(QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [&req, panel, filters](const QString& f) {
                req.onTypeChange(*panel, static_cast<int>(filters.indexOf(f)) + 1);
            }));
    }

    FileDialogResult result;
    const int answer = dlg.exec();
    if (answer != QDialog::Accepted) return result;
    result.accepted = true;
    for (const QString& f : dlg.selectedFiles()) result.paths.push_back(f.toStdString());
    result.filterIndex = static_cast<int>(filters.indexOf(dlg.selectedNameFilter())) + 1;
    if (req.readPanel && dlg.panel) req.readPanel(*dlg.panel);
    return result;
}

}  // namespace nyx::qt
