/*
 * Maps clicks on a page of thumbnails to recorder image indices and turns paging by command,
 * double click or key into messages to the frame. iPage is the shared state: it changes first and
 * the frame is told afterwards, by WM_BROWSER_PAGE with the page number or, for keys, by a view
 * command that carries no page.
 */
#include "windows/camwinrec.h"

#include "qt/keys.h"
#include "qt/message.h"
#include "services/framecommands.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

int browser::ImageIndexAt(int x, int y, int scrollX, int scrollY, double zoom, int page, int skip) {
    zoom = camwin::CheckedZoom(zoom);
    const int cellW = std::max(1, static_cast<int>(kCellWidth * zoom));
    const int cellH = std::max(1, static_cast<int>(kCellHeight * zoom));
    const int margin = static_cast<int>(kMargin * zoom);
    // At zoom 1, unscrolled, x 140 and y 110 give column 134 / 126 = 1 and row 104 / 96 = 1; on
    // page 2 with skip 3 the index is 2 * 40 * 3 + 3 * (1 + 5) = 258. Division cuts toward zero,
    // so the left and top margins count as the first column and row.
    const int column = (x + scrollX - margin) / cellW;
    const int row = (y + scrollY - margin) / cellH;
    return page * kPerPage * skip + skip * (column + kColumns * row);
}

CCamWinRec::CCamWinRec(ICamWinFrame* mainFrame, int cameraIndex, int channel, int iconId, int cameraCount, int skip,
                       QWidget* parent)
    : CCamWinBase(mainFrame, cameraIndex, channel, iconId, cameraCount, parent), iSkip(skip) {
    // The enable callbacks hold the page limits: with 3 pages, page down is disabled at iPage 2.
    m_commands.add(
        browser::ID_PAGE_UP,
        [this](int) {
            Trace(__LINE__);
            --iPage;
            SendPage();
        },
        [this](nyx::qt::CmdUI& ui) { ui.enable(iPage > 0); });
    m_commands.add(
        browser::ID_PAGE_DOWN,
        [this](int) {
            Trace(__LINE__);
            ++iPage;
            SendPage();
        },
        [this](nyx::qt::CmdUI& ui) { ui.enable(iPage + 1 < iPageCount); });
}

LRESULT CCamWinRec::SendToFrame(std::uint32_t msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // Without a frame nothing is sent and the result is 0.
    if (pMainFrame) nyx::qt::send(pMainFrame->FrameWindow(), msg, wParam, lParam, {}, &result);
    return result;
}

void CCamWinRec::SendPage() { SendToFrame(WM_BROWSER_PAGE, static_cast<WPARAM>(iPage), iCamIndex); }

void CCamWinRec::SelectImage(int x, int y) {
    const int index = browser::ImageIndexAt(x, y, m_view.scrollX(), m_view.scrollY(), m_view.zoom(), iPage, iSkip);
    SendToFrame(WM_SHOW_REC_IMAGE, 0, index);
}

void CCamWinRec::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        Trace(__LINE__);
        const QPoint p = e->position().toPoint();
        SelectImage(p.x(), p.y());
    }
    CCamWinBase::mousePressEvent(e);
}

void CCamWinRec::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        Trace(__LINE__);
        const bool upper = e->position().y() < m_view.client().height / 2.0;
        if (upper && iPage > 0) {
            --iPage;
            SendPage();
        } else if (!upper && iPage + 1 < iPageCount) {
            ++iPage;
            SendPage();
        }
    }
    CCamWinBase::mouseDoubleClickEvent(e);
}

bool CCamWinRec::OnKeyDown(int vk) {
    // On page 0 this key goes on to the base class, while VK_NEXT is used up even on the last
    // page.
    if (vk == nyx::qt::VK_PRIOR && iPage > 0) {
        --iPage;
        SendToFrame(nyx::os::WM_COMMAND, ID_VIEW_BROWSER, 0);
        return true;
    }
    if (vk == nyx::qt::VK_NEXT) {
        if (iPage + 1 < iPageCount) {
            ++iPage;
            SendToFrame(nyx::os::WM_COMMAND, ID_VIEW_BROWSER, 0);
        }
        return true;
    }
    return CCamWinBase::OnKeyDown(vk);
}

void CCamWinRec::contextMenuEvent(QContextMenuEvent* e) {
    Trace(__LINE__);
    ShowContextMenu(BuildContextMenu(), e->globalPos());
}
