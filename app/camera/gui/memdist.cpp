/*
 * Lets the user size the recorder memory block and divide it among up to four cameras. Pie drags,
 * typed image counts, the manual switch and a finished allocation lead to CalcValues, which has
 * the MemDistribution plan the shares and shows the result. Allocation runs by messages:
 * StartAllocation frees the old block, disables the dialog and opens the busy window, whose start
 * message leads to Allocate; a done or cancel message enables the dialog again. The dialog takes
 * ownership of these messages in onInitDialog and hands it to the main window when it closes.
 */
#include "camera/gui/memdist.h"

#include "camera/gui/guiresources.h"
#include "camera/memdistribution.h"
#include "controls/pie_chart_ctrl.h"
#include "os/hwnd.h"
#include "os/prompt.h"
#include "qt/controls.h"
#include "qt/exchange.h"
#include "qt/help.h"
#include "qt/key_hold.h"
#include "qt/message.h"

#include <QCursor>
#include <QKeyEvent>

#include <algorithm>

namespace {
constexpr int kTemplate = 103;
constexpr int kSlider = 1027;
constexpr int kAllocate = 1028;
constexpr int kBlockMB = 1029;
constexpr int kManual = 1031;
constexpr int kPie = 1033;
constexpr int kLowLabel = 1044;
constexpr int kHighLabel = 1045;
constexpr int kMemoryField[CMemDist::kCameras] = {1034, 1036, 1038, 1040};
constexpr int kImagesField[CMemDist::kCameras] = {1035, 1037, 1039, 1041};
// 0x00BBGGRR, by camera
constexpr std::uint32_t kSliceColour[CMemDist::kCameras] = {0xFF0000, 0x0000FF, 0x008000, 0x000080};
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kHelpBase = 0x50000;
}  // namespace

CMemDist::CMemDist(QWidget* parent, MemDistribution& mem)
    : nyx::qt::Dialog(CameraDialogModule(), kTemplate, parent), m_rMem(mem) {
    for (int i = 0; i < kCameras; ++i) {
        m_iImages[i] = mem.iCamImages[i];
        // as the distribution plans a share: never for less than its smallest image
        m_iBytesPerImage[i] = std::max(mem.iCamPixels[i], MemDistribution::kMinPixels) * 2;
        m_dPercent[i] = mem.dCamPercent[i];
    }
    m_iAllocPercent = mem.iAllocPercent;
    m_qwBytes = mem.qwMemorySize;
    // Megabytes are decimal and rounded down: 268435456 bytes show as 268.
    m_qwMB = m_qwBytes / 1000000;

    onCommand(kAllocate, nyx::qt::BN_CLICKED, [this](nyx::qt::Notification&) { OnAllocate(); });
    onCommand(kManual, nyx::qt::BN_CLICKED, [this](nyx::qt::Notification&) { OnManual(); });
    onScroll(kSlider, [this](nyx::qt::Notification& n) {
        if (n.code == nyx::qt::SB_ENDSCROLL) updateData(true);
    });
    for (int i = 0; i < kCameras; ++i)
        onCommand(kImagesField[i], nyx::qt::EN_CHANGE, [this, i](nyx::qt::Notification&) { OnChangeImages(i); });
    nyx::qt::onMessage(this, WM_MEMDIST_PIE, [this](const nyx::os::WndMessage&) -> LRESULT {
        CalcValues();
        return 0;
    });
    nyx::qt::onMessage(this, WM_MEMALLOC_START, [this](const nyx::os::WndMessage&) -> LRESULT {
        OnMemAllocStart();
        return 0;
    });
    nyx::qt::onMessage(this, WM_MEMALLOC_DONE, [this](const nyx::os::WndMessage& m) -> LRESULT {
        OnMemAllocDone(static_cast<int>(static_cast<std::int64_t>(m.wParam)));
        return 0;
    });
    nyx::qt::onMessage(this, WM_MEMALLOC_CANCEL, [this](const nyx::os::WndMessage&) -> LRESULT {
        OnMemAllocCancel();
        return 0;
    });
}

