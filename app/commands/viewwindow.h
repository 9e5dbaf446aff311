// The comment window: a read-only MDI child that shows the text of an image
// set or of a loaded recorder sequence line by line in a fixed-pitch font,
// scrolled by lines and columns. It keeps a copy of the text (for printing)
// and the owner tag: the camera whose recorder file the text belongs to, or
// -1 for an image set.
#pragma once

#include <QAbstractScrollArea>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QMdiSubWindow;
namespace nyx::qt {
class MdiArea;
}

class CViewWindow : public QAbstractScrollArea {
public:
    CViewWindow();
    ~CViewWindow() override;

    // title "Comment", style 0x50CE0000, rectangle (100, 100, 800, 600) from both callers.
    bool Create(const QString& title, std::uint32_t style, const QRect& rect, nyx::qt::MdiArea* area);
    // The same with that style: the MDI child, or null.
    QMdiSubWindow* Create(const QString& title, const QRect& rect, nyx::qt::MdiArea* area);
    QMdiSubWindow* subWindow() const;
    // A copy of length bytes of the text (a zero inside ends it); called once per window.
    void SetText(const char* text, int length, int ownerTag);
    // Null / 0 while the window is not filled.
    const char* GetText() const { return filled_ ? text_.c_str() : nullptr; }
    int GetTextLength() const { return filled_ ? static_cast<int>(text_.size()) : 0; }
    int Owner() const { return ownerTag_; }
    // Run after the window closed (the frame forgets it).
    std::function<void(int ownerTag)> onClosed;

    // The text's lines as drawn (a CR LF pair, a lone CR or a lone LF ends a line).
    static std::vector<std::string> SplitLines(const std::string& text);
    int lineCount() const { return static_cast<int>(lines_.size()); }
    int longestLine() const { return longest_; }
    int visibleLines() const;
    int visibleColumns() const;
    int firstLine() const;    // the vertical position in lines
    int firstColumn() const;  // the horizontal position in columns

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void updateBars();
    std::string text_;
    std::vector<std::string> lines_;
    int longest_ = 0;
    int ownerTag_ = -1;
    bool filled_ = false;
    int lineHeight_ = 1;
    int charWidth_ = 1;
    bool closedReported_ = false;
};
