/*
 * Keeps the delay and exposure times of one or two exposures, lets the user drag their marks, and
 * tells the parent of each step. Changes to the times end in DrawDiagram, which picks the axis
 * unit, moves the pointer along with a dragged mark and requests a repaint. A press chooses the
 * mark, moves add up until a step is due, and the release ends the drag. Create must come first,
 * as it sets the scales that the mouse code divides and multiplies by.
 */
#include "controls/build_variant.h"

#include "controls/timeaxis.h"
#include "qt/message.h"

#include <QCursor>
#include <QMouseEvent>

#include <algorithm>

namespace NYX_CTL_BUILD_NS {

namespace axis = nyx::controls::timeaxis;

namespace {
constexpr std::int64_t kMaxTimeLimit = 1000000000000LL;
}

// The maximum is kept at 1 or more because changeBy clamps exposures between 1 and it, and
// std::clamp needs its lower bound not to exceed the upper.
CTimeWin::CTimeWin(int leftMargin, int topMargin, std::int64_t maxTime, int timebase)
    : m_leftMargin(leftMargin + 2),
      m_topMargin(topMargin + 2),
      m_maxTime(std::clamp<std::int64_t>(maxTime, 1, kMaxTimeLimit)),
      m_timebase(timebase) {
    // Qt does not clear the background before a paint, so the painting has to cover the whole
    // widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CTimeWin::~CTimeWin() = default;

bool CTimeWin::Create(const QRect& rect, QWidget* parent, UINT id) {
    m_controlId = id;
    const int w = std::max(1, rect.width()), h = std::max(1, rect.height());
    // The width of the diagram without margins spans 660 logical units, or 330 in the wide layout:
    // 990 pixels give scales of 1.5 and 3.0. Create selects the normal scale, so SetWideLayout
    // belongs after it.
    m_scaleNormal = w / 660.0;
    m_scaleWide = w / 330.0;
    m_scaleY = h / 50.0;
    m_scaleX = m_scaleNormal;
    m_drawWidth = w;
    m_drawHeight = h;
    setParent(parent);
    setGeometry(rect.x(), rect.y(), w + 2 * m_leftMargin, h + 2 * m_topMargin);
    m_coloured = isEnabled();
    m_dirty = true;
    show();
    return true;
}

QPoint CTimeWin::pixelOf(double x, double y) const { return {px(x), py(y)}; }

void CTimeWin::SetDelay(std::int64_t time, int which) {
    if (which == 1) {
        m_delayB = time;
        m_showB = true;
    } else {
        m_delayA = time;
    }
    if (m_noDelay) {
        m_showB = false;
        m_delayA = 0;
    }
    DrawDiagram();
}

void CTimeWin::SetTime(std::int64_t time, int which) {
    if (which == 1) {
        m_exposureB = time;
        m_showB = true;
    } else {
        m_exposureA = time;
    }
    if (m_noDelay) {
        m_showB = false;
        m_delayA = 0;
    }
    DrawDiagram();
}

void CTimeWin::changeBy(std::int64_t& v, std::int64_t delta, std::int64_t low) {
    const std::int64_t old = v;
    v = std::clamp(v + delta, low, m_maxTime);
    // An exposure of 0 with a lower bound of 1 would be clamped up to 1 by a decrement; it stays 0
    // instead.
    if (delta < 0 && old < low) v = old;  // a decrement never raises a value
    if (v != old) DrawDiagram();
}

void CTimeWin::IncrementDelay(int which) {
    if (m_noDelay) return;
    if (which == 1) m_showB = true;
    changeBy(which == 1 ? m_delayB : m_delayA, m_unit, 0);
}
void CTimeWin::DecrementDelay(int which) {
    if (m_noDelay) return;
    if (which == 1) m_showB = true;
    changeBy(which == 1 ? m_delayB : m_delayA, -m_unit, 0);
}
void CTimeWin::IncrementTime(int which) {
    if (which == 1) m_showB = true;
    changeBy(which == 1 ? m_exposureB : m_exposureA, m_unit, 1);
}
void CTimeWin::DecrementTime(int which) {
    if (which == 1) m_showB = true;
    changeBy(which == 1 ? m_exposureB : m_exposureA, -m_unit, 1);
}

// Nothing is redrawn here; the new scale shows with the next DrawDiagram.
void CTimeWin::SetWideLayout(bool flag) {
    m_wide = flag;
    m_scaleX = flag ? m_scaleWide : m_scaleNormal;
}

void CTimeWin::SetTimebase(int value) {
    m_timebase = value;
    DrawDiagram();
}

void CTimeWin::DrawDiagram() {
    if (m_noDelay) m_delayA = 0;
    std::int64_t total = m_delayA + m_exposureA;
    if (m_showB) total += m_delayB + m_exposureB;
    // The unit comes before placePointer, which turns times into positions with it.
    m_unit = axis::chooseUnit(total, m_unit, m_maxTime);
    placePointer();
    m_dirty = true;
    update(m_leftMargin, m_topMargin, m_drawWidth, m_drawHeight);
}

void CTimeWin::placePointer() {
    if (m_dragMode == 0) return;
    const int kk = k();
    // The drag modes 1 to 4 follow the axis: delay A, exposure A, delay B, exposure B. A mark sits
    // at the end of its span, so its position is the sum of the times up to and including its own.
    std::int64_t sum = m_delayA;
    if (m_dragMode >= 2) sum += m_exposureA;
    if (m_dragMode >= 3) sum += m_delayB;
    if (m_dragMode >= 4) sum += m_exposureB;
    const int x = m_dragMode == 1 ? std::max(0, axis::timeX(sum, m_unit, kk)) : axis::timeX(sum, m_unit, kk);
    const bool delayMark = m_dragMode == 1 || m_dragMode == 3;
    // Moves the real pointer where there is one (nothing on an offscreen screen).
    QCursor::setPos(mapToGlobal(QPoint(m_leftMargin + 7 + px(x), m_topMargin + py(delayMark ? 22 : 32))));
    // Without the left margin, as mouseMoveEvent measures x, so the next movement counts from
    // where the pointer was put.
    m_dragRefX = static_cast<int>(x * m_scaleX + 7);
}

void CTimeWin::post(LPARAM flags) {
    if (QWidget* parent = parentWidget()) nyx::qt::post(parent, WM_CTRL_CHANGED, m_controlId, flags);
}

void CTimeWin::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    const QPoint pos = e->position().toPoint();
    const int x = pos.x() - m_leftMargin;
    const int row = static_cast<int>((pos.y() - m_topMargin) / m_scaleY);
    if (m_noDelay) m_delayA = 0;
    const int kk = k();
    const bool delayRow = row >= 15 && row <= 25, exposureRow = row >= 27 && row <= 37;
    auto hit = [&](int logical, bool delayMark) {
        // The tolerance is in screen pixels, not logical units: a mark at pixel 200 is caught from
        // 196 to 204.
        return std::abs(x - static_cast<int>(logical * m_scaleX)) < 5 && (delayMark ? delayRow : exposureRow);
    };
    m_pressHit = 0;
    std::int64_t sum = m_delayA;
    if (hit(axis::markX(sum, m_unit, kk, true), true) && !m_noDelay) m_dragMode = m_pressHit = 1;
    sum += m_exposureA;
    if (hit(axis::markX(sum, m_unit, kk, false), false)) m_dragMode = m_pressHit = 2;
    if (m_showB) {
        sum += m_delayB;
        // Later tests override earlier ones, so where marks of one row lie together the later one
        // is dragged: with exposure A and delay B both 0, this takes the press from delay A.
        if (hit(axis::markX(sum, m_unit, kk, false), true)) m_dragMode = m_pressHit = 3;
        sum += m_exposureB;
        if (hit(axis::markX(sum, m_unit, kk, false), false)) m_dragMode = m_pressHit = 4;
    }
    m_dragRefX = x;
    m_dragAccumulator = 0;
}

void CTimeWin::mouseMoveEvent(QMouseEvent* e) {
    if (m_dragMode == 0) return;
    const int x = std::max(0, static_cast<int>(e->position().x()) - m_leftMargin);
    m_dragAccumulator = axis::accumulate(m_dragAccumulator, x, m_dragRefX, m_scaleX);
    const bool delayA = m_dragMode == 1;
    if (!axis::stepDue(m_dragAccumulator, delayA)) return;
    // The cast truncates toward zero: 1.7 passes as 1 and 0.8 as 0.
    const int n = static_cast<int>(m_dragAccumulator);
    const bool delay = m_dragMode == 1 || m_dragMode == 3;
    std::int64_t* target[] = {nullptr, &m_delayA, &m_exposureA, &m_delayB, &m_exposureB};
    std::int64_t& t = *target[m_dragMode];
    t = axis::dragStep(t, n, m_unit, delay, m_maxTime);
    m_dragAccumulator = 0;
    // The drag mode is still set, so this also moves the pointer and the drag reference to the
    // mark's new place.
    DrawDiagram();
    // The codes depend on the build: 514 means a dragged exposure here, but the end of a press in
    // the other build.
    if constexpr (Variant::vq4Dlg) post(delay ? 516 : 514);
    else post(512);
}

void CTimeWin::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
    // Cleared before posting, so that times the parent sets in answer no longer move the pointer.
    m_dragMode = 0;
    if constexpr (Variant::vq4Dlg) {
        // This build reports only a release whose press caught a mark; the other one reports every
        // left release.
        if (m_pressHit != 0) post(m_pressHit == 1 || m_pressHit == 3 ? 5 : 3);
    } else {
        post(514);
    }
    m_pressHit = 0;
}

void CTimeWin::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange) {
        m_coloured = isEnabled();
        DrawDiagram();
        // DrawDiagram refreshes only the diagram's rectangle; this adds the margins.
        update();
    }
    QWidget::changeEvent(e);
}

}  // namespace NYX_CTL_BUILD_NS
