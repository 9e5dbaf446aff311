// Colour button with a drop-down palette (window class "CColourPickerXP" in
// templates). A click drops the palette down: forty colours and "More
// Colors..." (the colour dialog). A choice ends the palette, becomes the
// button's colour and is sent to the button's parent as CPN_SELENDOK
// (wParam the colour, lParam the button's id); Escape or a click elsewhere
// ends it without a choice. Colours are COLORREFs: 0x00BBGGRR.
#pragma once

#include "qt/controls.h"

#include <QPointer>
#include <QPushButton>

#include <cstdint>

using COLORREF = std::uint32_t;

inline constexpr std::uint32_t CPN_SELENDOK = 0x0400 + 1004;  // WM_USER + 1004

inline constexpr COLORREF RGBRef(int r, int g, int b) {
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
QColor colourOf(COLORREF c);
COLORREF colorRefOf(const QColor& c);

class CColourPopup;

class CColourPickerXP : public QPushButton, public nyx::qt::ControlLink {
public:
    CColourPickerXP(QWidget* parent, nyx::qt::NotifySink* sink, int id);
    ~CColourPickerXP() override;

    COLORREF GetColor() const { return m_color; }
    void SetColor(COLORREF c);
    // The palette while it is dropped down, else null.
    CColourPopup* popup() const { return m_popup.data(); }

    static void registerClass();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    friend class CColourPopup;
    void DropDown();
    void SelectionEnded(bool chosen, COLORREF c);
    COLORREF m_color = 0;
    QPointer<CColourPopup> m_popup;
};

// The palette: a grid of colour cells and the "More Colors..." field.
class CColourPopup : public QWidget {
public:
    static constexpr int kColumns = 8;
    static constexpr int kColours = 40;
    CColourPopup(CColourPickerXP* picker, COLORREF current);
    static COLORREF paletteColour(int index);
    QRect cellRect(int index) const;  // in the popup's coordinates
    QRect moreRect() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    int hitTest(const QPoint& p) const;  // cell index, kColours for "More Colors...", -1 none
    void choose(int hit);
    QPointer<CColourPickerXP> m_picker;
    COLORREF m_current;
    int m_hot = -1;
    bool m_done = false;
};
