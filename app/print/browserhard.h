// The two other page kinds: the image browser's current page of thumbnails
// (CBrowserHard) and the comment text of a loaded image set or recorder
// sequence over as many pages as it needs (CPrintSet).
#pragma once

#include "print/print.h"

class CBrowserHard : public CPrint {
public:
    // bitmap: the browser's page bitmap (the main frame keeps it); camera and page 0-based.
    CBrowserHard(const nyx::Bitmap* bitmap, int camera, int page, int pageCount, int cameraCount)
        : m_Bitmap(bitmap), m_Camera(camera), m_Page(page), m_PageCount(pageCount), m_CameraCount(cameraCount) {}

    void PrintPage(CPrintDC& dc) override;
    void AdjustRect(QPoint, QPoint, int) override {}
    bool HasContent() const override;

private:
    const nyx::Bitmap* m_Bitmap;
    int m_Camera;
    int m_Page;
    int m_PageCount;
    int m_CameraCount;
};

class CPrintSet : public CPrint {
public:
    // Copies length + 1 bytes of the text (null: nothing to print).
    CPrintSet(const char* text, int length);

    void PrintPage(CPrintDC& dc) override;
    void AdjustRect(QPoint, QPoint, int) override {}
    bool HasContent() const override { return m_HasText; }

private:
    std::string m_Text;
    bool m_HasText = false;
};
