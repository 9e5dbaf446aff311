// The program-wide message box: a light backslash markup rendered as rich
// text, a button set chosen by flags (or given by the caller), a program icon
// and an optional "Don't show again?" check box whose state comes back in the
// result.
//
// Markup: \c centred paragraph, \l left paragraph, \n (or CR, CR LF) paragraph
// break, \o plain text, \p text in colour 1 (RGB 0, 85, 149), \s italic, \u
// underlined in colour 1; \\ and \r vanish; a backslash before any other
// character is dropped; a lone LF is dropped. Every other character is shown
// as it is: nothing in a text is ever taken as HTML.
//
// Texts from outside the program (file names, camera strings, error texts) may
// hold backslashes; wrap them with MarkupLiteral so they show as they are.
//
// On the GUI thread the box is a modal CExtMsgBox (scriptable as a dialog
// titled "Velmora"); anywhere else, or without a QApplication, it goes through
// the prompt service, whose script or default answers it.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>

#include <string>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QTextEdit;

// Flag word of ExtMessageBox.
using MsgBoxFlags = unsigned;
enum : unsigned {
    EMB_OK = 0, EMB_OKCANCEL = 1, EMB_NOYESCANCEL = 3, EMB_NOYES = 4, EMB_CUSTOM = 10, EMB_BUTTONMASK = 0xF,
    EMB_ICONSTOP = 0x10, EMB_ICONQUESTION = 0x20, EMB_ICONEXCLAMATION = 0x30, EMB_ICONINFORMATION = 0x40,
    EMB_ICONMASK = 0xF0,
    EMB_CHECKBOX = 0x1000,
};
// Id of the check box, added to the answer when it is ticked.
inline constexpr int kExtMsgCheckId = 0x1000;
// Id bit that makes a custom button the default button.
inline constexpr int kExtMsgDefaultBit = 0x10000;
// Colour 1 of the markup.
inline constexpr unsigned kExtMsgColor1 = 0x005595;

// The markup as HTML for Qt's rich text (every plain character escaped).
QString MarkupToHtml(const std::string& markup);
// The markup as plain text (for the prompt service and logs).
std::string MarkupToPlain(const std::string& markup);
// Wraps an outside text so that the markup shows it character for character.
std::string MarkupLiteral(const std::string& text);

// Shows the box; returns the id of the pressed button (+0x1000 when the check
// box was ticked and a button was clicked), 0 for an unsupported button set.
// `reserved` is not used; `parent` may be null.
int ExtMessageBox(const char* text, MsgBoxFlags flags, int reserved = 0, QWidget* parent = nullptr);
// Buttons given by the caller (captions and ids of the same index). An id
// with kExtMsgDefaultBit makes that button the default button.
int ExtMessageBoxCustom(const char* text, const std::vector<std::string>& captions, const int* ids, int count,
                        QWidget* parent = nullptr);

class CExtMsgBox : public QDialog {
public:
    struct BTNDATA {
        int id;
        QString caption;
        int kind;  // 0 push button, 3 automatic check box
    };
    // Metrics in dialog units.
    enum Metric { LeftMargin, RightMargin, TopMargin, BottomMargin, IconGap, MessageGap, ButtonInnerX,
                  ButtonInnerY, ButtonSpace, MinButtonText, MetricCount };

    explicit CExtMsgBox(QWidget* parent = nullptr);

    void AddButton(int id, bool isDefault, bool isEscape, const QString& caption);
    void AddCheckBox(int id, bool isDefault, bool isEscape, const QString& caption);
    void SetMessageText(const QString& text);
    void SetRichText(bool rich);  // the message text is HTML
    void SetTitle(const QString& caption);
    // Icon of the message-box kind (the icon bits of MsgBoxFlags); others clear it.
    void SetIconKind(unsigned iconBits);
    void SetIcon(const QIcon& icon);

    // Runs the box modally; the value it ended with.
    int DoModal();

    // Built on the first show (or by Layout for tests that do not show it).
    void Layout();
    QTextEdit* messageControl() const { return m_message; }
    QLabel* iconControl() const { return m_iconLabel; }
    QAbstractButton* button(int id) const;
    bool ticked() const { return m_ticked; }
    int defaultId() const { return m_defaultId; }
    int escapeId() const { return m_escapeId; }
    QSize messageSize() const { return m_messageSize; }
    // Pixels of a metric (horizontal metrics with the horizontal scale).
    int metricPx(Metric m) const;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void finishWith(int id);
    void applyWindowFlags();
    void onButton(int id);

    int m_metrics[MetricCount] = {10, 10, 10, 7, 10, 7, 7, 4, 7, 40};
    QSize m_messageSize;
    QSize m_buttonSize;
    QSize m_iconSize;
    int m_dluScaleX = 1500, m_dluScaleY = 1625;  // pixels per 1000 dialog units
    int m_defaultId = -1;
    int m_escapeId = -1;
    QLabel* m_iconLabel = nullptr;
    QTextEdit* m_message = nullptr;
    bool m_ticked = false;
    int m_checkBoxWidth = 0;
    std::vector<BTNDATA> m_buttons;
    std::vector<QAbstractButton*> m_controls;
    bool m_richText = false;
    QIcon m_icon;
    QString m_text;
    QString m_caption;
    bool m_laidOut = false;
};
