/*
 * Shows a message with a row of buttons and returns the number of the chosen one. Both entry
 * functions go through showBox, which builds a modal CExtMsgBox on the GUI thread and otherwise
 * asks the prompt service through promptAnswer. The text is parsed once by parseMarkup, and its
 * paragraphs are then written either as HTML for the box or as plain text for the prompt. The box
 * first collects buttons, text and icon, then Layout turns them into controls a single time, so
 * everything must be set before the first show. Clicks, keys and closing all end in finishWith,
 * whose value DoModal returns.
 */
#include "services/gui/extmsgbox.h"

#include "os/prompt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kCaption = "Velmora";
constexpr const char* kCheckText = "Don't show again?";
// Marks of a literal stretch inside markup (never part of a program text).
constexpr char kLiteralOn = '\x02';
constexpr char kLiteralOff = '\x03';

// One format is in force at a time and a new code replaces the old one: italic after underline is
// italic only.
enum class Fmt { Plain, Color, Italic, Underline };

// A stretch of UTF-8 bytes in one format. The codes, marks and line breaks are all ASCII, so
// cutting at them never splits a multi-byte character.
struct Run {
    Fmt fmt;
    std::string bytes;
};
struct Paragraph {
    bool centred = false;
    std::vector<Run> runs;
};

// The one scanner behind both renderings.
std::vector<Paragraph> parseMarkup(const std::string& s) {
    // Each break closes one paragraph and the end of the text closes the last, so two breaks give
    // three paragraphs and an empty text gives one empty paragraph.
    std::vector<Paragraph> out;
    Paragraph cur;
    bool centred = false;  // a paragraph takes the alignment in force at its end
    Fmt fmt = Fmt::Plain;
    bool literal = false;
    auto put = [&](char c) {
        // A run starts only when a character arrives, so format codes without text between them
        // leave no empty runs. "a\pb\oc" gives three runs: a plain, b coloured, c plain.
        if (cur.runs.empty() || cur.runs.back().fmt != fmt) cur.runs.push_back({fmt, {}});
        cur.runs.back().bytes.push_back(c);
    };
    auto par = [&] {
        // Read at the end of the paragraph, so a \c or \l anywhere inside it counts for the whole
        // of it. The setting carries over to the next paragraph until the other code appears.
        cur.centred = centred;
        out.push_back(std::move(cur));
        cur = Paragraph{};
    };
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = s[i];
        if (c == kLiteralOn) { literal = true; continue; }
        if (c == kLiteralOff) { literal = false; continue; }
        if (c == '\\' && !literal) {
            // Leaving the loop here still stores the paragraph collected so far, since that
            // happens after the loop.
            if (i + 1 >= n) break;  // a backslash at the end is dropped
            switch (s[i + 1]) {
            case 'c': centred = true; ++i; continue;
            case 'l': centred = false; ++i; continue;
            case 'n': ++i; par(); continue;
            case 'o': fmt = Fmt::Plain; ++i; continue;
            case 'p': fmt = Fmt::Color; ++i; continue;
            case 's': fmt = Fmt::Italic; ++i; continue;
            case 'u': fmt = Fmt::Underline; ++i; continue;
            case '\\':
            case 'r': ++i; continue;  // both characters vanish
            // The index is not moved on here, unlike in the other cases, so the next round handles
            // the following character by the normal rules: "\x" shows x, and a backslash before a
            // CR still breaks the paragraph.
            default: continue;        // the backslash goes; the next character is read as text
            }
        }
        if (c == '\r') {
            par();
            // CR LF counts as one break. Without this skip the LF would make a second one inside a
            // literal stretch.
            if (i + 1 < n && s[i + 1] == '\n') ++i;
            continue;
        }
        if (c == '\n') {
            if (literal) par();  // an outside text keeps its line breaks
            continue;
        }
        put(c);
    }
    cur.centred = centred;
    out.push_back(std::move(cur));
    return out;
}

// The colour is the same value as kExtMsgColor1 in the header; change both together. An empty
// style tells MarkupToHtml to write the text without a span.
QString styleOf(Fmt f) {
    switch (f) {
    case Fmt::Color: return QStringLiteral("color:#005595;");
    case Fmt::Italic: return QStringLiteral("font-style:italic;");
    case Fmt::Underline: return QStringLiteral("color:#005595;text-decoration:underline;");
    default: return {};
    }
}

