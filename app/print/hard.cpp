/*
 * Prints one image as a page: heading, date and parameter text, then the image in the room left
 * below them. PrintPage drives it: ReadCamera collects the slot's answers in m_Input, hardlayout
 * turns them into rows, and the rows used decide where the image starts. The image rectangle is in
 * device units and exists twice, in m_ImageRect and in the caller's record; the constructor loads
 * it from the record, and PrintPage and AdjustRect write changes back.
 */
#include "print/hard.h"

#include "camera/kambase.h"
#include "drivers/board/kamslot.h"
#include "os/bitmap.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {
constexpr int kTextCells = 60;
}

CHard::CHard(const nyx::Bitmap* bitmap, int camera, bool windowB, CKamSlot* slot, std::int32_t* hardCopyRect)
    : m_Bitmap(bitmap), m_Camera(camera), m_WindowB(windowB), m_Slot(slot), m_HardCopyRect(hardCopyRect) {
    if (m_HardCopyRect) std::memcpy(m_ImageRect, m_HardCopyRect, sizeof m_ImageRect);
}

void CHard::UseRecordedSettings(std::string text) {
    // The flag, not the text, makes PrintPage leave out the camera's parameter block, so an empty
    // text still suppresses it. The heading keeps coming from the camera.
    m_Recorded = true;
    m_RecordedText = std::move(text);
}

bool CHard::HasContent() const { return m_Bitmap && !m_Bitmap->isNull() && m_Slot; }

void CHard::ReadCamera() {
    HardInput in;
    in.cameraIndex = m_Camera;
    in.windowB = m_WindowB;
    in.kamType = m_Slot->GetCamType();
    in.demo = in.kamType == KAM_LORVA && m_Slot->IsDemo();
    char text[CamSettingSet::kTimingSize] = {};
    int result = -1;
    if (!in.demo) {
        // mode and trigger both -1 would ask for the last run's set instead of the camera's
        result = m_Slot->getsettings(&in.mode, &in.trigger, &in.roiX1, &in.roiX2, &in.roiY1, &in.roiY2, &in.binHorz,
                                     &in.binVert, text, &in.valueA, &in.valueB, nullptr);
    }
    text[sizeof text - 1] = '\0';
    in.text = text;
    // A failed read may have filled some fields, so the defaults replace mode, ROI, binning,
    // values and text together. The demo camera was not asked, which is why it does not count as a
    // failure.
    if (in.demo || result != 0) {
        in.settingsFailed = result != 0 && !in.demo;
        HardDefaults(in);
    }
    in.model = m_Slot->GetCamModel();
    if (in.kamType == KAM_VQ4) {
        char name[200] = {};
        int model = 0, variant = 0, serial = 0;
        if (m_Slot->GetCameraName(name, sizeof name, &model, &variant, &serial) == 0) {
            name[sizeof name - 1] = '\0';
            in.cameraName = name;
        }
    }
    in.numCameras = m_Slot->GetNumCameras();
    std::uint8_t doubleImage = 0;
    if (m_Slot->GetDoubleImage(&doubleImage) == 0) in.doubleImage = doubleImage != 0;
    in.imageWidth = m_Slot->GetWidth();
    in.imageHeight = m_Slot->GetHeight();
    in.bitmapWidth = m_Bitmap->width();
    in.bitmapHeight = m_Bitmap->height();
    m_Input = in;
}

bool CHard::StoredRectUsable() const {
    const std::int32_t* r = m_ImageRect;
    // Right and bottom are exclusive, so they may equal the page size: 0, 0, 2000, 3000 fits a
    // page of 2000 x 3000.
    return r[0] < r[2] && r[1] < r[3] && r[0] >= 0 && r[1] >= 0 && r[2] <= m_PageWidth && r[3] <= m_PageHeight;
}

