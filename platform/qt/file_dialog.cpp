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
#include <QGridLayout>
#include <QLineEdit>
#include <QStringList>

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

QWidget* ownerWindow() { return QApplication::activeWindow(); }

}  // namespace

std::string fileDialogStartFolder(const std::string& wanted) {
    // a relative folder would be the current folder, wherever the program was started
    const QFileInfo fi(QString::fromStdString(wanted));
    if (!wanted.empty() && fi.isAbsolute() && fi.isDir()) return wanted;
    const std::string documents = os::documentsDir();
    os::makeDirs(documents);
    return documents;
}

FileDialogResult runFileDialog(const FileDialogRequest& req) {
    PanelFileDialog dlg(req, ownerWindow());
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
        QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [&req, nameEdit, filters](const QString& f) {
            if (!nameEdit) return;
            const std::string renamed =
                req.renameOnTypeChange(nameEdit->text().toStdString(), static_cast<int>(filters.indexOf(f)) + 1);
            nameEdit->setText(QString::fromStdString(renamed));
        });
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
            QObject::connect(&dlg, &QFileDialog::currentChanged, &dlg,
                             [&req, panel](const QString& p) { req.onSelChange(*panel, p.toStdString()); });
        if (req.onTypeChange)
            QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [&req, panel, filters](const QString& f) {
                req.onTypeChange(*panel, static_cast<int>(filters.indexOf(f)) + 1);
            });
    }

    FileDialogResult result;
    const int answer = dlg.exec();
    // A name typed and taken with Enter can leave the name field's completion
    // list open, or open it a moment later when the folder's listing comes in:
    // a pop-up that outlives its dialog takes every later click and key.
    for (QCompleter* c : dlg.findChildren<QCompleter*>()) {
        c->setWidget(nullptr);
        if (c->popup()) c->popup()->hide();
    }
    if (answer != QDialog::Accepted) return result;
    result.accepted = true;
    for (const QString& f : dlg.selectedFiles()) result.paths.push_back(f.toStdString());
    result.filterIndex = static_cast<int>(filters.indexOf(dlg.selectedNameFilter())) + 1;
    if (req.readPanel && dlg.panel) req.readPanel(*dlg.panel);
    return result;
}

}  // namespace nyx::qt
