// The camera control dialog's status lines, camera information, indicator
// lights and temperature watch.
#include "options_dlg.h"

#include "dlg_log.h"
#include "dlg_registry.h"
#include "medit1.h"
#include "option_page.h"
#include "translate_dialog.h"

#include "vq4_cam.h"

#include "qt/balloon.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QThreadPool>

#include <cstring>

namespace nyx::dlg {
namespace {

constexpr int kStatusBoxId = 1003, kStatusIndicatorRecording = 1004, kStatusIndicatorChanges = 1005;
constexpr int kStopTempCheck = 1072;
constexpr std::uint32_t kBalloonOptions = qt::BALLOON_CLOSE_ON_MOUSEMOVE | qt::BALLOON_CLOSE_ON_KEY | qt::BALLOON_NO_FADE;
constexpr std::uint32_t kBalloonTimeoutMs = 15000;

QString optText(const char* text) { return translate(QString::fromLatin1(text), u"Options"); }

// The strnlen limit keeps the conversion inside a fixed-size character field even when the text
// fills it and leaves no terminator.
QString bounded(const char* text, std::size_t max) { return QString::fromLatin1(text, static_cast<int>(strnlen(text, max))); }

// Runs on a worker thread, so it uses only the handle and a local result and touches no dialog
// member or widget. runtimeOk needs both calls to answer 0; when the runtime call fails, the sizes
// are not asked for and width and height stay 0.
CameraReadings readCamera(HANDLE camera) {
    CameraReadings r;
    r.temperatureResult = NYX_GetTemperature(camera, &r.sensor, &r.electronics, &r.power);
    WORD maxW = 0, maxH = 0;
    r.runtimeOk = NYX_GetCOCRuntime(camera, &r.seconds, &r.nanoseconds) == 0 &&
                  NYX_GetSizes(camera, &r.width, &r.height, &maxW, &maxH) == 0;
    return r;
}

}  // namespace

void CVQ4OptionsDlg::LoadCamInfoNames() {
    const DWORD force = loadCamInfoNames(&camInfoNames_);
    // One byte more than the 100 passed to the call, so the text stays terminated.
    char name[101] = {};
    cameraName_.clear();
    // A return of 1 from loadCamInfoNames leaves cameraName_ empty even when the camera gives a
    // name, and UpdateStatusLines then builds the name from the table.
    if (NYX_GetInfoString(setup_.camera, 1, name, 100) == 0 && force != 1) cameraName_ = bounded(name, 100);
}

// Rebuilds all three lines from the settings copy and the last applied readings without asking the
// camera, so it can run on the GUI thread.
void CVQ4OptionsDlg::UpdateStatusLines() {
    const NYX_Camera& c = copy();
    const NYX_Description& d = c.strSensor.strDescription;
    const bool ext = c.strSensor.wSensorFormat != 0;
    const int width = ext ? d.wMaxWidthExtDESC : d.wMaxWidthStdDESC;
    const int height = ext ? d.wMaxHeightExtDESC : d.wMaxHeightStdDESC;
    const QString colour = (d.wSensorTypeDESC & 1) ? optText("col.") : optText("b/w");
    const QString shutter = d.wDoubleImageDESC == 1 ? optText("doubleshutter") : optText("no doubleshutter");
    const WORD type = c.strGeneral.strCamType.wCameraType;
    const QString size = QStringLiteral(" (%1x%2), %3, %4").arg(width).arg(height).arg(colour, shutter);
    if (!cameraName_.isEmpty()) {
        // The type's high byte picks the table row and bits 4 to 7 the column: 0x0820 gives row 8,
        // column 2. The checks match the 9 by 7 table; 0x1000 would be row 16 and falls through to
        // the plain name.
        lines_[0] = cameraName_ + size;
    } else if (type / 256 < 9 && ((type >> 4) & 0xF) < 7) {
        lines_[0] = QStringLiteral("nyx.") + bounded(camInfoNames_[type / 256][(type >> 4) & 0xF].data(), 30) + size;
    } else {
        lines_[0] = QStringLiteral("nyx.camera") + size;
    }

    QString l1 = QStringLiteral("%1: %2 \u00B0C").arg(optText("El. Temp.")).arg(electronicsTemp_);
    // The sensor value counts tenths of a degree, so 253 is 25.3 and shows as 25. A raw value of
    // -2000 or below leaves the part out; the other two temperatures are whole degrees.
    if (sensorTemp_ / 10.0 > -200)
        l1 += QStringLiteral(", %1: %2 \u00B0C").arg(optText("Sensor Temp.")).arg(sensorTemp_ / 10.0, 0, 'f', 0);
    if (powerTemp_ > 0) l1 += QStringLiteral(", %1: %2 \u00B0C").arg(optText("Power Temp.")).arg(powerTemp_);
    lines_[1] = l1;

    if (readings_.runtimeOk) {
        // t is the time for one image in seconds; a zero is replaced by 1 because the next step
        // divides by it.
        double t = readings_.seconds + readings_.nanoseconds / 1e9;
        if (t == 0) t = 1;
        // Taking off 0.005 makes the two-decimal output round down instead of up: t = 0.015 gives
        // 66.6667, then 66.6617, shown as 66.66.
        const double fps = 1 / t - 0.005;
        QString l2 = QStringLiteral("%1: %2x%3, max. fps: %4")
                         .arg(optText("Imagesize"))
                         .arg(readings_.width)
                         .arg(readings_.height)
                         .arg(fps, 3, 'f', 2);
        auto* memory = page(PageSlot::Memory);
        const DWORD n = memory ? memory->GetActiveSegmentImages() : 0;
        // A long image time brings fps to zero or below after the subtraction (t = 200 gives 0),
        // so the limit also guards the division. With 5000 images and t = 0.03 the result is 150
        // seconds, shown as 02min 30s.
        if (n > 0 && fps > 0.05) {
            const int r = static_cast<int>(n / fps);
            l2 += QStringLiteral(", %1: %2min %3s")
                      .arg(optText("est. rec. time"))
                      .arg(r / 60, 2, 10, QLatin1Char('0'))
                      .arg(r % 60, 2, 10, QLatin1Char('0'));
        }
        lines_[2] = l2;
    } else {
        lines_[2] = QStringLiteral("%1: n.a., max. fps: n.a.").arg(optText("Imagesize"));
    }
    lastLine_ = 2;
    ShowStatusLine();
}

void CVQ4OptionsDlg::OnNextStatusLine() {
    if (++shownLine_ > lastLine_) shownLine_ = 0;
    ShowStatusLine();
}

void CVQ4OptionsDlg::ShowStatusLine() {
    if (!statusBox_) return;
    statusBox_->setText(lines_[shownLine_]);
    // a line longer than the box reads from its start (a new text leaves the caret at its end)
    statusBox_->setCursorPosition(0);
    statusBox_->update();
}

// Each tick refreshes the two indicator lights, but the first four ticks after a reset end there;
// the fifth sees a count of 4 and goes on to the camera reads. Only a successful temperature read
// resets the count, so after a failed one the next tick may try again.
void CVQ4OptionsDlg::OnTimer() {
    if (auto* l = itemAs<QLabel>(kStatusIndicatorChanges)) l->setPixmap(QPixmap::fromImage(acceptShown() ? bmpPending_ : bmpIdle_));
    if (auto* l = itemAs<QLabel>(kStatusIndicatorRecording))
        l->setPixmap(QPixmap::fromImage(copy().strRecording.wRecState == 1 ? bmpRecording_ : bmpNotRecording_));
    const std::uint8_t previous = tempCountdown_++;
    if (previous < 4) return;
    // This check box stops the whole periodic read, so image size and frame rate are not renewed
    // either.
    if (auto* misc = page(PageSlot::SensorMisc); misc && misc->isButtonChecked(kStopTempCheck) == 1) return;
    startReads();
}

// The reads wait for the camera's answers: they run on a worker, and their
// results are applied here in the order the dialog takes them.
void CVQ4OptionsDlg::startReads() {
    // One read at a time: a camera that answers slowly does not pile up workers. The flag is set
    // here and cleared in applyReadings.
    if (readPending_) return;
    readPending_ = true;
    // The dialog may be destroyed while the worker waits for the camera. The worker therefore uses
    // a copied handle and only passes the guarded pointer on; it is tested in the queued call, on
    // the application object's thread. That object is the receiver because it outlives the dialog.
    QPointer<CVQ4OptionsDlg> self(this);
    HANDLE camera = setup_.camera;
    QObject* home = QCoreApplication::instance();
    QThreadPool::globalInstance()->start([self, camera, home] {
        const CameraReadings r = readCamera(camera);
        QMetaObject::invokeMethod(home, [self, r] {
            if (self) self->applyReadings(r);
        }, Qt::QueuedConnection);
    });
}

void CVQ4OptionsDlg::applyReadings(const CameraReadings& r) {
    // Cleared before the closing test, so readPending() also turns false for a dialog that is
    // closing.
    readPending_ = false;
    if (closing_) return;
    // Runtime and sizes are stored even when the temperature read failed, but the lines are
    // rebuilt only after a successful one.
    readings_.runtimeOk = r.runtimeOk;
    readings_.seconds = r.seconds, readings_.nanoseconds = r.nanoseconds;
    readings_.width = r.width, readings_.height = r.height;
    if (r.temperatureResult == 0) {
        sensorTemp_ = r.sensor, electronicsTemp_ = r.electronics, powerTemp_ = r.power;
        if (auto* misc = page(PageSlot::SensorMisc)) misc->UpdateTemperature(r.sensor, r.electronics);
        tempCountdown_ = 0;
        UpdateStatusLines();
    }
    // a failed read gives zeros, which cannot be over a limit
    checkTemperatureLimits(r.electronics, r.power);
    lastTempResult_ = r.temperatureResult;
}

// Shows the balloon on the 14th reading over the warning limit: the counter's earlier values 0 to
// 12 return silently, and 13 resets it and goes on. A reading within the limits leaves the count
// as it is, so the readings need not follow each other directly.
void CVQ4OptionsDlg::checkTemperatureLimits(SHORT electronics, SHORT power) {
    const bool frameRate = isFrameRateCamera(copy());
    // The warning starts above its limit, the error at its limit: without a frame-rate camera 60
    // is quiet, 61 warns and 70 is an error.
    const int warning = frameRate ? 69 : 60, error = frameRate ? 73 : 70;
    if (electronics <= warning && power <= warning) return;
    const std::uint8_t previous = overLimit_++;
    if (previous <= 12) return;
    overLimit_ = 0;
    const bool isError = electronics >= error || power >= error;
    QString text;
    if (electronics > warning) text += optText("Camera electronics temperature out of range!!");
    if (power > warning) text += optText("Power device temperature out of range!!");
    qt::Balloon::showAt(item(kStatusBoxId), isError ? optText("Temperature error!") : optText("Temperature warning!"), text,
                        isError ? qt::BalloonIcon::Error : qt::BalloonIcon::Warning, kBalloonOptions,
                        kBalloonTimeoutMs);
}

// Mixes values from the settings copy with strings and firmware blocks asked from the camera
// during the call, so the caller waits for those answers. A failed request just leaves its lines
// out.
QString CVQ4OptionsDlg::CameraInfoText() {
    const NYX_CameraType& t = copy().strGeneral.strCamType;
    QString s = QString::asprintf("VQ4 Ser. Nr. %u (0x%08x) HW: %u FW %u\r\n", t.dwSerialNumber, t.dwSerialNumber,
                                  t.dwHardwareVersion, t.dwFirmwareVersion);
    const int hwCount = std::min<int>(t.strHardwareVersions.wCount, 10);
    for (int i = 0; i < hwCount; ++i) {
        const NYX_HardwareVersion& h = t.strHardwareVersions.Board[i];
        s += bounded(h.szName, 16) + QString::asprintf(" Rev. %04d Variant: %d Batch: %d\r\n", h.wRev, h.wVariant, h.wBatch);
    }
    auto firmwareLine = [](const NYX_FirmwareVersion& f) {
        return bounded(f.szName, 16) + QString::asprintf(" %02d.%02d Variant: %d\r\n", f.bMajor, f.bMinor, f.wVariant);
    };
    const int fwCount = std::min<int>(t.strFirmwareVersions.wCount, 10);
    for (int i = 0; i < fwCount; ++i) s += firmwareLine(t.strFirmwareVersions.Device[i]);
    NYX_FirmwareVersions block{};
    // The copy supplied at most the first ten devices; block 0 is read again only for the total.
    // With 23 devices, block 1 adds entries 10 to 19 and block 2 adds 20 to 22. A block that fails
    // ends the list with what was gathered so far.
    if (NYX_GetFirmwareInfo(setup_.camera, 0, &block) == 0 && block.wCount > 10) {
        const int total = block.wCount;
        for (WORD b = 1; 10 * b < total; ++b) {
            NYX_FirmwareVersions more{};
            if (NYX_GetFirmwareInfo(setup_.camera, b, &more) != 0) break;
            for (int i = 0; i < 10 && 10 * b + i < total; ++i) s += firmwareLine(more.Device[i]);
        }
    }
    char text[151] = {};
    if (NYX_GetInfoString(setup_.camera, 0, text, 150) == 0) s += bounded(text, 150) + QStringLiteral("\r\n");
    // Wiped so that no characters of the first text can remain behind a shorter second one.
    std::memset(text, 0, sizeof text);
    if (NYX_GetInfoString(setup_.camera, 2, text, 150) == 0)
        s += QStringLiteral("Sensortype: ") + bounded(text, 150) + QStringLiteral("\r\n");
    s += QString::asprintf("Bit res.: %d\r\n", copy().strSensor.strDescription.wDynResDESC);
    s += copy().strImage.wBitAlignment == 0 ? QStringLiteral("Bit alignment: upper\r\n")
                                            : QStringLiteral("Bit alignment: lower\r\n");
    return s;
}

void CVQ4OptionsDlg::mouseDoubleClickEvent(QMouseEvent* e) {
    QWidget* indicator = item(kStatusIndicatorChanges);
    // The light is a label without a click handler here, so the dialog compares the click position
    // with the label's rectangle. The base class still gets every double click.
    if (e->button() == Qt::LeftButton && indicator && indicator->geometry().contains(e->position().toPoint()))
        qt::Balloon::showAt(indicator, QStringLiteral("Camera Version Info!"), CameraInfoText(),
                            qt::BalloonIcon::Information, kBalloonOptions, kBalloonTimeoutMs);
    nyx::qt::Dialog::mouseDoubleClickEvent(e);
}

}  // namespace nyx::dlg
