// CCamWinMulti: one bitmap that the frame composes from several cameras (the
// "Multi Window" of recorded images, the channel "Overlay"). It tells the
// frame once per handed image that the image is on the screen.
#pragma once

#include "windows/camwinbase.h"

class CCamWinMulti : public CCamWinBase {
public:
    CCamWinMulti(ICamWinFrame* mainFrame, int cameraIndex, int channel, int iconId, int cameraCount,
                 QWidget* parent = nullptr);

    // Marks an image pending for the camera slot and shows the bitmap.
    int SetImage(const nyx::Bitmap* bitmap, int cameraIndex);

protected:
    void paintEvent(QPaintEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void ReportPainted();
};
