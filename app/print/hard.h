// CHard: the hard copy of an image window: heading, print date, the camera's
// parameter block, page frame, logo and the window's image, scaled into the
// rest of the page or into the rectangle the user placed in the preview
// (the main frame's HardCopyRect record).
#pragma once

#include "print/hardlayout.h"
#include "print/print.h"

#include <cstdint>

class CKamSlot;

class CHard : public CPrint {
public:
    // hardCopyRect: the main frame's record {left, top, right, bottom, page
    // width, page height}; it outlives the object.
    CHard(const nyx::Bitmap* bitmap, int camera, bool windowB, CKamSlot* slot, std::int32_t* hardCopyRect);

    void PrintPage(CPrintDC& dc) override;
    void AdjustRect(QPoint deltaTopLeft, QPoint deltaBottomRight, int handle) override;
    bool HasContent() const override;

    // Where an image of imageWidth x imageHeight lies inside a placed
    // rectangle of width x height: its aspect kept, centred (relative to the
    // rectangle's top-left corner).
    static QRect FitImage(int width, int height, int imageWidth, int imageHeight);

    // The images were not taken with the camera's settings of now (a loaded
    // sequence): the page states the settings they were recorded with, the
    // lines of their parameter text (none when the text is empty).
    void UseRecordedSettings(std::string text);

    // What the page read of the camera (filled by PrintPage).
    const HardInput& Input() const { return m_Input; }

private:
    void ReadCamera();
    // The stored rectangle, when it is a rectangle inside this page.
    bool StoredRectUsable() const;
    // Puts the image rectangle back inside the printed area (inside the page
    // frame, below the parameters: what lies outside is clipped) after a drag.
    void KeepOnPage(bool moved);

    const nyx::Bitmap* m_Bitmap;
    int m_Camera;
    bool m_WindowB;
    CKamSlot* m_Slot;
    std::int32_t* m_HardCopyRect;
    HardInput m_Input;
    bool m_Recorded = false;
    std::string m_RecordedText;
    // Where the image may lie on the page, in device units (empty until a page was drawn).
    QRect m_ImageArea;
};
