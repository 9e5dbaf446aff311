// The codec dialog of an AVI writer: the codecs FFmpeg writes into AVI files
// here, one of which the user picks. OK first opens the codec's encoder with
// the writer's frame size, rate and bit rate, so a codec that cannot write
// them is refused in the dialog, with FFmpeg's reason, not at the first frame.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

#include "mcl_internal.h"

namespace nyx::mcl {

namespace {

// Lets a user choose the codec of an AVI writer. showCodecDialog checks codecDialogAvailable
// first, then runs a modal CodecDialog on the caller's Writer. The rows come from aviCodecs, and
// each carries its FourCC as item data, which take() reads back, tests with videoCodecProblem and
// stores in the writer only when no problem comes back. Cancel leaves the writer's codec as it
// was.
QString fourccText(std::uint32_t fourcc) {
    QString s;
    // The lowest byte is the first character, the order MclFourCC packs; "DIB " shows as "DIB"
    // once trimmed.
    for (int i = 0; i < 4; ++i) s += QLatin1Char(char((fourcc >> (8 * i)) & 0xFF));
    return s.trimmed();
}

class CodecDialog : public QDialog {
public:
    CodecDialog(Writer& w, QWidget* parent) : QDialog(parent), writer_(w) {
        setWindowTitle(QStringLiteral("AVI Codec"));
        setWindowFlag(Qt::WindowContextHelpButtonHint, false);
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(QStringLiteral("&Codec:"), this);
        list_ = new QListWidget(this);
        list_->setObjectName(QStringLiteral("codecList"));
        label->setBuddy(list_);
        for (const AviCodec& c : aviCodecs()) {
            auto* item = new QListWidgetItem(
                QStringLiteral("%1 [%2]").arg(QString::fromStdString(c.title), fourccText(c.fourcc)), list_);
            item->setData(Qt::UserRole, QVariant::fromValue(c.fourcc));
            item->setToolTip(QStringLiteral("Encoder: %1").arg(QString::fromStdString(c.encoder)));
            // The item's constructor has already added it to the list, so a count of 1 means the
            // first row, the choice for a writer whose codec is still 0.
            if (c.fourcc == w.codec || (w.codec == 0 && list_->count() == 1)) list_->setCurrentItem(item);
        }
        // A writer's codec that is not in the list also falls back to the first row.
        if (!list_->currentItem() && list_->count() > 0) list_->setCurrentRow(0);
        const QFontMetrics fm(list_->font());
        int widest = 0;
        for (int i = 0; i < list_->count(); ++i) widest = std::max(widest, fm.horizontalAdvance(list_->item(i)->text()));
        // Wide enough for the longest title plus the scroll bar, so no text is cut off sideways.
        list_->setMinimumSize(widest + 2 * fm.averageCharWidth() + list_->verticalScrollBar()->sizeHint().width(),
                              14 * fm.height());
        problem_ = new QLabel(this);
        problem_->setObjectName(QStringLiteral("codecProblem"));
        problem_->setWordWrap(true);
        problem_->hide();
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        layout->addWidget(label);
        layout->addWidget(list_);
        layout->addWidget(problem_);
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::accepted, this, [this] { take(); });
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(list_, &QListWidget::itemDoubleClicked, this, [this] { take(); });
        // The message concerns the codec just refused, so it goes away once another row is
        // current.
        connect(list_, &QListWidget::currentItemChanged, problem_, &QWidget::hide);
        list_->setFocus();
    }

private:
    // Runs on OK and on a double click. A refused codec keeps the dialog open with the reason
    // shown and the writer unchanged.
    void take() {
        QListWidgetItem* item = list_->currentItem();
        if (!item) return;
        const auto fourcc = item->data(Qt::UserRole).value<std::uint32_t>();
        const std::string problem = videoCodecProblem(writer_, fourcc);
        if (!problem.empty()) {
            problem_->setText(QString::fromStdString(problem));
            problem_->show();
            return;
        }
        writer_.codec = fourcc;
        accept();
    }

    // Held by reference, so the writer must outlive the dialog.
    Writer& writer_;
    QListWidget* list_ = nullptr;
    QLabel* problem_ = nullptr;
};

}  // namespace

bool codecDialogAvailable(const Writer& w) {
    // The cast gives null without an application object or with one that is not a QApplication,
    // and the test of app below must come before app->thread().
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return w.format == kMclFormatAvi && app && QThread::currentThread() == app->thread() && !aviCodecs().empty();
}

bool showCodecDialog(Writer& w) {
    if (!codecDialogAvailable(w)) return false;
    // An open modal window is preferred as parent, then the active window; with neither, the
    // dialog has no parent.
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent) parent = QApplication::activeWindow();
    CodecDialog dlg(w, parent);
    return dlg.exec() == QDialog::Accepted;
}

}  // namespace nyx::mcl
