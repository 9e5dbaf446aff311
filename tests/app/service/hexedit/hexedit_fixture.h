// A hex editor control shown offscreen with a chosen number of lines, driven
// by key and mouse events as a user drives it.
#pragma once

#include "gui_fixture.h"
#include "service/hexedit.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <vector>

namespace hextest {

inline std::vector<std::uint8_t> pattern(int n) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 3 + 1);
    return v;
}

// Saves a grab where a person can look at it (NYX_SCREENSHOT_DIR, when set).
inline void keepGrab(const QImage& img, const char* name) {
    const char* dir = std::getenv("NYX_SCREENSHOT_DIR");
    if (dir && *dir) img.save(QString::fromLatin1(dir) + QLatin1Char('/') + QLatin1String(name) + QLatin1String(".png"));
}

class HexEditTest : public nyx::qt::testing::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        hex = std::make_unique<nyx::service::CHexEdit>();
    }
    void TearDown() override {
        hex.reset();
        GuiTest::TearDown();
    }

    // Shows the control with room for `lines` whole lines (and a part of one more).
    void show(const std::vector<std::uint8_t>& data, int lines) {
        // sized before the data come: the layout is made at the first paint after SetData
        hex->resize(600, 400);
        hex->show();
        hex->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(hex.get()));
        pump();
        const int want = lines * hex->lineHeight() + hex->lineHeight() / 2;
        hex->resize(80 * hex->charWidth(), hex->height() + want - hex->viewport()->height());
        pump();
        ASSERT_EQ(hex->viewport()->height(), want);
        hex->SetData(data.data(), static_cast<int>(data.size()));
        pump();
    }

    std::vector<std::uint8_t> data() const {
        std::vector<std::uint8_t> v(static_cast<std::size_t>(hex->model().length()));
        hex->GetData(v.data(), static_cast<int>(v.size()));
        return v;
    }

    QPoint at(int cell, int line) const {
        return {cell * hex->charWidth() + hex->charWidth() / 2, line * hex->lineHeight() + hex->lineHeight() / 2};
    }
    void mouse(QEvent::Type t, QPoint p, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = {}) {
        QWidget* vp = hex->viewport();
        const Qt::MouseButton button = t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(t, QPointF(p), vp->mapToGlobal(QPointF(p)), button, buttons, mods);
        QCoreApplication::sendEvent(vp, &e);
    }
    void click(int cell, int line, Qt::KeyboardModifiers mods = {}) {
        mouse(QEvent::MouseButtonPress, at(cell, line), Qt::LeftButton, mods);
        mouse(QEvent::MouseButtonRelease, at(cell, line), Qt::NoButton, mods);
    }
    // Presses on one byte's high nibble and releases on another's.
    void dragBytes(int from, int to) {
        auto hi = [this](int b) {
            const int rel = b - hex->model().firstShown();
            return at(9 + 3 * (rel % 16), rel / 16);
        };
        mouse(QEvent::MouseButtonPress, hi(from), Qt::LeftButton);
        mouse(QEvent::MouseMove, hi(to), Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, hi(to), Qt::NoButton);
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(hex.get(), k, mods); }
    void type(const char* text) { QTest::keyClicks(hex.get(), QString::fromLatin1(text)); }

    // Whether the grab shows text at a cell of a line, black on white, as the
    // control's font draws it.
    bool shows(const QImage& grab, int line, int cell, const QString& text) const {
        const int w = hex->charWidth(), h = hex->lineHeight();
        QImage ref(static_cast<int>(text.size()) * w, h, QImage::Format_RGB32);
        ref.fill(Qt::white);
        QPainter p(&ref);
        p.setFont(hex->font());
        p.setPen(Qt::black);
        for (qsizetype i = 0; i < text.size(); ++i)
            p.drawText(static_cast<int>(i) * w, QFontMetrics(hex->font()).ascent(), QString(text[i]));
        p.end();
        return grab.copy(cell * w, line * h, ref.width(), h).convertToFormat(QImage::Format_RGB32) == ref;
    }

    std::unique_ptr<nyx::service::CHexEdit> hex;
};

}  // namespace hextest