nyx::dlg::CPieChartCtrl* CMemDist::pieChart() const { return dynamic_cast<nyx::dlg::CPieChartCtrl*>(item(kPie)); }

// The unsigned cast makes a negative index huge, so one comparison rejects both ends before
// bCamActive is read. Check this before using m_bSlice, whose default 0 is also a real slice
// number.
bool CMemDist::TakesPart(int camera) const {
    return static_cast<std::uint32_t>(camera) < m_rMem.iCameraCount && m_rMem.bCamActive[camera] != 0;
}

bool CMemDist::onInitDialog() {
    nyx::dlg::CPieChartCtrl* pie = pieChart();
    pie->setNotifyMessage(WM_MEMDIST_PIE);
    int slices = 0;
    for (int i = 0; i < kCameras; ++i) {
        if (!TakesPart(i)) {
            // Zero marks the camera as left out; CalcValues and OnChangeImages test for it, the
            // latter before it divides by this value.
            m_iBytesPerImage[i] = 0;
            continue;
        }
        // The smallest slice holds one image.
        const double minPercent =
            m_qwBytes ? static_cast<double>(m_rMem.iCamPixels[i]) * 200.0 / static_cast<double>(m_qwBytes) : 0.0;
        // The 200 in minPercent is 2 bytes per pixel times 100 percent: 1000000 pixels in a block
        // of 200000000 bytes need at least 1 percent.
        pie->AppendPiece(kSliceColour[i], kWhite, m_dPercent[i], QString("C%1").arg(i + 1), minPercent);
        // Slices count only the cameras that take part: with cameras 1 and 3 active, camera 3 has
        // slice 1.
        m_bSlice[i] = static_cast<std::uint8_t>(slices++);
    }
    if (auto* slider = itemAs<nyx::qt::Trackbar>(kSlider)) {
        slider->setRange(10, 90);
        slider->setTickInterval(10);
    }
    if (m_qwBytes < 100) pie->setEnabled(false);
    // With fewer than two slices there is no border to drag, so the manual bit (2) is cleared in
    // the distribution too, not just greyed here.
    if (slices < 2) {
        enableItem(kManual, false);
        m_rMem.iMode &= ~2;
    }
    checkButton(kManual, (m_rMem.iMode & 2) ? 1 : 0);
    if (!(m_rMem.iMode & 2)) pie->setEnabled(false);
    // Keeps OnChangeImages out while the base class initialises; the first figures come from
    // CalcValues below, which needs the slices appended above.
    changing_ = true;
    Dialog::onInitDialog();
    changing_ = false;
    CalcValues();
    m_rMem.SetOwner(nyx::qt::handleOf(this));
    m_rMem.bNewlyAllocated = 0;
    return true;
}

void CMemDist::doDataExchange(nyx::qt::DataExchange& dx) {
    std::string low = "10", high = "90";
    nyx::qt::ddxText(dx, kLowLabel, low);
    nyx::qt::ddxText(dx, kHighLabel, high);
    auto* slider = itemAs<nyx::qt::Trackbar>(kSlider);
    if (slider) {
        if (dx.save)
            m_iAllocPercent = static_cast<std::uint32_t>(slider->pos());
        else
            slider->setPos(static_cast<int>(m_iAllocPercent));
    }
    // The block size goes through a local that is not copied back, so the field only displays it.
    // The counts below are copied back as typed; OnChangeImages is what fits them to the block.
    unsigned mb = static_cast<unsigned>(m_qwMB);
    nyx::qt::ddxText(dx, kBlockMB, mb);
    for (int i = 0; i < kCameras; ++i) {
        unsigned kb = m_iMemKB[i], images = m_iImages[i];
        nyx::qt::ddxText(dx, kMemoryField[i], kb);
        nyx::qt::ddxText(dx, kImagesField[i], images);
        m_iMemKB[i] = kb;
        m_iImages[i] = images;
    }
}