void CHard::PrintPage(CPrintDC& dc) {
    if (!HasContent()) return;
    ReadCamera();
    DrawText(dc, 7, 3, kTextCells, PDT_LEFT, HardHeading(m_Input));
    DrawText(dc, 7, 5, kTextCells, PDT_LEFT, PrintDateLine());
    HardBlock block;
    if (m_Recorded) {
        // the recorded parameter text, one line a row
        block.nextRow = 7;
        std::size_t at = 0;
        // A CR LF pair counts as one break and an empty line keeps its row: "A\r\n\r\nB" puts A on
        // row 7, nothing on 8 and B on 9. A break at the very end adds no row.
        while (at < m_RecordedText.size()) {
            std::size_t end = m_RecordedText.find_first_of("\r\n", at);
            if (end == std::string::npos) end = m_RecordedText.size();
            block.texts.push_back({block.nextRow++, m_RecordedText.substr(at, end - at)});
            at = end;
            if (at < m_RecordedText.size() && m_RecordedText[at] == '\r') ++at;
            if (at < m_RecordedText.size() && m_RecordedText[at] == '\n') ++at;
        }
    } else {
        block = HardParameterBlock(m_Input);
    }
    for (const HardText& t : block.texts) DrawText(dc, 7, t.row, kTextCells, PDT_LEFT, t.text);
    if (block.table) {
        TableBegin(dc, 33, block.tableRow, 8, 4);
        std::string units = block.unitRow;
        TableRow(dc, units, false);
        for (std::string row : block.valueRows) TableRow(dc, row, true);
        TableEnd(dc);
    }
    const int next = block.nextRow + 3;
    DrawFrame(dc);
    DrawLogo(dc);

    // the image's size in cells, its aspect kept
    const double a = static_cast<double>(m_Bitmap->width()) / m_Bitmap->height();
    // Cells need not be square, so the image covers a * c columns for each row. With a square
    // image, cells twice as high as wide and 91 columns, w is 80 and h is 40; if 30 rows are left,
    // h becomes 30 and w 60. A long parameter block can make both negative, which the test before
    // DrawBitmap catches.
    const double c = static_cast<double>(m_CellHeight) / m_CellWidth;
    int w = m_Columns - 11;
    int h = static_cast<int>(std::floor(w / (a * c)));
    if (h > m_Rows - next - 3) {
        h = m_Rows - next - 3;
        w = static_cast<int>(std::floor(h * c * a));
    }
    // A QRect made from two points includes the second one, hence the - 1. The area ends where an
    // image of the greatest w or h computed above ends.
    m_ImageArea = QRect(QPoint(GridX(7), GridY(next)), QPoint(GridX(m_Columns - 4) - 1, GridY(m_Rows - 3) - 1));
    ClipToRect(dc, m_ImageArea);
    const bool bothSizesDiffer = m_HardCopyRect && m_HardCopyRect[4] != m_PageWidth && m_HardCopyRect[5] != m_PageHeight;
    // The default layout serves when no rectangle is set, when it does not fit this page, or when
    // the record's page differs in both width and height. The result goes into the record, so a
    // later CHard starts from it.
    if (ImageRectEmpty() || !StoredRectUsable() || bothSizesDiffer) {
        m_ImageRect[0] = GridX(7);
        m_ImageRect[1] = GridY(next);
        m_ImageRect[2] = GridX(w + 7);
        m_ImageRect[3] = GridY(next + h);
        if (w > 0 && h > 0) DrawBitmap(dc, 7, next, w, h, m_Bitmap, true);
        if (m_HardCopyRect) {
            std::memcpy(m_HardCopyRect, m_ImageRect, sizeof m_ImageRect);
            m_HardCopyRect[4] = m_PageWidth;
            m_HardCopyRect[5] = m_PageHeight;
        }
    } else {
        // A rectangle placed before the area was known (or on another
        // layout) comes inside it, so the preview shows what the paper gets.
        const std::int32_t before[4] = {m_ImageRect[0], m_ImageRect[1], m_ImageRect[2], m_ImageRect[3]};
        KeepOnPage(true);
        if (m_HardCopyRect && std::memcmp(before, m_ImageRect, sizeof before) != 0)
            std::memcpy(m_HardCopyRect, m_ImageRect, sizeof before);
        // The image keeps its aspect inside the placed rectangle (a turned
        // image in a rectangle placed for the upright one is not stretched).
        const int rw = m_ImageRect[2] - m_ImageRect[0], rh = m_ImageRect[3] - m_ImageRect[1];
        const QRect fit = FitImage(rw, rh, m_Bitmap->width(), m_Bitmap->height());
        DrawBitmap(dc, m_ImageRect[0] + fit.x(), m_ImageRect[1] + fit.y(), fit.width(), fit.height(), m_Bitmap, false);
    }
    // Undoes ClipToRect, so later drawing with this painter is not cut to the image area.
    if (dc.painter) dc.painter->setClipping(false);
}

