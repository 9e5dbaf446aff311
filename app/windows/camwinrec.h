// CCamWinRec: the image browser. It shows one page of up to 40 thumbnails of
// recorder images (the frame draws the page bitmap) and turns clicks, double
// clicks, keys and commands into requests to the frame.
#pragma once

#include "windows/camwinbase.h"

// Thumbnail geometry of the page bitmap: 5 columns, 8 rows, cells 126 x 96
// from (6, 6).
namespace browser {
inline constexpr int kColumns = 5;
inline constexpr int kRows = 8;
inline constexpr int kPerPage = kColumns * kRows;
inline constexpr int kCellWidth = 126;
inline constexpr int kCellHeight = 96;
inline constexpr int kMargin = 6;
inline constexpr int ID_PAGE_UP = 41098;
inline constexpr int ID_PAGE_DOWN = 41099;

// The recorder image of a client point (scroll offset and zoom of the window).
// Not tested against the grid: margins and points past the last column or
// row give neighbouring indices, which the cameras limit.
int ImageIndexAt(int x, int y, int scrollX, int scrollY, double zoom, int page, int skip);
}  // namespace browser

class CCamWinRec : public CCamWinBase {
public:
    CCamWinRec(ICamWinFrame* mainFrame, int cameraIndex, int channel, int iconId, int cameraCount, int skip,
               QWidget* parent = nullptr);

    // Set and read by the frame.
    int iPage = 0;
    int iPageCount = 0;
    int iSkip = 1;

protected:
    bool OnKeyDown(int virtualKey) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void SelectImage(int x, int y);
    void SendPage();
    LRESULT SendToFrame(std::uint32_t msg, WPARAM wParam, LPARAM lParam);
};
