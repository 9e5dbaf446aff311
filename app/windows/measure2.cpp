/*
 * Runs a dialog that measures the non-uniformity and noise of an image inside adjustable borders.
 * A button press reads the fields, remembers the kind of measurement and posts a request to the
 * frame. The calculation takes place when SetImageData is called with the pixels; it stores the
 * image, measures into state_ and refreshes the fields. state_ is shared by the inputs and the
 * results, and doDataExchange is the link between it and the controls.
 */
#include "windows/measure2.h"

#include "controls/monitorrect.h"
#include "services/registryvalues.h"
#include "services/gui/aboutdlg.h"

#include "os/hwnd.h"
#include "qt/exchange.h"

#include <QCloseEvent>
#include <QLineEdit>

#include <optional>
#include <stdexcept>

using nyx::qt::DataExchange;

namespace {
constexpr const char* kNotAvailable = "n/a";

// Registers the dialogs before the lookup, so the template can be found whichever window opens
// first. The constructor calls this for its base class, so a missing template makes the
// construction throw.
const nyx::qt::DialogTemplate& Template790() {
    RegisterVelmoraDialogs();
    const nyx::qt::DialogTemplate* t = nyx::qt::findTemplate("velmora", IDD_MEASURE2);
    if (!t) throw std::runtime_error("no dialog template 790 in velmora");
    return *t;
}

// A result shown as a number, or "n/a" when it could not be computed.
void ShowResult(DataExchange& dx, int id, const std::optional<double>& value) {
    if (dx.save) return;  // read-only results are never read back
    // ddxText can also write to its argument, so it gets a local copy of the const value.
    if (value) {
        double v = *value;
        nyx::qt::ddxText(dx, id, v);
    } else {
        dx.dialog.setItemText(id, QString::fromLatin1(kNotAvailable));
    }
}
}  // namespace

CMeasure2::CMeasure2(ICamWinFrame* mainFrame, QWidget* parent)
    : nyx::qt::Dialog(Template790(), parent), mainFrame_(mainFrame) {
    // The check boxes exchange ints while the calculation reads bools. Copying here makes both
    // agree before the first exchange.
    state_.includeExtremes = includeExtremes_ != 0;
    state_.highPass = highPass_ != 0;
}

// Does nothing if closeEvent has already saved the position.
CMeasure2::~CMeasure2() { SavePosition(); }

void CMeasure2::doDataExchange(DataExchange& dx) {
    using namespace nyx::qt;
    Dialog::doDataExchange(dx);
    areanoise::Borders& b = state_.borders;
    ddxText(dx, kDsnuInput, state_.dsnuReference);
    ddxText(dx, kOffset, state_.darkOffset);
    ddxText(dx, kLeft, b.left);
    // Each range check directly follows the transfer of its own field, so it tests the border just
    // read.
    ddvMinMaxInt(dx, b.left, 0, 100);
    ddxText(dx, kRight, b.right);
    ddvMinMaxInt(dx, b.right, 0, 100);
    ddxText(dx, kTop, b.top);
    ddvMinMaxInt(dx, b.top, 0, 100);
    ddxText(dx, kBottom, b.bottom);
    ddvMinMaxInt(dx, b.bottom, 0, 100);
    ShowResult(dx, kPrnu, state_.prnu);
    ShowResult(dx, kDsnuResult, state_.dsnu);
    // The counts are results as well, so they are written to the fields but never read back.
    if (!dx.save) ddxText(dx, kBeyond5, state_.beyond5);
    ShowResult(dx, kMean, state_.mean);
    if (!dx.save) ddxText(dx, kBeyond6, state_.beyond6);
    ddxCheck(dx, kIncludeExtremes, includeExtremes_);
    ddxCheck(dx, kHighPass, highPass_);
    ShowResult(dx, kRms, state_.rms);
    state_.includeExtremes = includeExtremes_ != 0;
    state_.highPass = highPass_ != 0;
    if (!dx.save) {
        // a number longer than its field shows its leading digits, not its last ones
        for (int id : {kDsnuInput, kOffset, kPrnu, kDsnuResult, kMean, kRms, kBeyond5, kBeyond6})
            if (auto* edit = itemAs<QLineEdit>(id)) edit->setCursorPosition(0);
    }
}

bool CMeasure2::onInitDialog() {
    Dialog::onInitDialog();
    int x = GetRegistryDword("2MeasX");
    int y = GetRegistryDword("2MeasY");
    g_DesktopRect.ClampPosition(x, y, width(), height());
    move(PlaceNewWindow(QPoint(x, y), size(), nullptr, this));
    onCommand(kCalcDsnu, nyx::qt::BN_CLICKED, [this](nyx::qt::Notification&) { OnCalc(areanoise::Kind::Dsnu); });
    onCommand(kCalcPrnu, nyx::qt::BN_CLICKED, [this](nyx::qt::Notification&) { OnCalc(areanoise::Kind::Prnu); });
    // Reads the whole dialog, not just the box, and starts no measurement; the new setting counts
    // from the next SetImageData.
    onCommand(kIncludeExtremes, nyx::qt::BN_CLICKED, [this](nyx::qt::Notification&) { updateData(true); });
    onCommand(kHighPass, nyx::qt::BN_CLICKED, [this](nyx::qt::Notification&) { updateData(true); });
    initialised_ = true;
    return true;
}

// Only prepares and asks. measurement_ has to be set before the post, and if both buttons are
// pressed before an image arrives, the last one decides.
void CMeasure2::OnCalc(areanoise::Kind kind) {
    updateData(true);  // a refused border shows its message; the measurement still runs
    state_.borders.Normalise();
    measurement_ = kind;
    Post(0);
}

// Sends 0 to request a measurement and 1 when closing. Posting returns at once, so the frame's
// answer cannot run inside the button handler.
void CMeasure2::Post(WPARAM w) {
    if (mainFrame_) nyx::os::postMessage(mainFrame_->FrameWindow(), measure::WM_MEASURE2_CMD, w, 0);
}

void CMeasure2::SetImageData(const std::uint16_t* pixels, std::uint16_t width, std::uint16_t height, int bits,
                             bool upperAligned) {
    // The measurement works on image_, so pixels is not used after this call.
    areanoise::CopyImage(image_, pixels, width, height, bits, upperAligned);
    areanoise::Measure(state_, image_, measurement_);
    ShowResults();
}

void CMeasure2::ShowResults() { updateData(false); }

void CMeasure2::closeEvent(QCloseEvent* e) {
    Post(1);
    // Saved while the window is still in place, before the base class handles the close.
    SavePosition();
    Dialog::closeEvent(e);
}

void CMeasure2::SavePosition() {
    // The first save wins, and a dialog that was never initialised leaves the stored position
    // alone.
    if (positionSaved_ || !initialised_) return;
    positionSaved_ = true;
    const QPoint at = pos();
    SetRegistryDword("2MeasX", static_cast<DWORD>(at.x()));
    SetRegistryDword("2MeasY", static_cast<DWORD>(at.y()));
}