// The points are distances, not corners. Handles 0 to 3 are the corners clockwise from the top
// left, 4 to 7 the top, right, bottom and left sides, and 8 moves the whole rectangle, both edges
// by tl.
void CHard::AdjustRect(QPoint tl, QPoint br, int handle) {
    std::int32_t& left = m_ImageRect[0];
    std::int32_t& top = m_ImageRect[1];
    std::int32_t& right = m_ImageRect[2];
    std::int32_t& bottom = m_ImageRect[3];
    switch (handle) {
    case 0: left += tl.x(); top += tl.y(); break;
    case 1: right += br.x(); top += tl.y(); break;
    case 2: right += br.x(); bottom += br.y(); break;
    case 3: left += tl.x(); bottom += br.y(); break;
    case 4: top += tl.y(); break;
    case 5: right += br.x(); break;
    case 6: bottom += br.y(); break;
    case 7: left += tl.x(); break;
    case 8:
        left += tl.x();
        right += tl.x();
        top += tl.y();
        bottom += tl.y();
        break;
    default: return;
    }
    KeepOnPage(handle == 8);
    if (m_HardCopyRect) std::memcpy(m_HardCopyRect, m_ImageRect, sizeof m_ImageRect);
}

void CHard::KeepOnPage(bool moved) {
    // The printed area once a page was drawn, else the page itself.
    QRect area = m_ImageArea;
    if (area.isEmpty()) {
        if (m_PageWidth <= 0 || m_PageHeight <= 0) return;
        area = QRect(0, 0, m_PageWidth, m_PageHeight);
    }
    // The tracker stops at the area's edges: a moved image keeps its size
    // and is pushed back inside, a dragged side stops at the edge.
    auto keep = [moved](std::int32_t& low, std::int32_t& high, int first, int end) {
        // In an area from 100 to 500, a rectangle 450 to 600 becomes 350 to 500 when moved and 450
        // to 500 when a side was dragged. The extent is cut to the area first, so pushing low back
        // from the end cannot pass the start.
        if (moved) {
            const std::int32_t extent = std::min<std::int32_t>(high - low, end - first);
            if (low < first) low = first;
            if (low + extent > end) low = end - extent;
            high = low + extent;
        } else {
            low = std::clamp<std::int32_t>(low, first, end);
            high = std::clamp<std::int32_t>(high, first, end);
        }
    };
    keep(m_ImageRect[0], m_ImageRect[2], area.left(), area.left() + area.width());
    keep(m_ImageRect[1], m_ImageRect[3], area.top(), area.top() + area.height());
}

QRect CHard::FitImage(int width, int height, int imageWidth, int imageHeight) {
    if (width <= 0 || height <= 0 || imageWidth <= 0 || imageHeight <= 0) return {};
    // the largest rectangle of the image's aspect inside, centred
    const double scale = std::min(static_cast<double>(width) / imageWidth, static_cast<double>(height) / imageHeight);
    // An image of 200 x 100 in 400 x 300 gets the scale 2 and lies at (0, 50) with 400 x 200. The
    // clamp keeps a very narrow image at least one unit wide.
    const int w = std::clamp(static_cast<int>(std::lround(imageWidth * scale)), 1, width);
    const int h = std::clamp(static_cast<int>(std::lround(imageHeight * scale)), 1, height);
    return QRect((width - w) / 2, (height - h) / 2, w, h);
}