// An unknown or zero icon kind gives a null icon, which SetIcon takes as "no icon".
QIcon iconOfKind(unsigned bits) {
    QStyle* st = QApplication::style();
    switch (bits & EMB_ICONMASK) {
    case EMB_ICONSTOP: return st->standardIcon(QStyle::SP_MessageBoxCritical);
    case EMB_ICONQUESTION: return st->standardIcon(QStyle::SP_MessageBoxQuestion);
    case EMB_ICONEXCLAMATION: return st->standardIcon(QStyle::SP_MessageBoxWarning);
    case EMB_ICONINFORMATION: return st->standardIcon(QStyle::SP_MessageBoxInformation);
    default: return {};
    }
}

// The cast comes first: it fails for a missing application object as well as for a plain
// QCoreApplication, so the thread check never runs on a null pointer.
bool onGuiThread() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Both lists have the same length, and equal indexes belong together. The ids still carry
// kExtMsgDefaultBit.
struct CustomButtons {
    std::vector<std::string> captions;
    std::vector<int> ids;
};

// No GUI here (a library's worker or a program without QApplication): the
// prompt service answers, from its script or with its default.
int promptAnswer(const std::string& text, MsgBoxFlags flags, const CustomButtons* custom) {
    nyx::os::PromptRequest req;
    req.kind = nyx::os::PromptKind::MessageBox;
    req.text = MarkupToPlain(text);
    req.caption = kCaption;
    const unsigned set = flags & EMB_BUTTONMASK;
    // A custom set has no style of its own here, so the request goes out as an OK box and its real
    // buttons are described in the tag.
    req.style = (set == EMB_CUSTOM ? nyx::os::MB_OK : set) | (flags & EMB_ICONMASK);
    if (flags & EMB_CHECKBOX) req.checkText = kCheckText;
    if (custom) {
        req.tag = "custom:";
        bool hasCancel = false, hasNo = false;
        for (std::size_t i = 0; i < custom->ids.size(); ++i) {
            // Ids are written without the default bit: captions Keep and Drop with ids 0x10006 and
            // 7 give "custom:Keep=6,Drop=7".
            req.tag += (i ? "," : "") + custom->captions[i] + "=" + std::to_string(custom->ids[i] & 0xFFFF);
            hasCancel = hasCancel || (custom->ids[i] & 0xFFFF) == nyx::os::IDCANCEL;
            hasNo = hasNo || (custom->ids[i] & 0xFFFF) == nyx::os::IDNO;
        }
        // what a worker gets when it asks: Cancel, else No, else no button at all
        if (custom->ids.size() > 1) req.customSafeAnswer = hasCancel ? nyx::os::IDCANCEL : hasNo ? nyx::os::IDNO : -1;
    }
    const nyx::os::PromptAnswer a = nyx::os::prompt(req);
    int id = a.button;
    // An answer that matches no custom button is replaced by the button with the default bit (the
    // last one, if several have it), else by the first button. A 0 stays 0 when the safe answer is
    // negative, because it then means that no button was chosen.
    if (custom && !(id == 0 && req.customSafeAnswer < 0)) {
        bool known = false;
        int fallback = custom->ids.empty() ? 0 : (custom->ids.front() & 0xFFFF);
        for (int cid : custom->ids) {
            if ((cid & 0xFFFF) == id) known = true;
            if (cid & kExtMsgDefaultBit) fallback = cid & 0xFFFF;
        }
        if (!known) id = fallback;
    }
    // The tick is added to a real answer only: 6 becomes 0x1006, while 0 stays 0 so that callers
    // can still recognise it.
    if (id != 0 && a.checked && (flags & EMB_CHECKBOX)) id += kExtMsgCheckId;
    return id;
}

