// NYX_CDlg's window: sliders for the display values of its converter (colour
// dialogs also temperature, tint, saturation and vibrance), the histogram of
// the last image, a notification to the parent on every change by the user,
// and its place remembered when it moves or closes.
#include "cdlg_window.h"

#include "os/hwnd.h"
#include "qt/message.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFormLayout>
#include <QLabel>
#include <QMoveEvent>
#include <QPainter>
#include <QSlider>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstring>

namespace {

bool onGuiThread() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

class Histogram : public QWidget {
public:
    explicit Histogram(QWidget* parent) : QWidget(parent) { setMinimumSize(256, 80); }
    void setBins(std::vector<int> bins) {
        bins_ = std::move(bins);
        update();
    }
    const std::vector<int>& bins() const { return bins_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setPen(Qt::gray);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        if (bins_.empty()) return;
        const int top = *std::max_element(bins_.begin(), bins_.end());
        if (top <= 0) return;
        const QColor ink(0, 86, 149);
        const int n = static_cast<int>(bins_.size());
        const int inner = width() - 2;
        // each bin is as wide as its share of the chart, so a chart wider than
        // the bins are many leaves no blank columns between them
        for (int i = 0; i < n; ++i) {
            const int x = 1 + i * inner / n;
            const int next = 1 + (i + 1) * inner / n;
            const int h = static_cast<int>(static_cast<long long>(bins_[i]) * (height() - 2) / top);
            if (h > 0) p.fillRect(QRect(x, height() - 2 - h, std::max(1, next - x), h + 1), ink);
        }
    }

private:
    std::vector<int> bins_;
};

class ConvertWindow : public QWidget {
public:
    ConvertWindow(ConvertDialog* d, QWidget* owner) : QWidget(owner, Qt::Tool), d_(d) {
        setObjectName("nyx-convert-dialog");
        setWindowTitle(QString::fromStdString(d->title));
        colour_ = d->title.find("Color") != std::string::npos;
        auto* top = new QVBoxLayout(this);
        histogram_ = new Histogram(this);
        top->addWidget(histogram_);
        auto* form = new QFormLayout();
        top->addLayout(form);
        add(form, "Minimum", 0, 65535, &ConvertDisplay::iMin);
        add(form, "Maximum", 0, 65535, &ConvertDisplay::iMax);
        add(form, "Gamma", 40, 250, &ConvertDisplay::iGamma);
        add(form, "Contrast", -100, 100, &ConvertDisplay::iContrast);
        if (colour_) {
            add(form, "Temperature", 1000, 20000, &ConvertDisplay::iColorTemp);
            add(form, "Tint", -100, 100, &ConvertDisplay::iTint);
            add(form, "Saturation", -100, 100, &ConvertDisplay::iSaturation);
            add(form, "Vibrance", -100, 100, &ConvertDisplay::iVibrance);
        }
        const int bits = d->shown.stSensor.iBitDepth > 0 && d->shown.stSensor.iBitDepth <= 16 ? d->shown.stSensor.iBitDepth : 16;
        for (const char* name : {"Minimum", "Maximum"})
            if (QSlider* s = slider(name)) s->setRange(0, (1 << bits) - 1);
        move(d->x, d->y);
        refresh();
    }

    void refresh() {
        ConvertDisplay shown;
        std::vector<int> bins(256, 0);
        {
            std::lock_guard<std::mutex> lk(d_->lock);
            shown = d_->shown.stDisplay;
            // 256 bins over the sensor's range; upper-aligned pixels come
            // down to their data values first
            const int bits = d_->shown.stSensor.iBitDepth >= 1 && d_->shown.stSensor.iBitDepth <= 16
                                 ? d_->shown.stSensor.iBitDepth
                                 : 16;
            const int aligned = (d_->shown.stSensor.iFlags & CONV_SENSOR_UPPER) ? 16 - bits : 0;
            const int shift = aligned + std::max(0, bits - 8);
            for (WORD v : d_->image) ++bins[std::min(255, v >> shift)];
        }
        updating_ = true;
        for (auto& [slider, field] : sliders_) slider->setValue(shown.*field);
        updating_ = false;
        histogram_->setBins(std::move(bins));
    }

