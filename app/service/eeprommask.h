// The EEPROM input mask (template 181): five tabbed pages that show and edit
// a copy of the image field by field, handed back only on OK. Offsets, byte
// orders and codings come from the field table (eepromfields.h).
//
// Every page offers FillFromImage (fields from the image, then into the
// controls) and StoreToImage (controls read with validation, then into the
// image; false when a value was refused, its message shown and the field
// selected). OK stores "Globals", "Speed Bias", "Shift Speed", "Misc" and
// "Debug" in this order; where two fields share a byte the last one stored
// decides. Enter inside a page does nothing.
//
// A field the user left as it was filled is neither checked nor stored: the
// mask writes back only what was edited, so bytes whose coding a field cannot
// show (a flag byte of 2, a blank cooling start) stay as the camera has them.
#pragma once

#include "service/eepromfields.h"
#include "service/eepromimage.h"

#include "qt/dialog.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace nyx::qt {
class DataExchange;
class Edit;
class ListCtrl;
class TabControl;
}  // namespace nyx::qt

namespace nyx::service {

// The exchange of a hexadecimal field: towards the control the text is set as
// it is; from the control every character must be 0-9, A-F or a-f, else
// "No valid Hex data!\r\nValid hex is 0-9, A-F" is shown and the exchange
// fails with the whole text selected. An empty text passes.
void DDX_HexText(qt::DataExchange& dx, int id, std::string& text);

class CEEPromPage : public qt::Dialog {
    Q_OBJECT
public:
    CEEPromPage(int templateId, QWidget* parent);
    // Remembers the image and makes the page (it fills itself from the image).
    void CreatePage(EepromImage* image);
    virtual void FillFromImage() = 0;
    virtual bool StoreToImage() = 0;

protected:
    bool onInitDialog() override;
    void onOK() override {}
    void onCancel() override {}
    void keyPressEvent(QKeyEvent* e) override;
    // Writes the members into the controls without their change handlers running.
    void toControls();
    // Remembers what every field shows now (after a fill); edited(id) is true
    // while the field shows something else.
    void markShown();
    bool edited(int id) const;

    EepromImage* image_ = nullptr;

private:
    std::map<int, QString> shown_;
};

// A page of plain fields: decimal numbers, hexadecimal texts, the cooling
// start and flags, exchanged in the given order.
class CEEPromFieldPage : public CEEPromPage {
    Q_OBJECT
public:
    CEEPromFieldPage(int templateId, QWidget* parent, std::vector<FieldRef> fields);
    void FillFromImage() override;
    bool StoreToImage() override;

protected:
    void doDataExchange(qt::DataExchange& dx) override;
    std::vector<FieldRef> fields_;
    std::map<int, std::string> texts_;   // hexadecimal fields, by control id
    std::map<int, unsigned> numbers_;    // decimal fields
    std::map<int, int> values_;          // the cooling start, check boxes
};

// "Globals" (182).
class CEEPromDlg1 : public CEEPromFieldPage {
    Q_OBJECT
public:
    enum { IDD = 182 };
    explicit CEEPromDlg1(QWidget* parent);
};

// "Misc" (184): the sixteen debug bytes (plain text read as hexadecimal), the
// flags, and the DAC voltages as hexadecimal and decimal twins kept in step.
class CEEPromDlg4 : public CEEPromFieldPage {
    Q_OBJECT
public:
    enum { IDD = 184 };
    explicit CEEPromDlg4(QWidget* parent);
    void FillFromImage() override;
    bool StoreToImage() override;

protected:
    void doDataExchange(qt::DataExchange& dx) override;

private:
    void onPairChanged(FieldRef dac, bool hexChanged);
    std::vector<FieldRef> dacs_;
    std::map<int, std::string> debug_;  // 1122-1137
};

// "Debug" (185): nothing to fill or store.
class CEEPromDlg5 : public CEEPromPage {
    Q_OBJECT
public:
    enum { IDD = 185 };
    explicit CEEPromDlg5(QWidget* parent) : CEEPromPage(IDD, parent) {}
    void FillFromImage() override {}
    bool StoreToImage() override { return true; }
};

// A pending in-place edit of a table cell.
struct CellEdit {
    int table = -1;
    int row = -1;
    int column = -1;
    bool pending() const { return row >= 0; }
};

// What the two table pages share: the cell editor (1058) over a clicked cell,
// and the commit of a pending edit when the page loses the focus.
class CEEPromTablePage : public CEEPromPage {
    Q_OBJECT
public:
    CEEPromTablePage(int templateId, QWidget* parent);
    ~CEEPromTablePage() override;
    virtual void CommitCellEdit() = 0;
    const CellEdit& cellEdit() const { return edit_; }
    qt::Edit* cellEditor() const;

protected:
    // A click on a cell: commits a pending edit, then opens the editor over
    // the cell unless `editable` says no.
    void onClickTable(int table, int row, int column, bool editable);
    std::string editorText() const;  // at most 19 characters
    void setEditorText(const std::string& text);
    qt::ListCtrl* table(int id) const;

    CellEdit edit_;

private:
    QMetaObject::Connection focusWatch_;
};

// "Speed Bias" (183): the values of one pixel rate at a time.
class CEEPromDlg2 : public CEEPromTablePage {
    Q_OBJECT
public:
    enum { IDD = 183 };
    explicit CEEPromDlg2(QWidget* parent);
    void FillFromImage() override;
    bool StoreToImage() override;
    void CommitCellEdit() override;
    void OnPixelRate();
    int shownRate() const { return shownRate_; }

protected:
    bool onInitDialog() override;
    void doDataExchange(qt::DataExchange& dx) override;

private:
    std::array<unsigned, 4> gains_{};
    int rateSelection_ = 0;
    int shownRate_ = 0;
    std::map<int, std::string> texts_;  // the nine hexadecimal fields, by control id
};

// "Shift Speed" (180): the voltage-control table, the timing words and the
// shift and line times.
class CEEPromDlg3 : public CEEPromTablePage {
    Q_OBJECT
public:
    enum { IDD = 180 };
    explicit CEEPromDlg3(QWidget* parent);
    void FillFromImage() override;
    bool StoreToImage() override;
    void CommitCellEdit() override;

protected:
    bool onInitDialog() override;
    void doDataExchange(qt::DataExchange& dx) override;

private:
    void onShiftSpeedChanged();
    std::string lineTime_;
    std::array<unsigned, 16> timing_{};
    std::string shiftTime_;
    std::string shiftSpeed_;
};

class CEEPromDlg : public qt::Dialog {
    Q_OBJECT
public:
    enum { IDD = 181 };
    CEEPromDlg(const EepromImage& image, const std::string& caption, QWidget* parent = nullptr);
    ~CEEPromDlg() override;
    void GetImage(EepromImage& destination) const { destination = image_; }
    const EepromImage& image() const { return image_; }

    CEEPromPage* page(int index) const { return pages_[static_cast<std::size_t>(index)]; }
    CEEPromPage* currentPage() const { return current_; }
    // Shows the page of a tab index as a tab change does.
    void selectPage(int index);

protected:
    bool onInitDialog() override;
    void onOK() override;
    bool event(QEvent* e) override;

private:
    std::string caption_;
    EepromImage image_;
    std::array<CEEPromPage*, 5> pages_{};
    CEEPromPage* current_ = nullptr;
};

// Makes the template module of the service dialogs ready: the templates and
// the hex view's control class. Returns the module name.
const char* ServiceDialogModule();

}  // namespace nyx::service