// The figures are those the distribution gives the cameras of this block:
// by its rule, whose split the pie then shows, or by the slices the user
// set (after the distribution's own rounding of them).
void CMemDist::CalcValues() {
    nyx::dlg::CPieChartCtrl* pie = pieChart();
    const bool manual = (m_rMem.iMode & 2) != 0;
    double slices[MemDistribution::kCameras] = {};
    for (int i = 0; i < kCameras; ++i)
        if (TakesPart(i) && m_iBytesPerImage[i] != 0) slices[i] = pie->GetPieceShare(m_bSlice[i]);
    MemDistribution::Plan plan;
    // Manual mode plans with 3 whatever the other mode bit is. A nonzero return means no plan, and
    // the loop below then zeroes the figures of all cameras.
    const bool planned = m_rMem.PlanShares(manual ? 3 : m_rMem.iMode, m_qwBytes, slices, plan) == 0;
    for (int i = 0; i < kCameras; ++i) {
        if (!planned || !TakesPart(i) || m_iBytesPerImage[i] == 0) {
            m_dPercent[i] = 0;
            m_dBytes[i] = 0;
            m_iMemKB[i] = 0;
            m_iImages[i] = 0;
            continue;
        }
        // Under the automatic rule the pie follows the plan. In manual mode the pie is the input,
        // so it is left as the user set it.
        if (!manual) pie->SetPieceShare(m_bSlice[i], plan.percent[i]);
        m_dPercent[i] = manual ? slices[i] : plan.percent[i];
        m_dBytes[i] = static_cast<double>(plan.bytes[i]);
        m_iMemKB[i] = static_cast<std::uint32_t>(plan.bytes[i] / 1000);
        m_iImages[i] = plan.images[i];
    }
    if (!manual) pie->update();
    // The fields' own change notices come from this; they must not start
    // over. (A slice need not snap to whole images: the figures already are
    // the whole images the distribution makes of it.)
    const bool was = changing_;
    changing_ = true;
    updateData(false);
    // Restores the earlier value instead of clearing it: OnChangeImages calls this with the flag
    // already set and still relies on it.
    changing_ = was;
}

// An image count shown: the camera's slice becomes a whole number of images
// that fits beside the other cameras' images.
void CMemDist::OnChangeImages(int camera) {
    // The zero tests also protect the divisions by bytes per image and by block size below.
    if (changing_ || !TakesPart(camera) || m_iBytesPerImage[camera] == 0 || m_qwBytes == 0) return;
    changing_ = true;
    unsigned shown = 0;
    // Text that does not parse leaves the previous count in use.
    if (nyx::qt::parseUIntText(itemText(kImagesField[camera]).toStdString(), shown)) m_iImages[camera] = shown;
    // Multiplied in 64 bits, since 3000 images of 2000000 bytes already exceed 32 bits.
    std::uint64_t bytes = std::uint64_t(m_iBytesPerImage[camera]) * m_iImages[camera];
    std::uint64_t others = 0;
    for (int i = 0; i < kCameras; ++i)
        if (i != camera) others += std::uint64_t(m_iBytesPerImage[i]) * m_iImages[i];
    // Stops at zero, as the unsigned difference would wrap. With a block of 100000000 bytes,
    // 60000000 used by others and 4000000 per image, 40000000 remain: a typed 12 is cut to 10, and
    // the slice becomes 40 percent.
    const std::uint64_t room = m_qwBytes > others ? m_qwBytes - others : 0;
    if (bytes > room) {
        m_iImages[camera] = static_cast<std::uint32_t>(room / m_iBytesPerImage[camera]);
        setItemText(kImagesField[camera], QString::number(m_iImages[camera]));
        bytes = std::uint64_t(m_iBytesPerImage[camera]) * m_iImages[camera];
    }
    nyx::dlg::CPieChartCtrl* pie = pieChart();
    pie->SetPieceShare(m_bSlice[camera], static_cast<double>(bytes) / static_cast<double>(m_qwBytes) * 100.0);
    pie->update();
    CalcValues();
    changing_ = false;
}

// The percentage is stored before the busy window opens, because the Allocate call that follows
// its start message takes no arguments. If the window does not open, the dialog is enabled again
// and a pending close dropped here.
void CMemDist::StartAllocation() {
    if (m_rMem.iState & 1) m_rMem.Free();
    m_rMem.iAllocPercent = m_iAllocPercent;
    setEnabled(false);
    if (!m_rMem.StartBusyDialog()) {
        setEnabled(true);
        m_bCloseAfterAlloc = 0;
    }
}

