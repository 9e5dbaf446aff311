// CViewWindow: the read-only comment window of a loaded image set or recorder
// sequence (an MDI child). It keeps its own copy of the text; printing takes
// the text through GetText and GetTextLength.
#pragma once

#include <QWidget>

#include <string>

class QMdiSubWindow;
class QPlainTextEdit;

namespace nyx::qt {
class MdiArea;
}

class CViewWindow : public QWidget {
public:
    explicit CViewWindow(QWidget* parent = nullptr);

    // The MDI child with the title and rectangle (left, top, right, bottom).
    QMdiSubWindow* Create(const QString& title, const QRect& rect, nyx::qt::MdiArea* area);
    // Stores a copy of length bytes of the text (a zero inside ends it) and the
    // owner tag (the camera whose recorder file it belongs to, -1 for an image set).
    void SetText(const char* text, int length, int owner);
    // The text, or null while none was set.
    const char* GetText() const { return m_filled ? m_text.c_str() : nullptr; }
    int GetTextLength() const { return m_filled ? static_cast<int>(m_text.size()) : 0; }
    int Owner() const { return m_owner; }

private:
    std::string m_text;
    int m_owner = -1;
    bool m_filled = false;
    QPlainTextEdit* m_view;
};