int showBox(const std::string& text, MsgBoxFlags flags, QWidget* parent, const CustomButtons* custom) {
    // Sets outside the list, such as 2, end with 0 before any box or prompt appears.
    const unsigned set = flags & EMB_BUTTONMASK;
    if (set != EMB_OK && set != EMB_OKCANCEL && set != EMB_NOYESCANCEL && set != EMB_NOYES && set != EMB_CUSTOM)
        return 0;
    if (!onGuiThread()) return promptAnswer(text, flags, custom);

    CExtMsgBox box(parent);
    box.SetMessageText(MarkupToHtml(text));
    box.SetRichText(true);
    box.SetTitle(QString::fromLatin1(kCaption));
    switch (set) {
    case EMB_OK: box.AddButton(1, true, true, QStringLiteral("OK")); break;
    case EMB_OKCANCEL:
        box.AddButton(1, true, true, QStringLiteral("OK"));
        box.AddButton(2, false, false, QStringLiteral("Cancel"));
        break;
    // No button is named as default or escape here, nor in the No/Yes set below. Layout therefore
    // puts the focus on No, the first button added, and Escape does nothing, so the user has to
    // pick a button.
    case EMB_NOYESCANCEL:
        box.AddButton(7, false, false, QStringLiteral("No"));
        box.AddButton(6, false, false, QStringLiteral("Yes"));
        box.AddButton(2, false, false, QStringLiteral("Cancel"));
        break;
    case EMB_NOYES:
        box.AddButton(7, false, false, QStringLiteral("No"));
        box.AddButton(6, false, false, QStringLiteral("Yes"));
        break;
    default:
        if (custom)
            for (std::size_t i = 0; i < custom->ids.size(); ++i)
                box.AddButton(custom->ids[i], (custom->ids[i] & kExtMsgDefaultBit) != 0, false,
                              QString::fromStdString(custom->captions[i]));
        break;
    }
    if (set != EMB_CUSTOM) box.SetIconKind(flags & EMB_ICONMASK);
    if (flags & EMB_CHECKBOX) box.AddCheckBox(kExtMsgCheckId, false, false, QString::fromLatin1(kCheckText));
    return box.DoModal();
}

}  // namespace

QString MarkupToHtml(const std::string& markup) {
    QString html = QStringLiteral("<html><body>");
    for (const Paragraph& p : parseMarkup(markup)) {
        // Zero margins make paragraphs follow each other like lines, and pre-wrap keeps repeated
        // spaces, which HTML would otherwise merge into one.
        html += p.centred ? QStringLiteral("<p align=\"center\" style=\"margin:0;white-space:pre-wrap;\">")
                          : QStringLiteral("<p style=\"margin:0;white-space:pre-wrap;\">");
        bool any = false;
        for (const Run& r : p.runs) {
            // Escaping happens for each run before the tags are added, so a "<" in the text is
            // shown and cannot open a tag.
            const QString t = QString::fromUtf8(r.bytes.data(), static_cast<int>(r.bytes.size())).toHtmlEscaped();
            if (t.isEmpty()) continue;
            any = true;
            const QString st = styleOf(r.fmt);
            html += st.isEmpty() ? t : QStringLiteral("<span style=\"") + st + QStringLiteral("\">") + t +
                                           QStringLiteral("</span>");
        }
        // An empty paragraph would have no line of its own, so the break keeps a blank line
        // visible.
        if (!any) html += QStringLiteral("<br />");
        html += QStringLiteral("</p>");
    }
    html += QStringLiteral("</body></html>");
    return html;
}

// Formats and alignment are lost and paragraphs are joined by LF, with none at the end: "\cA\n\pB"
// gives A and B on two lines.
std::string MarkupToPlain(const std::string& markup) {
    std::string out;
    bool first = true;
    for (const Paragraph& p : parseMarkup(markup)) {
        if (!first) out += "\n";
        first = false;
        for (const Run& r : p.runs) out += r.bytes;
    }
    return out;
}

// The mark bytes are removed from the text itself, so it cannot end its literal stretch early and
// have its later backslashes read as codes.
std::string MarkupLiteral(const std::string& text) {
    std::string out(1, kLiteralOn);
    for (char c : text)
        if (c != kLiteralOn && c != kLiteralOff) out.push_back(c);
    out.push_back(kLiteralOff);
    return out;
}

int ExtMessageBox(const char* text, MsgBoxFlags flags, int /*reserved*/, QWidget* parent) {
    if ((flags & EMB_BUTTONMASK) == EMB_CUSTOM) return 0;  // custom buttons only through ExtMessageBoxCustom
    return showBox(text ? text : "", flags, parent, nullptr);
}

// Pairs are taken up to the shorter of count and the caption list, and a null ids pointer gives no
// buttons at all.
int ExtMessageBoxCustom(const char* text, const std::vector<std::string>& captions, const int* ids, int count,
                        QWidget* parent) {
    CustomButtons custom;
    for (int i = 0; i < count && ids && i < static_cast<int>(captions.size()); ++i) {
        custom.captions.push_back(captions[i]);
        custom.ids.push_back(ids[i]);
    }
    return showBox(text ? text : "", EMB_CUSTOM, parent, &custom);
}

