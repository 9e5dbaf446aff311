// Creation and docking of the four tool bars and the status bar, and the
// commands that show and hide the bars.
#include "frame/mainframe.h"

#include "camera/memdistribution.h"
#include "commands/recorderrules.h"
#include "qt/resource_tables.h"
#include "qt/resources.h"
#include "qt/status_bar.h"
#include "services/registryvalues.h"

#include <QGuiApplication>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QScreen>
#include <QToolButton>

#include <algorithm>
#include <vector>

namespace {

const QSize kButton(32, 28);

// Gives 0 when there is no primary screen. The docking rule then finds a shown Recorder bar too
// wide for the first row, and the status panes fall back to the width of their texts.
int screenWidth() {
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().width() : 0;
}

// A command's string holds two texts parted by a newline. This returns what follows the first
// newline, so "Prints the image\nPrint" gives "Print". A missing string or one without a newline
// gives an empty tip, whereas CreateStatusBar takes the part before the newline, or the whole
// string when there is none.
QString tipOf(int id) {
    const auto text = nyx::qt::loadString("velmora", id);
    if (!text) return {};
    const auto nl = text->find('\n');
    return QString::fromStdString(nl == std::string::npos ? std::string() : text->substr(nl + 1));
}

}  // namespace

// Adds up the shown bars in docking order. With widths 400, 260, 500 and 300 for camera tools,
// display, recorder and math on a 1280 pixel screen, the Recorder bar ends at 1160 and fits, but
// the Math. Tool bar would end at 1460, so the result is true. With the Math. Tool bar hidden it
// is false. A right edge equal to the screen width still fits.
bool RecorderOnSecondRow(const ToolBarRowInput& in) {
    if (!(in.shown & kBarRecorder)) return false;
    int right = 0;
    if (in.shown & kBarCameraTools) right += in.cameraTools;
    if (in.shown & kBarDisplay) right += in.display;
    right += in.recorder;
    if (right > in.screenWidth) return true;
    return (in.shown & kBarMath) && right + in.math > in.screenWidth;
}

// Also 0 when the Math. Tool bar is hidden or the Recorder bar stays in the first row, so ask
// RecorderOnSecondRow first. With the widths 400, 260, 500 and 300, the first row without the
// Recorder bar needs 960 pixels: 0 on a 1280 pixel screen. At 800 pixels it does not fit, but
// recorder and math together take exactly 800, which gives 1. At 700 pixels the result is 2.
int MathBarRow(const ToolBarRowInput& in) {
    if (!(in.shown & kBarMath) || !RecorderOnSecondRow(in)) return 0;
    int first = in.math;
    if (in.shown & kBarCameraTools) first += in.cameraTools;
    if (in.shown & kBarDisplay) first += in.display;
    if (first <= in.screenWidth) return 0;
    return in.recorder + in.math <= in.screenWidth ? 1 : 2;
}