    QSlider* slider(const QString& name) const { return findChild<QSlider*>(name); }

protected:
    void moveEvent(QMoveEvent* e) override {
        QWidget::moveEvent(e);
        {
            std::lock_guard<std::mutex> lk(d_->lock);
            d_->x = x();
            d_->y = y();
        }
        if (isVisible()) notifyParent(CONV_NOTIFY_POSITION);
    }
    void closeEvent(QCloseEvent* e) override {
        {
            std::lock_guard<std::mutex> lk(d_->lock);
            d_->x = x();
            d_->y = y();
            d_->status = 0;  // closed by the user
        }
        QWidget::closeEvent(e);
        notifyParent(CONV_NOTIFY_CLOSED);
    }

private:
    void add(QFormLayout* form, const char* name, int lo, int hi, INT ConvertDisplay::*field) {
        auto* s = new QSlider(Qt::Horizontal, this);
        s->setObjectName(name);
        s->setRange(lo, hi);
        s->setMinimumWidth(200);
        form->addRow(new QLabel(QString::fromLatin1(name), this), s);
        sliders_.emplace_back(s, field);
        connect(s, &QSlider::valueChanged, this, [this, field](int v) {
            if (!updating_) changed(field, v);
        });
    }
    // The user moved a slider: the converter takes it at its next conversion,
    // and the parent hears of it.
    void changed(INT ConvertDisplay::*field, int value) {
        {
            std::lock_guard<std::mutex> lk(d_->lock);
            d_->shown.stDisplay.*field = value;
            if (d_->converter) static_cast<ConvertParams*>(d_->converter)->stDisplay.*field = value;
        }
        notifyParent(CONV_NOTIFY_CHANGED);
    }
    // The parent hears of a change, the closing or the place, with the record by value.
    void notifyParent(WORD event) {
        HWND parent = nullptr;
        UINT message = 0;
        ConvertDialogNotify note{};
        note.event = event;
        {
            std::lock_guard<std::mutex> lk(d_->lock);
            parent = d_->parent;
            message = d_->message;
            note.x = d_->x;
            note.y = d_->y;
        }
        if (parent && message)
            nyx::os::postMessage(parent, message, 0, 0, nyx::os::WndMessage::makePayload(note));
    }

    ConvertDialog* d_;
    bool colour_ = false;
    bool updating_ = false;
    Histogram* histogram_ = nullptr;
    std::vector<std::pair<QSlider*, INT ConvertDisplay::*>> sliders_;
};

}  // namespace

void ShowConvertWindow(ConvertDialog* d) {
    if (!d || !onGuiThread()) return;
    // the window the caller gave owns it: it stays above that window and is
    // raised with it (a tool window without an owner sinks behind it at the
    // next click there)
    QWidget* owner = nullptr;
    if (QObject* o = d->parent ? nyx::qt::objectOf(d->parent) : nullptr)
        if (auto* w = qobject_cast<QWidget*>(o)) owner = w->window();
    auto* w = new ConvertWindow(d, owner);
    d->window = w;
    w->show();
}

bool DestroyConvertWindow(ConvertDialog* d) {
    if (!d || !d->window) return true;
    if (onGuiThread()) {
        delete d->window.data();
        d->window = nullptr;
        return true;
    }
    // Closed from another thread: the window goes on its own thread, and the
    // record with it, so that the window never outlives what it shows.
    QMetaObject::invokeMethod(d->window.data(), [d] {
        delete d->window.data();
        delete d;
    }, Qt::QueuedConnection);
    return false;
}

void RefreshConvertWindow(ConvertDialog* d) {
    if (!d || !d->window) return;
    auto* w = static_cast<ConvertWindow*>(d->window.data());
    if (onGuiThread())
        w->refresh();
    else
        QMetaObject::invokeMethod(w, [w] { w->refresh(); }, Qt::QueuedConnection);
}