// ---- CExtMsgBox ----------------------------------------------------------------------

CExtMsgBox::CExtMsgBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("nyx-ext-msgbox"));
    m_caption = QApplication::applicationName();
    applyWindowFlags();
}

// Without an Escape button there is no close box. Set while the box is
// still hidden: changing the flags of a shown window hides it.
void CExtMsgBox::applyWindowFlags() {
    // CustomizeWindowHint switches off the default title bar parts, so only the ones named here
    // appear.
    Qt::WindowFlags f = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (m_escapeId != -1) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (f != windowFlags() && !isVisible()) setWindowFlags(f);
}

// If several entries ask to be default or escape, the last one added wins. Entries added after
// Layout get no control, because Layout creates the controls only once.
void CExtMsgBox::AddButton(int id, bool isDefault, bool isEscape, const QString& caption) {
    m_buttons.push_back({id, caption, 0});
    if (isDefault) m_defaultId = id;
    if (isEscape) m_escapeId = id;
    applyWindowFlags();
}

void CExtMsgBox::AddCheckBox(int id, bool isDefault, bool isEscape, const QString& caption) {
    m_buttons.push_back({id, caption, 3});
    m_ticked = false;
    if (isDefault) m_defaultId = id;
    if (isEscape) m_escapeId = id;
    applyWindowFlags();
}

// These setters only store their values. Layout reads them once, so calls after it do not change
// what is shown.
void CExtMsgBox::SetMessageText(const QString& text) { m_text = text; }
void CExtMsgBox::SetRichText(bool rich) { m_richText = rich; }
void CExtMsgBox::SetTitle(const QString& caption) { m_caption = caption; }
void CExtMsgBox::SetIconKind(unsigned iconBits) { SetIcon(iconOfKind(iconBits)); }

void CExtMsgBox::SetIcon(const QIcon& icon) {
    m_icon = icon;
    if (icon.isNull()) {
        m_iconSize = QSize(0, 0);
    } else {
        const int s = QApplication::style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        m_iconSize = QSize(s, s);
    }
}

// Integer arithmetic that drops the fraction: the left margin of 10 units gives 10 * 1500 / 1000 =
// 15 pixels, the top margin of 10 units gives 10 * 1625 / 1000 = 16.
int CExtMsgBox::metricPx(Metric m) const {
    const bool horizontal = m == LeftMargin || m == RightMargin || m == IconGap || m == ButtonInnerX ||
                            m == ButtonSpace || m == MinButtonText;
    return m_metrics[m] * (horizontal ? m_dluScaleX : m_dluScaleY) / 1000;
}

// Entry i of m_controls belongs to entry i of m_buttons. Before Layout there are no controls and
// the result is null.
QAbstractButton* CExtMsgBox::button(int id) const {
    for (std::size_t i = 0; i < m_buttons.size() && i < m_controls.size(); ++i)
        if (m_buttons[i].id == id) return m_controls[i];
    return nullptr;
}