// Creates and fills the bars, which DockToolBars and LoadWorkspace then use without a null check,
// so this has to succeed first. It stops at the first failure; bars made up to then stay children
// of the frame. frameFont must be set before the call.
bool CMainFrame::CreateToolBars() {
    cameraToolsBar = new CTrueColorToolBar(QStringLiteral("Camera Tools"), this);
    // A 0 in an id list takes up a slot without a command, and setSlotWidget can later put a
    // control there. Slots count from 0 with the zeros included.
    if (!cameraToolsBar->loadStrip("velmora", 777, 779, kButton,
                                   {ID_FILE_PRINT, 0, ID_VIEW_BW_WINDOW, ID_VIEW_COLOR_WINDOW, 0, ID_CAMERA_CONTROL, 0,
                                    ID_CONVERT_BW, ID_AUTO_RANGE_PEAK, ID_AUTO_RANGE_CROP, 0, ID_LIVE_PREVIEW,
                                    ID_ACQUIRE_PICTURE},
                                   &router_))
        return false;
    cameraToolsBar->setWindowTitle(QStringLiteral("Camera Tools"));
    cameraToolsBar->setAllowedAreas(Qt::AllToolBarAreas);

    recorderBar = new CRecorderBar(this);
    if (!recorderBar->loadStrip("velmora", 783, 780, kButton,
                                {ID_ACQUIRE_SEQUENCE, ID_STOP_RECORDER, ID_PLAY_RECORD, 0, ID_RECORDER_SETTINGS, 0,
                                 ID_FIRST_IMAGE, ID_FAST_REWIND, ID_REWIND, 0, ID_FORWARD, ID_FAST_FORWARD, ID_LAST_IMAGE,
                                 0, ID_VIEW_BROWSER, ID_VIEW_MULTI_WINDOW},
                                &router_))
        return false;
    recorderBar->pictureNumberEdit = new velmora_controls::CEditXP(recorderBar, this, ID_PICTURE_NUMBER);
    // the user may type the number of the image to show (digits only)
    recorderBar->pictureNumberEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), recorderBar->pictureNumberEdit));
    recorderBar->pictureNumberEdit->setAlignment(Qt::AlignCenter);
    // The validator limits only the length, to nine digits or none at all; the largest number is
    // passed here separately.
    recorderBar->pictureNumberEdit->SetMaxValue(500);
    // the typed number is shown first (its message is queued), then the keys go back to the image
    recorderBar->pictureNumberEdit->onNumberTaken = [this] {
        // The frame is the timer's context, so the call is dropped if the frame is destroyed
        // before the event loop gets to it.
        QTimer::singleShot(0, this, [this] { GiveKeysToImageWindow(); });
    };
    // Slot 9 is the 0 between ID_REWIND and ID_FORWARD. Adding or removing an id before it in the
    // list above shifts this number.
    if (!recorderBar->setSlotWidget(9, recorderBar->pictureNumberEdit, 56)) return false;
    recorderBar->setWindowTitle(QStringLiteral("Recorder"));
    // Top and bottom keep the bar horizontal, as its number field has a fixed width. The camera
    // tools bar holds buttons only and may dock on any side.
    recorderBar->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);

    mathBar = new CMathBar(this);
    if (!LoadMathBar(785)) return false;
    mathBar->setWindowTitle(QStringLiteral("Math. Tool"));
    mathBar->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);

    displayBar = new CDisp(this);
    if (!displayBar->loadStrip("velmora", 788, 0, kButton, {0, ID_CONTINUOUS_AUTO_RANGE}, &router_)) return false;
    displayBar->pixelValueEdit = new velmora_controls::CEditXP(displayBar, this, ID_PIXEL_VALUE);
    displayBar->pixelValueEdit->setReadOnly(true);
    displayBar->pixelValueEdit->setText(QStringLiteral("Move cursor to the image window."));
    if (!displayBar->setSlotWidget(0, displayBar->pixelValueEdit, 190)) return false;
    displayBar->setWindowTitle(QStringLiteral("Camera Display"));
    displayBar->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);

    // The casts give the braced list one element type; without them the loop could not deduce it.
    for (nyx::qt::ToolBar* bar : {cameraToolsBar, static_cast<nyx::qt::ToolBar*>(recorderBar),
                                  static_cast<nyx::qt::ToolBar*>(mathBar), static_cast<nyx::qt::ToolBar*>(displayBar)}) {
        for (int i = 0; i < bar->slotCount(); ++i) {
            const int id = bar->slotId(i);
            // Slots with id 0 are separators or hold a control, so they get no command tip.
            QAction* a = id > 0 ? bar->button(id) : nullptr;
            if (!a) continue;
            a->setToolTip(tipOf(id));
            if (QWidget* w = bar->widgetForAction(a)) w->installEventFilter(this);  // state-dependent tips
        }
        // findChildren searches recursively and reaches the fields too, which is why this runs
        // after the bars have been filled.
        for (QWidget* w : bar->findChildren<QWidget*>()) w->setFont(*frameFont);
    }
    return true;
}

