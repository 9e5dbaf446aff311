/*
 * Keeps four views of the region of interest in step: the number fields, the picture, the size
 * label and the camera settings behind copy_. RefreshFromCopy loads binning, steps, limits and ROI
 * from those settings. After that, the handlers registered in the constructor turn edits, arrow
 * clicks, binning or format choices and slider moves into a new roi_ or new field values. Those
 * paths end in ApplyRoi, which writes the ROI back to the settings and reports it. Flags such as
 * ready_, refreshing_, rebinning_ and an open popup_ hold that report back while a larger step is
 * still running.
 */
#include "sensor_size_page.h"

#include "icon_button.h"
#include "medit1.h"
#include "options_dlg.h"
#include "page_choice.h"
#include "translate_dialog.h"

#include "controls/vq4dlg_controls.h"
#include "os/hwnd.h"
#include "qt/balloon.h"
#include "qt/control_classes.h"
#include "qt/controls.h"
#include "qt/exchange.h"
#include "qt/message.h"
#include "qt/resources.h"

#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStyle>

#include <algorithm>
#include <cstdio>

namespace nyx::dlg {
namespace {

using roi::Edge;
namespace ctl = vq4dlg_controls;

constexpr int kPictureId = 1049, kSetMaxId = 1050, kSizeId = 1053;
constexpr int kHBinId = 1045, kVBinId = 1046, kStdRadioId = 1047, kExtRadioId = 1048;
constexpr int kStdLabelId = 1052, kExtLabelId = 1051;
constexpr std::uint32_t kFocusLossY0 = 0x800A, kFocusLossY1 = 0x800B, kFocusLossX0 = 0x800C, kFocusLossX1 = 0x800D;
// Capability bits that RefreshFromCopy tests in dwGeneralCapsDESC1; a set bit makes the ROI
// symmetric on that axis unless the software ROI is on.
constexpr DWORD kCapsSymV = 1u << 23, kCapsSymH = 1u << 24;
constexpr std::uint32_t kBalloonOptions = qt::BALLOON_CLOSE_ON_MOUSEMOVE | qt::BALLOON_CLOSE_ON_KEY | qt::BALLOON_NO_FADE;
constexpr std::uint32_t kRoiBalloonMs = 3500;

// Ties one ROI edge to its controls and to the message its field sends on losing the focus.
// Wiring, data exchange and enabling loop over the table, so an edge is handled the same way
// everywhere.
struct EdgeControls {
    Edge edge;
    int field, upDown, button;
    std::uint32_t focusLoss;
};
constexpr EdgeControls kEdges[] = {
    {Edge::X0, 1034, 1041, 1042, kFocusLossX0},
    {Edge::Y0, 1024, 1037, 1038, kFocusLossY0},
    {Edge::X1, 1036, 1043, 1044, kFocusLossX1},
    {Edge::Y1, 1030, 1039, 1040, kFocusLossY1},
};
// Returns a reference, so there has to be a row to fall back on; with the four edges all in the
// table the fallback is not reached for a valid edge.
const EdgeControls& controlsOf(Edge e) {
    for (const auto& c : kEdges)
        if (c.edge == e) return c;
    return kEdges[0];
}
bool horizontal(Edge e) { return e == Edge::X0 || e == Edge::X1; }
// The opposite edge on the same axis, which has to move along when the axis is symmetric.
Edge partnerOf(Edge e) {
    switch (e) {
    case Edge::X0: return Edge::X1;
    case Edge::X1: return Edge::X0;
    case Edge::Y0: return Edge::Y1;
    case Edge::Y1: return Edge::Y0;
    }
    return e;
}

std::string sizeText(int w, int h) {
    // Two ints of at most 11 characters, the x and the terminator need 24 bytes, so the text is
    // never cut.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%dx%d", w, h);
    return buf;
}
// An empty or non-numeric text gives 0. Larger numbers are cut to a million either way, which
// keeps later int arithmetic on edges far from overflow.
int parseNumber(const QString& text) {
    bool ok = false;
    const long long v = text.trimmed().toLongLong(&ok);
    return ok ? static_cast<int>(std::clamp<long long>(v, -1000000, 1000000)) : 0;
}
// Saturates instead of wrapping: 70000 becomes 65535, where a plain cast would give 4464, and -5
// becomes 0.
WORD toWord(int v) { return static_cast<WORD>(std::clamp(v, 0, 0xFFFF)); }
QString opt2(const char* text) { return translate(QString::fromLatin1(text), u"Options2"); }

}  // namespace

void COptionsDlgSensorSize::registerClasses() {
    // The lambda runs as the initialiser of a local static, so it runs on the first call and
    // further pages find the classes registered.
    static const bool done = [] {
        CMEdit1::registerClass();
        registerSliderButtonClass();
        return true;
    }();
    (void)done;
}

COptionsDlgSensorSize::COptionsDlgSensorSize(QWidget* parent) : COptionsDlgChildBase(147, parent) {
    for (const auto& c : kEdges) {
        const Edge e = c.edge;
        // Runs on each text change, with committing_ normally false, so roi::commitEdge can tell a
        // number still being typed from a finished one.
        onCommand(c.field, qt::EN_CHANGE, [this, e](qt::Notification&) { CommitEdge(e); });
        qt::onMessage(this, c.focusLoss, [this, e](const os::WndMessage&) {
            // Leaving the field finishes the entry. The flag is raised just for this call, because
            // CommitEdge copies it into the input of the ROI rules.
            committing_ = true;
            CommitEdge(e, true);
            committing_ = false;
            return LRESULT{0};
        });
        onScroll(c.upDown, [this, e](qt::Notification&) { OnUpDown(e); });
    }
    onCommand(kHBinId, qt::CBN_SELCHANGE, [this](qt::Notification&) { OnBinning(false); });
    onCommand(kVBinId, qt::CBN_SELCHANGE, [this](qt::Notification&) { OnBinning(true); });
    onCommand(kStdRadioId, qt::BN_CLICKED, [this](qt::Notification&) { OnFormat(); });
    onCommand(kExtRadioId, qt::BN_CLICKED, [this](qt::Notification&) { OnFormat(); });
    onCommand(kSetMaxId, qt::BN_CLICKED, [this](qt::Notification&) { SetRoiToMax(); });
    // The slider buttons and the popup talk to the page through messages: wParam carries the
    // button id for a press and the slider position for a move.
    qt::onMessage(this, ctl::WM_CTRL_PRESSED, [this](const os::WndMessage& m) {
        OnSliderPressed(static_cast<int>(m.wParam));
        return LRESULT{0};
    });
    qt::onMessage(this, ctl::WM_SLIDER_MOVED, [this](const os::WndMessage& m) {
        OnSliderMoved(static_cast<int>(m.wParam));
        return LRESULT{0};
    });
    qt::onMessage(this, ctl::WM_SLIDER_CLOSED, [this](const os::WndMessage&) {
        OnSliderClosed();
        return LRESULT{0};
    });
}

// The page deletes the popup itself: here if it is still open, otherwise in OnSliderClosed, which
// also clears the pointer.
COptionsDlgSensorSize::~COptionsDlgSensorSize() { delete popup_; }

int COptionsDlgSensorSize::fieldId(Edge e) { return controlsOf(e).field; }
CMEdit1* COptionsDlgSensorSize::field(Edge e) const { return itemAs<CMEdit1>(fieldId(e)); }
// Returns the member behind a field by reference, so data exchange and CommitEdge can read and
// replace an edge's value without a switch of their own.
int& COptionsDlgSensorSize::number(Edge e) {
    switch (e) {
    case Edge::X0: return x0_;
    case Edge::Y0: return y0_;
    case Edge::X1: return x1_;
    case Edge::Y1: return y1_;
    }
    return x0_;
}

// Read from the settings at each call rather than cached, so a change of the flag counts from the
// next call on.
bool COptionsDlgSensorSize::softRoi() const { return (copy_->strAPIManager.wAPIFlags & 1) != 0; }
// The extended format is ruled out for two sensor types, and for any sensor that reports a zero
// extended width or height.
bool COptionsDlgSensorSize::noExtendedFormat() const {
    const auto& d = copy_->strSensor.strDescription;
    return d.wSensorTypeDESC == 0x1010 || d.wSensorTypeDESC == 0x1011 || d.wMaxWidthExtDESC == 0 ||
           d.wMaxHeightExtDESC == 0;
}

void COptionsDlgSensorSize::doDataExchange(qt::DataExchange& dx) {
    for (const auto& c : kEdges) {
        // On saving, the fields go through parseNumber, so a field the user has emptied arrives as
        // 0 and is left to the ROI rules.
        if (dx.save) number(c.edge) = parseNumber(itemText(c.field));
        else setItemText(c.field, QString::number(number(c.edge)));
    }
    qt::ddxRadio(dx, kStdRadioId, radio_);
    qt::ddxText(dx, kStdLabelId, stdText_);
    qt::ddxText(dx, kExtLabelId, extText_);
    qt::ddxText(dx, kSizeId, sizeText_);
}

void COptionsDlgSensorSize::exchange(bool save) {
    // The former lock state is put back instead of plain false, so a call made while notifications
    // are already locked does not unlock them early. Without the lock, writing a field could raise
    // EN_CHANGE and re-enter CommitEdge.
    const bool was = notifyLocked();
    setNotifyLocked(true);
    updateData(save);
    setNotifyLocked(was);
}

bool COptionsDlgSensorSize::onInitDialog() {
    registerClasses();
    // One validator, owned by the page, serves all four fields. It also accepts an empty text, so
    // a number can be deleted before a new one is typed.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), this);
    for (const auto& c : kEdges) {
        if (auto* f = field(c.edge)) {
            f->SetKillFocusMessage(c.focusLoss);
            f->setValidator(digits);
        }
        if (auto* b = dynamic_cast<ctl::CMButton*>(item(c.button))) {
            b->SetThemeHelper(&ctl::g_ThemeHelper);
            if (!horizontal(c.edge)) {
                // beside the up-down control that sits at the field's right edge
                const QRect f = item(c.field)->geometry();
                const int arrow = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
                // QRect::right() is the last pixel inside, hence the + 1. A field at 100 with
                // width 40 ends at 139; with an arrow width of 16 the button starts at 156.
                b->move(f.right() + 1 + arrow, f.top());
            }
        }
        if (auto* ud = itemAs<qt::UpDown>(c.upDown)) {
            ud->setBuddy(field(c.edge));
            // The vertical edges get the range backwards. By the Win32 up-down convention a lower
            // bound above the upper one reverses the arrows, which suits rows counted from the
            // top.
            if (horizontal(c.edge)) ud->setRange(0, 4095);
            else ud->setRange(4095, 0);
        }
    }
    // Format and radio button are set to standard together, so the settings cannot keep a format
    // whose button is disabled.
    if (noExtendedFormat()) {
        copy_->strSensor.wSensorFormat = 0;
        radio_ = 0;
        enableItem(kExtRadioId, false);
        enableItem(kExtLabelId, false);
    }
    return COptionsDlgChildBase::onInitDialog();
}

// Edges are 1-based and inclusive, so the largest ROI starts at 1,1 and its x1 and y1 are also its
// width and height. Needs formatMax_, binning and steps to be current.
void COptionsDlgSensorSize::computeLimit() {
    limit_ = {1, 1, roi::limitOf(formatMax_.width(), hbin_, hwStepX_), roi::limitOf(formatMax_.height(), vbin_, hwStepY_)};
}

void COptionsDlgSensorSize::RefreshFromCopy() {
    // Loading is not an edit: while this is set, ApplyRoi fills fields and settings but reports
    // nothing.
    refreshing_ = true;
    NYX_Camera& c = *copy_;
    NYX_Sensor& s = c.strSensor;
    const NYX_Description& d = s.strDescription;
    const bool soft = softRoi();
    hbin_ = s.wBinHorz;
    vbin_ = s.wBinVert;
    // A camera without a step on either axis has no adjustable ROI. One non-zero step is enough to
    // keep ROI editing, and once set the flag stays for the life of the page.
    if (d.wRoiHorzStepDESC == 0 && d.wRoiVertStepDESC == 0) noRoi_ = true;
    const WORD type = c.strGeneral.strCamType.wCameraType;
    // Horizontal symmetry is forced by running more than one ADC, by certain camera types or by
    // the capability bit. The software ROI lifts it, since the camera then no longer cuts the
    // image.
    symH_ = !soft && ((d.wNumADCsDESC > 1 && s.wADCOperation != 1) || type == 0x1000 || type == 0x1010 ||
                      type == 0x1020 || (d.dwGeneralCapsDESC1 & kCapsSymH));
    symV_ = !soft && (type == 0x1000 || type == 0x1010 || type == 0x1020 || type == 0x1300 || type == 0x1302 ||
                      type == 0x1310 || (d.dwGeneralCapsDESC1 & kCapsSymV));
    stepX_ = soft ? d.wSoftRoiHorzStepDESC : d.wRoiHorzStepDESC;
    stepY_ = soft ? d.wSoftRoiVertStepDESC : d.wRoiVertStepDESC;
    // The camera's own ROI grid binds the edges only while the camera cuts
    // the image: with the software ROI the SDK puts a camera ROI on that grid
    // around any rectangle, so the rectangle reaches the last binned pixel.
    // A software step of 0 describes no software grid: the camera's stays.
    hwStepX_ = soft && stepX_ >= 1 ? stepX_ : d.wRoiHorzStepDESC;
    // With the software ROI on, a software step of 4 and a camera step of 32 give 4 here; a
    // software step of 0 gives 32. With it off the result is 32 in both cases.
    hwStepY_ = soft && stepY_ >= 1 ? stepY_ : d.wRoiVertStepDESC;
    minW_ = d.wMinRoiWidthDESC;
    minH_ = d.wMinRoiHeightDESC;
    const auto& m = c.strAPIManager;
    roi_ = soft ? roi::Rect{m.wSoftRoiX0, m.wSoftRoiY0, m.wSoftRoiX1, m.wSoftRoiY1}
                : roi::Rect{s.wRoiX0, s.wRoiY0, s.wRoiX1, s.wRoiY1};
    // Binning above the camera's maximum is lowered in the settings as well, so page and settings
    // agree.
    if (hbin_ > d.wMaxBinHorzDESC) hbin_ = s.wBinHorz = d.wMaxBinHorzDESC;
    if (vbin_ > d.wMaxBinVertDESC) vbin_ = s.wBinVert = d.wMaxBinVertDESC;
    // Comes after the cut to the maximum, because a maximum of 0 would bring back a 0, and
    // OnFormat divides by these values.
    hbin_ = roi::atLeastOne(hbin_);
    vbin_ = roi::atLeastOne(vbin_);

    // Selects the current binning in a list and returns its index, or 0 if it is not listed. The
    // list is filled only until the page is ready; later refreshes just move the selection.
    const auto fillBinning = [this](int id, int maxBin, int stepping, int bin, int fallback) {
        auto* cb = itemAs<qt::ComboBox>(id);
        if (!cb) return 0;
        if (!ready_) {
            cb->resetContent();
            // Stepping 1 counts up by one, anything else doubles: a maximum of 8 gives 1 to 8 in
            // the first case and 1, 2, 4, 8 in the second.
            for (int b = 1; b <= maxBin; b = stepping == 1 ? b + 1 : b * 2) cb->addString(QString::number(b));
        }
        const int at = cb->findStringExact(-1, QString::number(bin));
        cb->setCurSel(at >= 0 ? at : fallback);
        return at >= 0 ? at : 0;
    };
    const int hAt = fillBinning(kHBinId, d.wMaxBinHorzDESC, d.wBinHorzSteppingDESC, hbin_, 0);
    // A vertical binning that is not in its list falls back to the position found for the
    // horizontal one.
    fillBinning(kVBinId, d.wMaxBinVertDESC, d.wBinVertSteppingDESC, vbin_, hAt);

    if (d.wMaxHeightExtDESC < d.wMaxHeightStdDESC) setItemText(kExtRadioId, translate(QStringLiteral("alternative"), u"Options"));
    extMax_ = QSize(d.wMaxWidthExtDESC, d.wMaxHeightExtDESC);
    extText_ = sizeText(extMax_.width(), extMax_.height());
    stdMax_ = QSize(d.wMaxWidthStdDESC, d.wMaxHeightStdDESC);
    stdText_ = sizeText(stdMax_.width(), stdMax_.height());
    // There are just two format buttons, so an unknown value is treated as standard before it
    // reaches radio_.
    if (s.wSensorFormat > 1) s.wSensorFormat = 0;
    radio_ = s.wSensorFormat;
    formatMax_ = radio_ == 0 ? stdMax_ : extMax_;
    computeLimit();

    // Has to follow computeLimit: the loaded rectangle is fitted to the limit of the current
    // format and binning before anything shows it.
    roi_ = roi::clampLoaded(roi_, limit_.x1, limit_.y1, symH_, symV_);
    setPictureFromRoi();
    // Without an adjustable ROI the loaded rectangle is dropped for the full frame and its
    // controls are disabled.
    if (noRoi_) {
        roi_ = limit_;
        setWholePicture();
        ApplyRoi(false);
        enableRoiControls(false);
    }
    ApplyRoi(false);
    redrawPicture();
    refreshing_ = false;
}

// Both edges belong to the ROI, hence the + 1: edges 101 and 200 span 100 pixels.
void COptionsDlgSensorSize::updateSizeText() { sizeText_ = sizeText(roi_.x1 - roi_.x0 + 1, roi_.y1 - roi_.y0 + 1); }

void COptionsDlgSensorSize::writeRoiToCopy() {
    NYX_Sensor& s = copy_->strSensor;
    // The camera ROI is filled in either mode, since WriteSizeGroup sends these four values; the
    // software ROI is a second copy kept equal to them.
    s.wRoiX0 = toWord(roi_.x0), s.wRoiY0 = toWord(roi_.y0), s.wRoiX1 = toWord(roi_.x1), s.wRoiY1 = toWord(roi_.y1);
    if (softRoi()) {
        auto& m = copy_->strAPIManager;
        m.wSoftRoiX0 = s.wRoiX0, m.wSoftRoiY0 = s.wRoiY0, m.wSoftRoiX1 = s.wRoiX1, m.wSoftRoiY1 = s.wRoiY1;
    }
}

// Moves the ROI in one of two directions, then stores and reports it. With true the fields are the
// source and become roi_; with false roi_ is the source and the fields are rewritten.
void COptionsDlgSensorSize::ApplyRoi(bool fromFields) {
    if (fromFields) {
        exchange(true);
        roi_ = {x0_, y0_, x1_, y1_};
        setPictureFromRoi();
        redrawPicture();
        updateSizeText();
        // Only the size label is set. A full exchange here would rewrite the field the user is
        // typing in.
        setItemText(kSizeId, QString::fromStdString(sizeText_));
    } else {
        x0_ = roi_.x0, y0_ = roi_.y0, x1_ = roi_.x1, y1_ = roi_.y1;
        updateSizeText();
        exchange(false);
    }
    writeRoiToCopy();
    // No report before the page is ready, during loading, during rebinning (OnBinning reports by
    // itself) or while a slider is open. The slider's result is reported once, when it closes.
    if (ready_ && !refreshing_ && !rebinning_ && popup_ == nullptr) NotifyChange(2, 4);
}

// Runs one edge through roi::commitEdge: gathers the old and new value with the rules of its axis,
// takes over any corrected numbers, and lets ApplyRoi make them the ROI.
void COptionsDlgSensorSize::CommitEdge(Edge e, bool focusLoss) {
    if (!ready_) return;
    const bool h = horizontal(e);
    roi::EdgeInput in;
    in.edge = e;
    // Must be taken before exchange(true), which overwrites this member with the field's text.
    in.old = number(e);
    exchange(true);
    in.value = number(e);
    auto* f = field(e);
    in.typed = f && f->IsModified();
    in.committing = committing_;
    in.buttonHeld = heldButton_ != nullptr;
    in.focusLoss = focusLoss;
    in.step = h ? stepX_ : stepY_;
    in.limit = h ? limit_.x1 : limit_.y1;
    // The smallest distance between the edges, one less than the smallest size: a minimum width of
    // 16 gives 15, so x0 = 1 needs x1 of at least 16.
    in.minExtent = h ? minX() : minY();
    in.roi = roi_;
    in.sym = h ? symH_ : symV_;
    const roi::EdgeResult r = roi::commitEdge(in);
    if (r.textSet) number(e) = r.text;
    if (r.partnerSet) number(partnerOf(e)) = r.partnerText;
    // Corrected numbers must reach the fields first, because ApplyRoi(true) reads the fields again
    // and would bring the old text back. Without a correction the typed text is left alone.
    if (r.textSet || r.symmetryRan) {
        updateSizeText();
        exchange(false);
    }
    ApplyRoi(true);
}

void COptionsDlgSensorSize::OnUpDown(Edge e) {
    // Clears the typed mark on both fields of the axis, so the rules treat the value as coming
    // from the arrows and not from the keyboard.
    for (Edge a : {e, partnerOf(e)})
        if (auto* f = field(a)) f->ClearModified();
    committing_ = true;
    CommitEdge(e);
    committing_ = false;
}

void COptionsDlgSensorSize::OnBinning(bool vertical) {
    auto* cb = itemAs<qt::ComboBox>(vertical ? kVBinId : kHBinId);
    if (!cb || cb->curSel() < 0) return;
    const int next = roi::atLeastOne(parseNumber(cb->itemText(cb->curSel())));
    NYX_Sensor& s = copy_->strSensor;
    // These references pick the axis, so the same steps serve both directions and write straight
    // into the members.
    int& bin = vertical ? vbin_ : hbin_;
    int& e0 = vertical ? roi_.y0 : roi_.x0;
    int& e1 = vertical ? roi_.y1 : roi_.x1;
    // Needs the old binning next to the new one to rescale the edges, so it runs before bin is
    // replaced.
    const roi::RebinResult r =
        roi::rebinAxis(e0, e1, bin, next, vertical ? stepY_ : stepX_, vertical ? hwStepY_ : hwStepX_,
                       vertical ? formatMax_.height() : formatMax_.width(), vertical ? symV_ : symH_);
    bin = next;
    (vertical ? s.wBinVert : s.wBinHorz) = static_cast<WORD>(next);
    (vertical ? limit_.y1 : limit_.x1) = r.limit;
    e0 = r.e0;
    e1 = r.e1;
    // The camera takes the binning before the ROI that fits it: the ROI is
    // reported once, after the binning.
    rebinning_ = true;
    // Puts the rescaled edges into the fields first, since both CommitEdge calls below read their
    // values from there.
    ApplyRoi(false);
    committing_ = true;
    CommitEdge(vertical ? Edge::Y0 : Edge::X0);
    CommitEdge(vertical ? Edge::Y1 : Edge::X1);
    committing_ = false;
    rebinning_ = false;
    NotifyChange(2, vertical ? 2 : 1);
    NotifyChange(2, 4);
}

void COptionsDlgSensorSize::OnFormat() {
    // Brings radio_ up to date with the button just clicked; the lines below depend on it.
    exchange(true);
    formatMax_ = radio_ == 0 ? stdMax_ : extMax_;
    // The integer division drops an incomplete binned pixel: 2048 pixels at binning 3 leave 682
    // columns before the cuts to the step grids.
    limit_.x1 = roi::cutToStep(roi::cutToStep(formatMax_.width() / hbin_, stepX_), hwStepX_);
    limit_.y1 = roi::cutToStep(roi::cutToStep(formatMax_.height() / vbin_, stepY_), hwStepY_);
    copy_->strSensor.wSensorFormat = static_cast<WORD>(radio_);
    // The format is reported before the new ROI, which ApplyRoi reports below, so the camera knows
    // the frame that the ROI refers to.
    NotifyChange(2, 3);
    roi_ = limit_;
    setWholePicture();
    ApplyRoi(false);
    redrawPicture();
}

// Also used by OnOtherPageChanged, as the full frame satisfies any symmetry rule.
void COptionsDlgSensorSize::SetRoiToMax() {
    roi_ = limit_;
    setWholePicture();
    ApplyRoi(false);
    redrawPicture();
}

void COptionsDlgSensorSize::enableRoiControls(bool enable) {
    for (const auto& c : kEdges) {
        enableItem(c.field, enable);
        enableItem(c.upDown, enable);
        enableItem(c.button, enable);
    }
    enableItem(kPictureId, enable);
    enableItem(kSetMaxId, enable);
}

// What the camera lacks wins over the request: ROI controls stay disabled without an adjustable
// ROI, and the extended format stays disabled where there is none.
void COptionsDlgSensorSize::EnablePage(bool enable) {
    enableRoiControls(enable && !noRoi_);
    for (int id : {kHBinId, kVBinId, kStdRadioId, kStdLabelId}) enableItem(id, enable);
    const bool ext = enable && !noExtendedFormat();
    enableItem(kExtRadioId, ext);
    enableItem(kExtLabelId, ext);
    setEnabled(enable);
    COptionsDlgChildBase::EnablePage(enable);
}

void COptionsDlgSensorSize::OnOtherPageChanged(int group, int item) {
    // Only a change of the ADC operation matters to this page, as it can switch the horizontal
    // symmetry.
    if (group != 3 || item != 1) return;
    const NYX_Camera& c = *copy_;
    symH_ = !softRoi() && c.strSensor.strDescription.wNumADCsDESC > 1 && c.strSensor.wADCOperation != 1;
    if (c.strSensor.wADCOperation == 2) {
        QWidget* anchor = this;
        if (dialog_) {
            // The balloon points at the control that caused the change if it exists, else at its
            // page, else at this page.
            if (auto* misc = dialog_->page(PageSlot::SensorMisc)) anchor = misc->item(1055) ? misc->item(1055) : misc;
        }
        qt::Balloon::showAt(anchor, opt2("ROI info!"),
                            opt2("The ROI will be forced to be") + QStringLiteral("\r\n") +
                                opt2("symmetrical in horz. direction") + QStringLiteral("."),
                            qt::BalloonIcon::Information, kBalloonOptions, kRoiBalloonMs);
    }
    SetRoiToMax();
}

// ---- popup sliders ---------------------------------------------------------------

void COptionsDlgSensorSize::OnSliderPressed(int buttonId) {
    const EdgeControls* c = nullptr;
    for (const auto& e : kEdges)
        if (e.button == buttonId) c = &e;
    auto* button = c ? dynamic_cast<ctl::CMButton*>(item(buttonId)) : nullptr;
    // One slider at a time: a press while a popup is open, or from an id outside the table, is
    // ignored.
    if (!button || popup_) return;
    button->SetHeld(true);
    heldButton_ = button;
    popupEdge_ = c->edge;
    const bool h = horizontal(c->edge);
    // The bounds are fixed at the press and reused for each move until the popup closes.
    popupBounds_ = roi::sliderBounds(c->edge, roi_, h ? limit_.x1 : limit_.y1, h ? minX() : minY(), h ? symH_ : symV_);
    QPoint anchor = QCursor::pos();
    const QRect b(button->mapToGlobal(QPoint(0, 0)), button->size());
    // A horizontal slider opens right below the button at the mouse's x; a vertical one opens at
    // the button's left edge at the mouse's y.
    if (h) anchor.setY(b.bottom() + 1);
    else anchor.setX(b.left());
    popup_ = new ctl::CSliderPopup(anchor, roi::sliderPosition(number(c->edge), popupBounds_), ctl::WM_SLIDER_MOVED,
                                   ctl::WM_SLIDER_CLOSED, this, !h);
}

void COptionsDlgSensorSize::OnSliderMoved(int position) {
    auto* f = field(popupEdge_);
    if (!f || !popup_) return;
    const bool h = horizontal(popupEdge_);
    const int value = roi::sliderValue(popupEdge_, position, popupBounds_, h ? stepX_ : stepY_);
    if (h ? symH_ : symV_) {
        if (auto* p = field(partnerOf(popupEdge_))) p->setWindowText(QString::number((h ? limit_.x1 : limit_.y1) - value));
    }
    // Unlike exchange, this does not lock notifications, so the field's EN_CHANGE handler can run
    // CommitEdge, with buttonHeld true while the button is down.
    f->setWindowText(QString::number(value));
    updateSizeText();
    exchange(false);
}

void COptionsDlgSensorSize::OnSliderClosed() {
    delete popup_;
    // Must be cleared before ApplyRoi below, which reports nothing while popup_ is set; otherwise
    // the final slider value would never be reported.
    popup_ = nullptr;
    auto* button = heldButton_;
    if (button) {
        button->SetHeld(false);
        button->update();
    }
    heldButton_ = nullptr;
    ApplyRoi(true);
}

}  // namespace nyx::dlg
