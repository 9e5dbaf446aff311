// The exposure timing diagram (one build's copy; see variant.h).
//
// Draws one exposure, or two (double shutter), as bars on an automatically
// scaled time axis with a numeric legend, into a backing image that the paint
// event copies to the screen. Triangular marks at the bar ends can be dragged
// to change the times; each step and the release are posted to the parent as
// WM_CTRL_CHANGED (controlId, flags): 512 per step and 514 at every release in
// the program; in the library 516 (delay) or 514 (exposure) per step and 5 or
// 3 at the release that ends a drag. Time bases: program 0 ns, 1 ms, 2 us;
// library 0 ns, 1 us, 2 ms.

namespace NYX_CTL_NS {

class CTimeWin : public QWidget {
public:
    // maxTime: at most 10^12.
    CTimeWin(int leftMargin, int topMargin, std::int64_t maxTime, int timebase);
    ~CTimeWin() override;

    // The drawing takes the rectangle's size; the window around it also holds
    // the margins and the frame.
    bool Create(const QRect& rect, QWidget* parent, UINT id);

    void SetDelay(std::int64_t time, int which);
    void SetTime(std::int64_t time, int which);
    std::int64_t GetDelay(int which) const { return which == 1 ? m_delayB : m_delayA; }
    std::int64_t GetTime(int which) const { return which == 1 ? m_exposureB : m_exposureA; }
    void IncrementDelay(int which);
    void DecrementDelay(int which);
    void IncrementTime(int which);
    void DecrementTime(int which);
    void SetNoDelay(bool flag) { m_noDelay = flag; }
    void SetWideLayout(bool flag);
    void SetTimebase(int value);
    // Brings the state up to date (unit, no-delay) and schedules a repaint;
    // the backing image is drawn by the next paint.
    void DrawDiagram();
#if NYX_CTL_VQ4DLG
    // The table the legend words "Delay" and "Exposure" are translated with
    // (section "Options1"); none: English.
    void SetLanguageTable(const nyx::dlg::LanguageTable* table) { m_language = table; }
#endif

    std::int64_t unit() const { return m_unit; }
    int dragMode() const { return m_dragMode; }
    bool showB() const { return m_showB; }
    bool coloured() const { return m_coloured; }
    int timebase() const { return m_timebase; }
    UINT controlId() const { return m_controlId; }
    // The backing image as last painted (null before the first paint).
    const QImage& bitmap() const { return m_bitmap; }
    QPoint drawingOrigin() const { return {m_leftMargin, m_topMargin}; }
    // Pixel of a logical position inside the drawing.
    QPoint pixelOf(double x, double y) const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    int k() const { return m_wide ? 2 : 1; }
    int px(double x) const { return static_cast<int>(x * m_scaleX); }
    int py(double y) const { return static_cast<int>(y * m_scaleY); }
    void render();
    void renderLegend(QPainter& p);
    void renderBars(QPainter& p);
    void renderMarks(QPainter& p);
    QString word(const char* english) const;
    void placePointer();
    void post(LPARAM flags);
    void changeBy(std::int64_t& v, std::int64_t delta, std::int64_t low);

    int m_leftMargin, m_topMargin;
    int m_drawWidth = 660, m_drawHeight = 50;
    double m_scaleX = 1, m_scaleNormal = 1, m_scaleWide = 0.5, m_scaleY = 1;
    QImage m_bitmap;
    bool m_dirty = true;
    std::int64_t m_delayA = 250, m_exposureA = 540, m_delayB = 250, m_exposureB = 540;
    std::int64_t m_unit = 5;
    std::int64_t m_maxTime;
    int m_dragMode = 0;
    int m_dragRefX = 0;
    int m_timebase;
    UINT m_controlId = 0;
    double m_dragAccumulator = 0;
    bool m_showB = false, m_noDelay = false, m_wide = false, m_coloured = true;
    int m_pressHit = 0;  // the mark the press hit (library release flags)
#if NYX_CTL_VQ4DLG
    const nyx::dlg::LanguageTable* m_language = nullptr;
#endif
};

}  // namespace NYX_CTL_NS
