// The countdown window of long timed operations (template 100): a self-drawn
// bar, the remaining time as minutes and seconds, and Close. It destroys
// itself when the time is up or on Close; a click anywhere drags it, and
// once the user moved it the main frame no longer places it.
#pragma once

#include "qt/dialog.h"

#include <QPoint>
#include <QWidget>

#include <cstdint>

// A progress bar filled from its start up to the position, in (0, 86, 149).
class CMyProgressCtrl : public QWidget {
public:
    explicit CMyProgressCtrl(QWidget* parent) : QWidget(parent) {}
    void SetRange(int low, int high) {
        m_iLow = low;
        m_iHigh = high;
        update();
    }
    void SetPos(int pos) {
        m_iPos = pos;
        update();
    }
    int GetPos() const { return m_iPos; }
    void SetVertical(bool vertical) { m_bVertical = vertical; }
    static void registerClass();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    int m_iLow = 0, m_iHigh = 100, m_iPos = 0;
    bool m_bVertical = false;
};

class CTimeElapse : public nyx::qt::Dialog {
public:
    CTimeElapse(QWidget* parent, std::int32_t totalSeconds);

    void SetElapsed(int seconds);
    void MoveTo(int x, int y);
    CMyProgressCtrl* bar() const;

    std::int32_t m_iTotal = 0;
    std::uint8_t m_bUserMoved = 0;

    // A press on the window or one of its controls starts a drag.
    void BeginDrag(const QPoint& globalPos);
    void DragTo(const QPoint& globalPos);

protected:
    bool onInitDialog() override;
    void onOK() override {}
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Destroy();
    QPoint dragOffset_;
    bool dragging_ = false;
};
