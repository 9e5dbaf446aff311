// The hex editor control: a byte buffer as address, hexadecimal and ASCII
// columns, sixteen bytes a line, edited nibble by nibble or as characters,
// with keyboard and mouse selections, the clipboard and a context menu
// (menu 131). It keeps its own copy of the data (SetData / GetData).
//
// The control takes every key (Tab, Enter and Esc included) while it has the
// focus. It paints whole lines only, into an off-screen page of the client
// size, and only the lines that are visible.
#pragma once

#include "service/hexeditmodel.h"

#include "qt/command.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QImage>
#include <QPoint>

#include <cstdint>

class QMenu;

namespace nyx::service {

// The clipboard format that carries raw bytes ("BinaryData").
inline constexpr const char* kBinaryDataMime = "application/x-nyx-binarydata";

// Menu commands of the control.
enum : int {
    ID_EDIT_CLEAR = 57632, ID_EDIT_COPY = 57634, ID_EDIT_CUT = 57635, ID_EDIT_PASTE = 57637,
    ID_EDIT_SELECT_ALL = 57642, ID_EDIT_UNDO = 57643,
};
inline constexpr int kHexEditMenuId = 131;

class CHexEdit : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit CHexEdit(QWidget* parent = nullptr);
    ~CHexEdit() override;

    void SetData(const std::uint8_t* data, int length);
    int GetData(std::uint8_t* dst, int maximum) const;

    // Fixed length (the EEPROM image): paste overwrites from the insertion
    // point up to the end; Delete and Cut are disabled.
    void setFixedLength(bool on) { model_.setFixedLength(on); }

    const HexEditModel& model() const { return model_; }
    int charWidth() const { return charW_; }
    int lineHeight() const { return lineH_; }
    // The menu commands, as the context menu runs them.
    bool runCommand(int id) { return router_.execute(id); }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool passesEscape(const QKeyEvent* e) const;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void ensureLayout();
    void syncScrollBar();
    void refreshScrollRange();
    void onScrollAction(int action);
    std::optional<HexEditModel::Hit> hitAt(QPoint p) const;
    void runAction(HexEditModel::Action a);
    void copy();
    void cut();
    void paste();
    void deleteSelection();
    void selectAll();
    static bool clipboardHasData();
    void paintPage(QImage& page) const;
    void drawCaret(QImage& page) const;

    HexEditModel model_;
    QFont font_;
    int charW_ = 0;
    int lineH_ = 0;
    bool focused_ = false;
    bool dragPending_ = false;  // pressed without Shift: a drag or a plain click, decided by the pointer
    QPoint pressPos_;
    QImage page_;
    qt::CommandTable commands_;
    qt::CommandRouter router_;
};

// Lets dialog templates place the control by class name ("CHexEdit").
void RegisterHexEditClass();

}  // namespace nyx::service