// mathFunctionCombo tells the first call from later ones. The first call builds the buttons and
// controls; a later one only swaps the images, so the chosen function and the offset stay. If
// loadStrip fails, the combo is still null and the next call tries the whole setup again.
bool CMainFrame::LoadMathBar(int normalBitmapId) {
    if (!mathBar) return false;
    if (mathBar->mathFunctionCombo) {
        // same buttons, other images
        return mathBar->setStrips(nyx::qt::resourceBitmap("velmora", normalBitmapId),
                                  nyx::qt::resourceBitmap("velmora", 787));
    }
    if (!mathBar->loadStrip("velmora", normalBitmapId, 787, kButton,
                            {0, 0, 0, 0, ID_ACQUIRE_REFERENCE, ID_COPY_TO_REFERENCE, ID_MATH_ON_OFF}, &router_))
        return false;
    mathBar->mathFunctionCombo = new nyx::qt::ComboBox(mathBar, this, ID_MATH_FUNCTION, false, false);
    mathBar->mathFunctionCombo->addItem(QStringLiteral("Ref.-Act.+Offs"));
    mathBar->mathFunctionCombo->addItem(QStringLiteral("Act.-Ref.+Offs"));
    int sel = GetRegistryDword("MathSel");
    // Any value other than 0 or 1 becomes 1, not the nearest: -1 gives 1 as well as 7 does.
    if (sel > 1 || sel < 0) sel = 1;
    mathSel = sel;
    mathBar->mathFunctionCombo->setCurrentIndex(sel);
    mathBar->mathOffsetEdit = new velmora_controls::CEditXP(mathBar, this, ID_MATH_OFFSET);
    mathBar->mathOffsetEdit->setAlignment(Qt::AlignRight);
    // Four characters are enough for the largest offset, 4095.
    mathBar->mathOffsetEdit->setMaxLength(4);
    mathBar->mathOffsetSpin = new nyx::qt::UpDown(mathBar, this, ID_MATH_OFFSET_SPIN, 0xb6);
    mathBar->mathOffsetSpin->setBuddy(mathBar->mathOffsetEdit);
    mathBar->mathOffsetSpin->setRange(0, 4095);
    int offset = GetRegistryDword("MathOffset");
    // The offset is clamped to the spin's range: a stored 5000 becomes 4095 and -3 becomes 0.
    if (offset > 4095) offset = 4095;
    if (offset < 0) offset = 0;
    mathOffset = offset;
    mathBar->mathOffsetSpin->setPos(offset);
    mathBar->mathOffsetEdit->setText(QString::number(offset));
    // The font must be set before the size hint is read for the spin's height. The font loop in
    // CreateToolBars comes only after this method has returned.
    mathBar->mathOffsetEdit->setFont(*frameFont);
    mathBar->mathOffsetSpin->setFixedHeight(mathBar->mathOffsetEdit->sizeHint().height());
    auto* gap = new QWidget(mathBar);
    // 90 pixels, or what the function's texts need in this font
    mathBar->mathFunctionCombo->setFont(*frameFont);
    const int comboWidth = std::max(90, mathBar->mathFunctionCombo->sizeHint().width());
    // Slots 0 to 3 are the four leading zeros of the id list: function, gap, offset and spin.
    return mathBar->setSlotWidget(0, mathBar->mathFunctionCombo, comboWidth) && mathBar->setSlotWidget(1, gap, 4) &&
           mathBar->setSlotWidget(2, mathBar->mathOffsetEdit, 59) &&
           mathBar->setSlotWidget(3, mathBar->mathOffsetSpin, 12);
}

