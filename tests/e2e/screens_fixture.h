// The program over the real chain for the screenshot tests: every window is
// saved as a picture into artifacts/screens and checked for texts its
// controls cut off and controls lying over one another.
#pragma once

#include "../app/frame/frame_acquire_fixture.h"
#include "screens.h"

#include "qt/mdi.h"

#include <QApplication>
#include <QMdiSubWindow>

#include <string>

class Screens : public FrameAcquire {
protected:
    // Saves the window's picture and checks its texts and controls; returns the picture.
    QImage shoot(QWidget* w, const std::string& name) {
        EXPECT_NE(w, nullptr) << name;
        if (!w) return {};
        pump();
        const QImage shot = grab(w);
        EXPECT_TRUE(screens::save(shot, name)) << name;
        for (const auto& p : screens::clippedTexts(w)) ADD_FAILURE() << name << ": " << p;
        for (const auto& p : screens::overlaps(w)) ADD_FAILURE() << name << ": " << p;
        return shot;
    }
    // A command's modal dialog, shot inside its loop and ended with `answer`.
    void shootModal(int command, const std::string& title, const std::string& name, int answer = nyx::os::IDCANCEL) {
        bool shown = false;
        script().expectDialog(title, answer, [&](QWidget* w) {
            shown = true;
            shoot(w, name);
        });
        run(command);
        EXPECT_TRUE(shown) << name;
        EXPECT_EQ(script().remaining(), 0) << name;
        script().reset();
    }
    // A shown top-level window whose title contains part (null: none).
    static QWidget* topLevel(const QString& part) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle().contains(part)) return w;
        return nullptr;
    }
    // The MDI child around a window's content.
    static QMdiSubWindow* child(QWidget* content) {
        return content ? qobject_cast<QMdiSubWindow*>(content->parentWidget()) : nullptr;
    }
    // A new image window opens at a useful size: the image's or, for a large
    // image, a good part of the frame's client area - not Qt's small default.
    void expectUsefulSize(QWidget* content, int imageWidth, int imageHeight, const std::string& name) {
        QMdiSubWindow* sub = child(content);
        ASSERT_NE(sub, nullptr) << name;
        const QSize area = frame->mdiArea()->viewport()->size();
        EXPECT_GE(sub->width(), std::min(imageWidth, area.width() / 2)) << name;
        EXPECT_GE(sub->height(), std::min(imageHeight, area.height() / 2)) << name;
    }
};