// Reads the slider first. Unlike onOK it requests no close, so the dialog stays open with the new
// figures.
void CMemDist::OnAllocate() {
    updateData(true);
    StartAllocation();
}

void CMemDist::OnManual() {
    const bool manual = isButtonChecked(kManual) == 1;
    if (manual)
        m_rMem.iMode |= 2;
    else
        m_rMem.iMode &= ~2;
    nyx::dlg::CPieChartCtrl* pie = pieChart();
    pie->setEnabled(manual && m_qwBytes >= 100);
    pie->update();
    CalcValues();  // the figures of the rule now in force
}

void CMemDist::OnMemAllocStart() { m_rMem.Allocate(); }

// The block exists only once the worker is done: the figures, the pie chart
// and a pending close follow the result, not the start.
void CMemDist::OnMemAllocDone(int result) {
    // Waits for the worker before the cancel flag, state and size are read.
    m_rMem.WaitAllocation();
    const bool cancelled = m_rMem.bCancelled != 0;
    setEnabled(true);
    // The old block was given up for this one: after a cancel or a failure
    // there is none, and the figures say so. OK starts again.
    RefreshBlock();
    // Success needs both a zero result and the state bit that says a block exists. Otherwise the
    // pending close is dropped and the dialog stays open.
    if (result != 0 || !(m_rMem.iState & 1)) {
        m_bCloseAfterAlloc = 0;
        return;
    }
    if (m_bCloseAfterAlloc && !cancelled) {
        m_bCloseAfterAlloc = 0;
        // This second pass through onOK finds a block and an unchanged percentage, so it closes
        // instead of allocating again.
        onOK();
    }
}

void CMemDist::OnMemAllocCancel() {
    // OnMemAllocDone reads this flag and then does not close the dialog.
    m_rMem.bCancelled = 1;
    m_bCloseAfterAlloc = 0;
    setEnabled(true);
}

void CMemDist::RefreshBlock() {
    // The size must be taken over first, as CalcValues plans from m_qwBytes.
    m_qwBytes = m_rMem.qwMemorySize;
    m_qwMB = m_qwBytes / 1000000;
    pieChart()->setEnabled(m_qwBytes >= 100 && isButtonChecked(kManual) == 1);
    CalcValues();
}

// Called before endDialog on both ways out, so memory messages no longer go to a closed dialog.
void CMemDist::ReleaseOwner() { m_rMem.SetOwner(nyx::os::mainWindow()); }

void CMemDist::onOK() {
    if (!updateData(true)) return;
    // With a block made at 25 percent, OK at 25 closes at once; at 40 it allocates first and
    // OnMemAllocDone closes later.
    if (m_iAllocPercent == m_rMem.iAllocPercent && (m_rMem.iState & 1)) {
        ReleaseOwner();
        // The shares reach the distribution only here, so Cancel leaves them alone; the manual bit
        // is written at once by OnManual.
        for (int i = 0; i < kCameras; ++i) m_rMem.dCamPercent[i] = m_dPercent[i];
        endDialog(nyx::os::IDOK);
        return;
    }
    m_bCloseAfterAlloc = 1;
    StartAllocation();
}

void CMemDist::onCancel() {
    ReleaseOwner();
    endDialog(nyx::os::IDCANCEL);
}

void CMemDist::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F1 && nyx::qt::keyPressKind(e) != nyx::qt::KeyPress::First) return;  // a held F1 asks once
    if (e->key() == Qt::Key_F1) {
        QWidget* focus = focusWidget();
        const int id = focus ? controlId(focus) : 0;
        // Help ids are the base plus the control id: the slider, 1027 (0x403), asks for 0x50403.
        // OK, Cancel and controls without help fall through to the base class.
        if (id > 0 && id != nyx::os::IDOK && id != nyx::os::IDCANCEL &&
            nyx::qt::showHelp(kHelpBase + static_cast<std::uint32_t>(id), QCursor::pos()))
            return;
    }
    Dialog::keyPressEvent(e);
}