void CExtMsgBox::Layout() {
    // DoModal and showEvent both call this method, so the second call must not create the controls
    // again.
    if (m_laidOut) return;
    m_laidOut = true;
    setWindowTitle(m_caption);
    // Dialog units at the program's fixed base units of 6 x 13 pixels.
    m_dluScaleX = 6 * 1000 / 4;
    m_dluScaleY = 13 * 1000 / 8;

    // Message: the narrowest width that keeps the height the text has at half
    // the screen's width.
    m_message = new QTextEdit(this);
    m_message->setReadOnly(true);
    m_message->setFrameShape(QFrame::NoFrame);
    m_message->setFocusPolicy(Qt::NoFocus);
    m_message->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_message->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_message->setTextInteractionFlags(Qt::NoTextInteraction);
    m_message->viewport()->setAutoFillBackground(false);
    m_message->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    // The default document margin would be counted in the measured size and make the box larger
    // than its text.
    m_message->document()->setDocumentMargin(0);
    if (m_richText) m_message->setHtml(m_text);
    else m_message->setPlainText(m_text);
    QTextDocument* doc = m_message->document();
    QScreen* screen = (parentWidget() ? parentWidget()->screen() : nullptr);
    if (!screen) screen = QGuiApplication::primaryScreen();
    auto heightAt = [doc](int width) {
        // Setting the width makes the document wrap its lines anew; rounding up keeps the last
        // line from being cut.
        doc->setTextWidth(width);
        return static_cast<int>(std::ceil(doc->size().height()));
    };
    const int half = (screen ? screen->availableGeometry().width() : 1024) / 2;
    const int h0 = heightAt(half);
    // the result is the narrowest width that was seen to keep h0, never the
    // last probe (which may have been one that needed another line)
    int lo = 0, hi = half, best = half;
    // Halving works because a wider text never needs more height. With half = 960 the first probe
    // is 480: if the height is still h0, 480 is kept and 239 is tried next; if not, the search
    // goes on from 481.
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (heightAt(mid) > h0) {
            lo = mid + 1;
        } else {
            best = mid;
            hi = mid - 1;
        }
    }
    // Measured again because the document still has the width of the last probe, which need not be
    // the best one.
    m_messageSize = QSize(best, heightAt(best));

    if (!m_icon.isNull()) {
        m_iconLabel = new QLabel(this);
        m_iconLabel->setPixmap(m_icon.pixmap(m_iconSize));
        m_iconLabel->setEnabled(true);
    }

    // Buttons: one common size from the widest and highest caption.
    const QFontMetrics fm(font());
    m_buttonSize = QSize(0, 0);
    for (const BTNDATA& b : m_buttons) {
        const QSize t = fm.size(Qt::TextSingleLine, b.caption);
        // The check box gets its own width, with room for the indicator, so its long caption does
        // not widen the push buttons.
        if (b.id == kExtMsgCheckId && b.kind == 3) {
            const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                                  style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
            m_checkBoxWidth = t.width() + indicator + 2 * metricPx(ButtonInnerX);
        } else {
            m_buttonSize.setWidth(std::max({m_buttonSize.width(), t.width(), metricPx(MinButtonText)}));
            m_buttonSize.setHeight(std::max(m_buttonSize.height(), t.height()));
        }
        QAbstractButton* w;
        if (b.kind == 3) {
            auto* cb = new QCheckBox(b.caption, this);
            // Keeps the state in a member for onButton, which adds it to the result.
            connect(cb, &QCheckBox::toggled, this, [this](bool on) { m_ticked = on; });
            w = cb;
        } else {
            auto* pb = new QPushButton(b.caption, this);
            pb->setAutoDefault(false);  // Enter is ours, not the dialog's default-button rule
            pb->setDefault(false);
            const int id = b.id;
            connect(pb, &QPushButton::clicked, this, [this, id] { onButton(id); });
            w = pb;
        }
        // keyPressEvent reads this property to learn which entry has the focus.
        w->setProperty("nyxButtonId", b.id);
        w->setFocusPolicy(Qt::StrongFocus);
        // The filter lets the box see Enter and Escape before the focused control does.
        w->installEventFilter(this);
        m_controls.push_back(w);
    }
    // The padding is added once, after the largest caption is known. The shortest captions still
    // get the minimum of 60 pixels plus 10 on each side, so no button is narrower than 80.
    m_buttonSize += QSize(2 * metricPx(ButtonInnerX), 2 * metricPx(ButtonInnerY));

    // Layout in client coordinates.
    int W = m_messageSize.width(), H = m_messageSize.height(), x0 = 0;
    if (!m_icon.isNull()) {
        // x0 becomes the left edge of the message area. With an icon 32 pixels wide it is 15 + 32,
        // and the left margin added below makes it 62.
        x0 = metricPx(IconGap) + m_iconSize.width();
        W += x0;
        H = std::max(H, m_iconSize.height());
    }
    x0 += metricPx(LeftMargin);
    const bool hasCheck = std::any_of(m_buttons.begin(), m_buttons.end(), [](const BTNDATA& b) { return b.kind == 3; });
    // The row holds push buttons only; the sum leaves room for one check box, which has its own
    // line.
    const int n = static_cast<int>(m_buttons.size()) - (hasCheck ? 1 : 0);
    // Without buttons the gap term is negative, hence the lower limit of 0. Two buttons 80 pixels
    // wide need 10 + 160 = 170.
    const int rowWidth = std::max(0, (n - 1) * metricPx(ButtonSpace) + n * m_buttonSize.width());
    W = std::max(W, rowWidth) + metricPx(RightMargin) + metricPx(LeftMargin);
    H = metricPx(MessageGap) + H + metricPx(BottomMargin) + metricPx(TopMargin) + m_buttonSize.height();
    if (hasCheck) H += m_buttonSize.height();
    setFixedSize(W, H);

    if (m_iconLabel) m_iconLabel->setGeometry(metricPx(LeftMargin), metricPx(TopMargin), m_iconSize.width(),
                                              m_iconSize.height());
    const int mw = m_messageSize.width() + 2;
    // Centres the message between x0 and the right margin, so a short text stays in the middle of
    // a box widened by its buttons.
    m_message->setGeometry((W + x0 - metricPx(RightMargin) - mw) / 2, metricPx(TopMargin), mw, m_messageSize.height());
    int x = (W - rowWidth) / 2;
    // This is the bottom line. A check box takes it, and the push buttons then move up by one
    // button height, for which H was enlarged above.
    const int rowY = H - metricPx(BottomMargin) - m_buttonSize.height();
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        if (m_buttons[i].kind == 3) {
            m_controls[i]->setGeometry((W - rowWidth) / 2, rowY, m_checkBoxWidth, m_buttonSize.height());
            continue;
        }
        m_controls[i]->setGeometry(x, rowY - (hasCheck ? m_buttonSize.height() : 0), m_buttonSize.width(),
                                   m_buttonSize.height());
        x += m_buttonSize.width() + metricPx(ButtonSpace);
    }

    // Children made while the box is being shown are not shown with it.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) child->show();

    // Focus: the default button, else the first button.
    QAbstractButton* focus = button(m_defaultId);
    // Only push buttons are considered first; a check box gets the focus only when the box has
    // nothing else.
    if (!focus)
        for (std::size_t i = 0; i < m_buttons.size(); ++i)
            if (m_buttons[i].kind == 0) { focus = m_controls[i]; break; }
    if (!focus && !m_controls.empty()) focus = m_controls.front();
    if (focus) {
        focus->setFocus(Qt::OtherFocusReason);
        // This gives the button the default look. Enter itself is handled by keyPressEvent, so the
        // dialog's own default-button rule does not come into play.
        if (auto* pb = qobject_cast<QPushButton*>(focus); pb && focus == button(m_defaultId)) pb->setDefault(true);
    }
    QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
    const QRect area = over ? over->geometry() : (screen ? screen->availableGeometry() : QRect(0, 0, W, H));
    move(area.center() - QPoint(W / 2, H / 2));
}