bool CMainFrame::CreateStatusBar() {
    statusBar_ = new nyx::qt::StatusBar(this);
    statusBar_->setObjectName(QStringLiteral("statusBar"));
    setStatusBar(statusBar_);
    using SB = nyx::qt::StatusBar;
    // ids and panes are matched by index, so both lists must keep the same order and length.
    const std::vector<int> ids{SB::ID_SEPARATOR, ID_STATUS_REC_INFO, ID_STATUS_RECORDER, ID_STATUS_CURSOR,
                               ID_STATUS_POSITION};
    statusBar_->setIndicators(ids);
    const int w = screenWidth();
    struct Pane {
        unsigned style;
        int percent;
        const char* text;
    } const panes[] = {{SB::SBPS_NOBORDERS, 20, "Ready"},
                       {SB::SBPS_NOBORDERS, 8, "Rec. Info"},
                       {SB::SBPS_NORMAL, 30, kRecorderNotAvailableText},
                       {SB::SBPS_NOBORDERS, 3, "Cursor"},
                       {SB::SBPS_NORMAL, 25, "x: 0 y: 0"}};
    for (int i = 0; i < 5; ++i) {
        // the screen's share, but never narrower than the pane's own text (a narrow screen would clip it)
        const int share = w * panes[i].percent / 100;
        // The recorder pane is measured with its text here although it starts out empty.
        const int need = statusBar_->fontMetrics().horizontalAdvance(QString::fromLatin1(panes[i].text)) + 12;
        if (!statusBar_->setPaneInfo(i, ids[static_cast<std::size_t>(i)], panes[i].style, share < need ? need : share))
            return false;
        // the recorder pane tells the recorder once the cameras are known
        statusBar_->setPaneText(i, i == 2 ? QString() : QString::fromLatin1(panes[i].text), false);
    }
    router_.setStatusBar(statusBar_);
    // the fly-by texts: the first part of each command's string
    for (const auto& [id, text] : nyx::qt::allStrings("velmora"))
        router_.setPrompt(id, QString::fromStdString(text.substr(0, text.find('\n'))));
    return true;
}

// Expects filled bars, since it measures their size hints, and toolbarFlags already set. All four
// bars are added, hidden ones too; hidden bars just do not count in the row rule.
void CMainFrame::DockToolBars() {
    ToolBarRowInput in;
    in.cameraTools = cameraToolsBar->sizeHint().width();
    in.display = displayBar->sizeHint().width();
    in.recorder = recorderBar->sizeHint().width();
    in.math = mathBar->sizeHint().width();
    in.shown = toolbarFlags;
    in.screenWidth = screenWidth();
    addToolBar(Qt::TopToolBarArea, cameraToolsBar);
    addToolBar(Qt::TopToolBarArea, displayBar);
    if (RecorderOnSecondRow(in)) {
        const int mathRow = MathBarRow(in);
        // A break starts a new row for what is added after it, so the Math. Tool bar has to be
        // added before the break to stay in the first row.
        if (mathRow == 0) addToolBar(Qt::TopToolBarArea, mathBar);
        addToolBarBreak(Qt::TopToolBarArea);
        addToolBar(Qt::TopToolBarArea, recorderBar);
        if (mathRow == 2) addToolBarBreak(Qt::TopToolBarArea);
        if (mathRow != 0) addToolBar(Qt::TopToolBarArea, mathBar);
    } else {
        addToolBar(Qt::TopToolBarArea, recorderBar);
        addToolBar(Qt::TopToolBarArea, mathBar);
    }
    // Takes the Recorder bit as it is at docking; ToggleBar changes the bit without touching this
    // value.
    if (memDistribution) memDistribution->bAllocateAtStart = (toolbarFlags & kBarRecorder) ? 1 : 0;
}

// Changes the visibility only; toolbarFlags stays as it is, unlike in ToggleBar.
void CMainFrame::ShowBar(QToolBar* bar, bool show) {
    if (bar) bar->setVisible(show);
}

// The bar's real visibility decides the direction, and the bit is then made to follow it. The
// caller must pass the bit that belongs to the bar.
void CMainFrame::ToggleBar(QToolBar* bar, unsigned bit) {
    if (!bar) return;
    if (bar->isVisible()) {
        bar->hide();
        toolbarFlags &= ~bit;
    } else {
        // A bar last docked elsewhere, such as at the bottom, comes back at the top; one already
        // in the top area keeps its place.
        if (toolBarArea(bar) != Qt::TopToolBarArea) addToolBar(Qt::TopToolBarArea, bar);
        bar->show();
        bar->update();
        toolbarFlags |= bit;
    }
}