// Size, position and focus are settled before the box appears; the call from showEvent then
// returns at once.
int CExtMsgBox::DoModal() {
    Layout();
    return exec();
}

void CExtMsgBox::showEvent(QShowEvent* e) {
    Layout();
    QDialog::showEvent(e);
}

// Returning true keeps these keys from the focused button or check box. Others, such as Space,
// reach the control as usual.
bool CExtMsgBox::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        switch (k->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Cancel: keyPressEvent(k); return true;
        default: break;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void CExtMsgBox::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // The focused entry becomes the default; its control id is 16 bits wide.
        if (QWidget* f = focusWidget()) {
            const QVariant v = f->property("nyxButtonId");
            if (v.isValid()) {
                const int ctrlId = v.toInt() & 0xFFFF;
                for (const BTNDATA& b : m_buttons)
                    if (b.id == ctrlId) m_defaultId = ctrlId;
            }
        }
        e->accept();
        finishWith(m_defaultId);
        return;
    }
    case Qt::Key_Escape:
    case Qt::Key_Cancel:
        e->accept();  // consumed in every case
        if (m_escapeId != -1) finishWith(m_escapeId);
        return;
    default: QDialog::keyPressEvent(e);
    }
}

// Without an escape id the close request is refused and the box stays open until a button is
// chosen.
void CExtMsgBox::closeEvent(QCloseEvent* e) {
    if (m_escapeId != -1) {
        e->accept();
        finishWith(m_escapeId);
    } else {
        e->ignore();
    }
}

// Replaces the base behaviour, which would end the box with 0, a value that callers read as "no
// answer".
void CExtMsgBox::reject() {
    if (m_escapeId != -1) finishWith(m_escapeId);
}

void CExtMsgBox::finishWith(int id) { done(id); }

// A click on a button with id 0x10006 returns 6, or 0x1006 when the check box is ticked.
void CExtMsgBox::onButton(int id) { finishWith((id & 0xFFFF) + (m_ticked ? kExtMsgCheckId : 0)); }
