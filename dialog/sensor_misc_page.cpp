/*
 * Ties the controls of one settings page to the shared copy_. Handlers write the user's choice
 * into copy_ and report it through NotifyChange, while RefreshFromCopy carries the copy back into
 * the controls and EnablePage reapplies what the camera description permits. Edit field, spin
 * control, set point list, default button and chart marker all meet in setSetPoint. onInitDialog
 * has to run first, because it fills the lists and sets the limits the other methods rely on. The
 * flags refreshing_ and writingSetPoint_ keep the page's own writes from being taken for user
 * input.
 */
#include "sensor_misc_page.h"

#include "translate_dialog.h"

#include "qt/controls.h"
#include "qt/message.h"
#include "qt/notify.h"

#include <QApplication>
#include <QPalette>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace nyx::dlg {
namespace {

namespace q = nyx::qt;

constexpr DWORD kCapsNoiseFilter = 0x1, kCapsHotPixel = 0x2, kCapsNoiseHotPixel = 0x4;
constexpr DWORD kCapsCdiSensorMiscPage = 0x10000, kCapsSetPointList = 0x2000000;
// Caps both the entries read from the description and the list rows compared in RefreshFromCopy.
constexpr int kMaxSetPoints = 10;
// Goes with an item number from 1 to 8 in NotifyChange, which tells the settings of this page
// apart.
constexpr WORD kSensorMiscGroup = 3;

// The ids from kSetPointEdit to kActualUnit must stay consecutive: onInitDialog and EnablePage
// loop over that range to switch the cooling controls together.
enum : int {
    kAdcOne = 1054, kAdcTwo = 1055, kDoubleOff = 1056, kDoubleOn = 1057, kIrOff = 1058, kIrOn = 1059,
    kRateList = 1060, kChartArea = 1061, kSetPointEdit = 1062, kActualEdit = 1063, kUpDown = 1064,
    kSetPointUnit = 1065, kActualUnit = 1066, kOffsetAuto = 1067, kOffsetOff = 1068, kNoiseList = 1069,
    kConvList = 1070, kDefault = 1071, kStopTemp = 1072, kConvGroup = 1073, kConvUnit = 1074,
    kSetPointList = 1075, kCoolingGroup = 1155, kActualLabel = 1157, kIrGroup = 1161, kNoiseGroup = 1162,
};

const NYX_Description& desc(const NYX_Camera& c) { return c.strSensor.strDescription; }

bool oddSensor(const NYX_Camera& c) { return desc(c).wSensorTypeDESC & 1; }

// These types get the analog wording in onInitDialog and count as having no cooling, unless the
// camera has a set point list.
bool uncooledType(WORD type) { return type == 0x1010 || type == 0x1011 || type == 0x3000 || type == 0x3001; }

// The values of the noise filter list, by position.
std::vector<WORD> noiseValues(DWORD caps) {
    // The order here must match the texts added in onInitDialog, since the list position is the
    // only link between them. Caps 0x1 with 0x4 give {0, 1, 0x101}; caps 0x1 with 0x2 give {0, 1,
    // 0x101, 0x100}.
    if (caps & kCapsNoiseFilter) {
        std::vector<WORD> v{0, 1};
        if (caps & (kCapsHotPixel | kCapsNoiseHotPixel)) v.push_back(0x101);
        if (caps & kCapsHotPixel) v.push_back(0x100);
        return v;
    }
    if (caps & kCapsHotPixel) return {0, 0x100};
    return {0};
}

// The leading (optionally signed) decimal number of a text.
std::optional<int> leadingNumber(const QString& text) {
    // The byte array must outlive p and end, which point into it.
    const QByteArray s = text.trimmed().toLatin1();
    const char* p = s.constData();
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    // strtol leaves end at the start when it finds no digits, which tells "-" or an empty text
    // apart from a real 0.
    if (end == p) return std::nullopt;
    // Limited while still a long, so that a very long typed number can't be cut to an unrelated
    // int.
    return static_cast<int>(std::clamp<long>(v, -100000, 100000));
}

q::ComboBox* combo(const q::Dialog& d, int id) { return d.itemAs<q::ComboBox>(id); }

}  // namespace

COptionsDlgSensorMisc::COptionsDlgSensorMisc(QWidget* parent) : COptionsDlgChildBase(148, parent) {
    chart_ = new COScopeCtrl;
    chart_->setParent(this);  // owned by the page from the start; placed in onInitDialog
    chart_->hide();
    connectHandlers();
}

void COptionsDlgSensorMisc::connectHandlers() {
    for (int id : {kAdcOne, kAdcTwo})
        onCommand(id, q::BN_CLICKED, [this](q::Notification&) {
            readRadios();
            // The radio index counts from 0 and the setting from 1: the second button stores 2.
            copy_->strSensor.wADCOperation = static_cast<WORD>(adcRadio_ + 1);
            NotifyChange(kSensorMiscGroup, 1);
        });
    for (int id : {kDoubleOff, kDoubleOn})
        onCommand(id, q::BN_CLICKED, [this](q::Notification&) {
            readRadios();
            copy_->strSensor.wDoubleImage = static_cast<WORD>(doubleRadio_);
            // With the CDI capability the IR buttons select CDI mode, which can't be combined with
            // double image, so each of the two settings locks the buttons of the other.
            if (desc(*copy_).dwGeneralCapsDESC1 & kCapsCdiSensorMiscPage) {
                enableItem(kIrOff, doubleRadio_ == 0);
                enableItem(kIrOn, doubleRadio_ == 0);
            }
            NotifyChange(kSensorMiscGroup, 2);
        });
    for (int id : {kIrOff, kIrOn})
        onCommand(id, q::BN_CLICKED, [this](q::Notification&) {
            readRadios();
            if (desc(*copy_).dwGeneralCapsDESC1 & kCapsCdiSensorMiscPage) {
                copy_->strSensor.wCDIMode = static_cast<WORD>(irRadio_);
                if (irRadio_ == 1) {
                    enableItem(kDoubleOff, false);
                    // The way back depends on the description: with CDI switched off, the double
                    // image buttons return only if the sensor supports that mode.
                    enableItem(kDoubleOn, false);
                } else if (desc(*copy_).wDoubleImageDESC == 1) {
                    enableItem(kDoubleOff, true);
                    enableItem(kDoubleOn, true);
                }
            } else {
                copy_->strSensor.wIRSensitivity = static_cast<WORD>(irRadio_);
            }
            NotifyChange(kSensorMiscGroup, 3);
        });
    for (int id : {kOffsetAuto, kOffsetOff})
        onCommand(id, q::BN_CLICKED, [this](q::Notification&) {
            readRadios();
            copy_->strSensor.wOffsetRegulation = static_cast<WORD>(offsetRadio_);
            NotifyChange(kSensorMiscGroup, 4);
        });
    onCommand(kRateList, q::CBN_SELCHANGE, [this](q::Notification&) { onPixelRate(true); });
    onCommand(kConvList, q::CBN_SELCHANGE, [this](q::Notification&) { onConvFactor(true); });
    onCommand(kNoiseList, q::CBN_SELCHANGE, [this](q::Notification&) { onNoiseFilter(true); });
    onCommand(kSetPointList, q::CBN_SELCHANGE, [this](q::Notification&) {
        const int sel = combo(*this, kSetPointList)->curSel();
        if (sel < 0) return;
        // The rows were written with "%d", so parsing the text gives back the described set point.
        const auto v = leadingNumber(combo(*this, kSetPointList)->itemText(sel));
        if (v) setSetPoint(*v, true);
    });
    onCommand(kSetPointEdit, q::EN_CHANGE, [this](q::Notification&) {
        // showSetPoint writes into this same field; without the flag its write could come back
        // here as if the user had typed it.
        if (writingSetPoint_ || !copy_) return;
        // a text without a number yet ("", "-") is left alone while it is typed
        const auto v = leadingNumber(itemText(kSetPointEdit));
        // With an upper limit of 20, typing 25 stores 20, and showSetPoint replaces the text to
        // match.
        if (v) setSetPoint(clampToChart(*v), true);
    });
    onNotify(kUpDown, q::UDN_DELTAPOS, [this](q::Notification& n) -> LRESULT {
        // The delta is subtracted, so a delta of -1 raises the set point by one.
        setSetPoint(clampToChart(setPoint_ - n.delta), true);
        return 0;
    });
    onCommand(kDefault, q::BN_CLICKED, [this](q::Notification&) { setSetPoint(desc(*copy_).sDefaultCoolSetDESC, true); });
    nyx::qt::onMessage(this, WM_SCOPE_MARKER, [this](const nyx::os::WndMessage& m) -> LRESULT {
        // The detour through a signed type of pointer width keeps the sign of marker values below
        // zero.
        const int value = static_cast<int>(static_cast<std::intptr_t>(m.wParam));
        // During a drag the copy and the edit field follow the marker, but the change is reported
        // just once, at the release.
        setSetPoint(clampToChart(value), m.lParam == 1);
        return 0;
    });
}

bool COptionsDlgSensorMisc::onInitDialog() {
    const NYX_Description& d = desc(*copy_);
    const DWORD caps = d.dwGeneralCapsDESC1;
    QRect area = templateRect(kChartArea).adjusted(1, 1, -1, -1);
    const WORD type = d.wSensorTypeDESC;
    if (type == 0x2001) setItemText(kNoiseGroup, QStringLiteral("Noise Filter"));
    const bool analog = uncooledType(type);
    setItemText(kConvGroup, analog ? QStringLiteral("Analog Settings") : QStringLiteral("Conversion Factor"));
    setItemText(kConvUnit, analog ? QStringLiteral("Gain") : QStringLiteral("e/count"));

    // With a single converter there is nothing to choose, so the first button is selected and both
    // are disabled.
    if (d.wNumADCsDESC <= 1) {
        adcRadio_ = 0;
        enableItem(kAdcOne, false), enableItem(kAdcTwo, false);
    }
    if (d.wDoubleImageDESC == 0) {
        // The copy is cleared along with the button, so it can't keep a mode the sensor lacks.
        doubleRadio_ = 0, copy_->strSensor.wDoubleImage = 0;
        enableItem(kDoubleOff, false), enableItem(kDoubleOn, false);
    }
    // The capability bit gives the IR button pair its second meaning, and then wIRSensitivityDESC
    // is not consulted.
    if (caps & kCapsCdiSensorMiscPage) {
        setItemText(kIrGroup, QStringLiteral("CDI mode"));
        enableItem(kIrOff, true), enableItem(kIrOn, true);
    } else if (d.wIRSensitivityDESC == 0) {
        irRadio_ = 0, copy_->strSensor.wIRSensitivity = 0;
        enableItem(kIrOff, false), enableItem(kIrOn, false);
    }
    if (d.wOffsetRegulationDESC == 0) {
        offsetRadio_ = 0, copy_->strSensor.wOffsetRegulation = 0;
        enableItem(kOffsetAuto, false), enableItem(kOffsetOff, false);
    }

    lower_ = d.sMinCoolSetDESC, upper_ = d.sMaxCoolSetDESC;
    // A range of one degree or less counts as no cooling: limits 0 and 1 give 1 <= 0 + 1.
    noCooling_ = uncooledType(type) || upper_ <= lower_ + 1;
    if (caps & kCapsSetPointList) {
        showItem(kUpDown, false), showItem(kSetPointEdit, false), showItem(kSetPointList, true);
        // Starting with the limits crossed lets the first set point replace both. A single point
        // of -20 gives -20 and -20, which the margin of 5 then widens to -25 and -15.
        lower_ = 100, upper_ = -100;
        const int n = std::min<int>(d.wNumCoolingSetpointsDESC, kMaxSetPoints);
        for (int i = 0; i < n; ++i) {
            const int v = d.sCoolingSetpointsDESC[i];
            combo(*this, kSetPointList)->addString(QString::asprintf("%d", v));
            lower_ = std::min<double>(lower_, v), upper_ = std::max<double>(upper_, v);
        }
        lower_ -= 5, upper_ += 5;
        // A set point list overrules the test above, even for an uncooled type.
        noCooling_ = false;
        chart_->markerHandle = false;
    }
    chart_->CreateChart(true, area, this, 0);
    if (noCooling_) {
        enableItem(kChartArea, false);
        chart_->markerShown = false;
        // Covers the set point and actual value fields, the spin control and both unit labels.
        for (int id = kSetPointEdit; id <= kActualUnit; ++id) enableItem(id, false);
        enableItem(kDefault, false);
        // The set point field is reused here: UpdateTemperature writes the electronics temperature
        // into it.
        setItemText(kCoolingGroup, QStringLiteral("Electronics Temperature"));
        setItemText(kActualLabel, QStringLiteral("Sens."));
        // The chart still needs a usable range. Equal limits other than zero are widened around
        // their value, so 25 and 25 become 5 and 45; other cases get 10 to 60.
        if (upper_ != 0 && lower_ != 0 && upper_ == lower_) lower_ -= 20, upper_ += 20;
        else lower_ = 10, upper_ = 60;
    }
    chart_->SetValueRange(lower_, upper_, 1);
    chart_->SetValueUnitsText(QStringLiteral("T[\u00B0C]"));
    chart_->SetTimeUnitsText(QStringLiteral("t[s]"));
    chart_->SetBackColour(QApplication::palette().color(QPalette::Dark));
    chart_->SetGridColour(QColor(255, 255, 255));
    chart_->SetTraceColour(QColor(255, 255, 255));

    // Zero entries are skipped, so a list position counts the used rates and is not an array
    // index. onPixelRate and RefreshFromCopy must skip them in the same way. The text is in whole
    // MHz: 40000000 shows as "40".
    for (DWORD rate : d.dwPixelRateDESC)
        if (rate != 0) combo(*this, kRateList)->addString(QString::asprintf("%d", int(rate / 1000000)));
    // The factors are held in hundredths, so 150 shows as "1.50". Positions again leave out the
    // zero entries.
    for (WORD f : d.wConvFactDESC)
        if (f != 0) combo(*this, kConvList)->addString(QString::asprintf("%.2f", f / 100.0));
    static const char* const kNoiseTexts[] = {"off", "on", "on+hotpixel", "hotpixel"};
    // These branches must mirror noiseValues step by step; a text added in one place alone would
    // make the later rows select the wrong mode.
    std::vector<const char*> texts{kNoiseTexts[0]};
    if (caps & kCapsNoiseFilter) {
        texts.push_back(kNoiseTexts[1]);
        if (caps & (kCapsHotPixel | kCapsNoiseHotPixel)) texts.push_back(kNoiseTexts[2]);
        if (caps & kCapsHotPixel) texts.push_back(kNoiseTexts[3]);
    } else if (caps & kCapsHotPixel) {
        texts.push_back(kNoiseTexts[3]);
    }
    for (const char* t : texts) combo(*this, kNoiseList)->addString(translate(QString::fromLatin1(t), Section()));
    // A placeholder until the first UpdateTemperature call replaces it.
    setItemText(kActualEdit, QStringLiteral("5"));
    hideStopTemp();
    // the first refresh runs before the page is ready, so it reports nothing
    return COptionsDlgChildBase::onInitDialog();
}

void COptionsDlgSensorMisc::hideStopTemp() {
    showItem(kStopTemp, false);
    enableItem(kStopTemp, false);
}

void COptionsDlgSensorMisc::showEvent(QShowEvent* e) {
    // The base handler runs first, so that the control ends up hidden whatever that handler shows.
    COptionsDlgChildBase::showEvent(e);
    hideStopTemp();
}

void COptionsDlgSensorMisc::readRadios() {
    // Only the second button of each pair is asked, so a pair with neither button checked reads as
    // 0.
    adcRadio_ = isButtonChecked(kAdcTwo) == 1 ? 1 : 0;
    doubleRadio_ = isButtonChecked(kDoubleOn) == 1 ? 1 : 0;
    irRadio_ = isButtonChecked(kIrOn) == 1 ? 1 : 0;
    offsetRadio_ = isButtonChecked(kOffsetOff) == 1 ? 1 : 0;
}

void COptionsDlgSensorMisc::writeRadios() {
    // The reverse of readRadios. Code that changes a radio field has to call this before the next
    // readRadios, or the new value is lost to the old button state.
    checkRadioButton(kAdcOne, kAdcTwo, adcRadio_ ? kAdcTwo : kAdcOne);
    checkRadioButton(kDoubleOff, kDoubleOn, doubleRadio_ ? kDoubleOn : kDoubleOff);
    checkRadioButton(kIrOff, kIrOn, irRadio_ ? kIrOn : kIrOff);
    checkRadioButton(kOffsetAuto, kOffsetOff, offsetRadio_ ? kOffsetOff : kOffsetAuto);
}

int COptionsDlgSensorMisc::pixelRateCount() const {
    // Counts the same entries onInitDialog adds to the list; callers disable the list when the
    // count is one or less.
    return static_cast<int>(std::count_if(std::begin(desc(*copy_).dwPixelRateDESC), std::end(desc(*copy_).dwPixelRateDESC),
                                          [](DWORD r) { return r != 0; }));
}

int COptionsDlgSensorMisc::convFactorCount() const {
    return static_cast<int>(std::count_if(std::begin(desc(*copy_).wConvFactDESC), std::end(desc(*copy_).wConvFactDESC),
                                          [](WORD f) { return f != 0; }));
}

bool COptionsDlgSensorMisc::unbinnedOddSensor() const {
    // A binning of 0 is treated like 1, that is as unbinned.
    return oddSensor(*copy_) && copy_->strSensor.wBinHorz <= 1 && copy_->strSensor.wBinVert <= 1;
}

bool COptionsDlgSensorMisc::noiseFilterAvailable() const {
    const DWORD caps = desc(*copy_).dwGeneralCapsDESC1;
    // kCapsNoiseHotPixel alone is not enough, in line with noiseValues, where it adds an entry
    // only together with kCapsNoiseFilter.
    return (caps & (kCapsNoiseFilter | kCapsHotPixel)) && !unbinnedOddSensor();
}

int COptionsDlgSensorMisc::clampToChart(int value) const {
    // Uses the page's own limits, which onInitDialog also hands to the chart, so a clamped set
    // point stays within the visible range.
    if (value > upper_) return static_cast<int>(upper_);
    if (value < lower_) return static_cast<int>(lower_);
    return value;
}

void COptionsDlgSensorMisc::showSetPoint() {
    writingSetPoint_ = true;
    const QString text = QString::asprintf("%d", setPoint_);
    // Writing only a differing text leaves the field alone while the user types: "12" gives set
    // point 12 and the same text, while "012" is rewritten as "12".
    if (itemText(kSetPointEdit) != text) setItemText(kSetPointEdit, text);
    writingSetPoint_ = false;
    chart_->SetMarkerValue(setPoint_);
}

void COptionsDlgSensorMisc::setSetPoint(int value, bool report) {
    // The value is stored as given: the edit field, spin control and marker clamp it beforehand,
    // while list rows and the default come straight from the description. The report goes last,
    // when field, copy and controls already agree.
    setPoint_ = value;
    copy_->strSensor.sCoolSet = static_cast<SHORT>(value);
    showSetPoint();
    if (report) NotifyChange(kSensorMiscGroup, 7);
}

// The described rate at the selected position; without a selection (a rate
// the description does not hold) the copy keeps its rate.
void COptionsDlgSensorMisc::onPixelRate(bool report) {
    const int sel = combo(*this, kRateList)->curSel();
    if (sel < 0) return;
    int seen = 0;
    for (DWORD rate : desc(*copy_).dwPixelRateDESC) {
        if (rate == 0) continue;
        // Counts used entries until the selected one is reached: with rates 10, 0 and 40, position
        // 1 picks 40.
        if (seen++ == sel) {
            copy_->strSensor.dwPixelRate = rate;
            // Selections made by the page itself, before it is ready or during a refresh, update
            // the copy without a report.
            if (report && ready_ && !refreshing_) NotifyChange(kSensorMiscGroup, 5);
            return;
        }
    }
}

// The factor is taken from the description itself, not parsed back from
// its two-decimal text (0.29 must stay 29).
void COptionsDlgSensorMisc::onConvFactor(bool report) {
    const int sel = combo(*this, kConvList)->curSel();
    if (sel < 0) return;
    int seen = 0;
    for (WORD f : desc(*copy_).wConvFactDESC) {
        if (f == 0) continue;
        // The same walk as in onPixelRate, since both lists leave out zero entries.
        if (seen++ == sel) {
            copy_->strSensor.wConvFact = f;
            if (report && ready_ && !refreshing_) NotifyChange(kSensorMiscGroup, 6);
            return;
        }
    }
}

void COptionsDlgSensorMisc::onNoiseFilter(bool report) {
    const auto values = noiseValues(desc(*copy_).dwGeneralCapsDESC1);
    const int sel = combo(*this, kNoiseList)->curSel();
    // The position is an index into noiseValues, so a missing or out of range selection leaves the
    // copy as it is.
    if (sel < 0 || sel >= static_cast<int>(values.size())) return;
    copy_->strSensor.wNoiseFilterMode = values[sel];
    if (report && ready_ && !refreshing_) NotifyChange(kSensorMiscGroup, 8);
}

void COptionsDlgSensorMisc::RefreshFromCopy() {
    if (!copy_) return;
    // Stays set until the end, so that the list handlers stay quiet while the selections below are
    // made.
    refreshing_ = true;
    NYX_Sensor& s = copy_->strSensor;
    const NYX_Description& d = desc(*copy_);
    const DWORD caps = d.dwGeneralCapsDESC1;
    // A copy asking for more converters than described is corrected here. The next line maps 2 to
    // the second button, and both 1 and 0 to the first.
    if (s.wADCOperation > d.wNumADCsDESC) s.wADCOperation = d.wNumADCsDESC;
    adcRadio_ = std::max(0, int(s.wADCOperation) - 1);
    doubleRadio_ = s.wDoubleImage ? 1 : 0;
    if (caps & kCapsCdiSensorMiscPage) {
        irRadio_ = s.wCDIMode ? 1 : 0;
        // If the copy holds both double image and CDI mode, double image wins: CDI is cleared, and
        // the correction is reported because the copy no longer holds what was put into it.
        if (s.wDoubleImage == 0) {
            enableItem(kIrOff, enabledLook_), enableItem(kIrOn, enabledLook_);
            if (s.wCDIMode == 1) enableItem(kDoubleOff, false), enableItem(kDoubleOn, false);
        } else {
            if (s.wCDIMode != 0) {
                s.wCDIMode = 0, irRadio_ = 0;
                NotifyChange(kSensorMiscGroup, 3);
            }
            enableItem(kIrOff, false), enableItem(kIrOn, false);
        }
    } else {
        irRadio_ = s.wIRSensitivity ? 1 : 0;
    }

    // Set directly and not through setSetPoint, as the value comes from the copy and needs neither
    // storing nor reporting.
    setPoint_ = s.sCoolSet;
    showSetPoint();
    if (caps & kCapsSetPointList) {
        auto* list = combo(*this, kSetPointList);
        // A set point that matches no row shows the first row, while setPoint_ and the copy keep
        // their value.
        int found = 0;
        for (int i = 0; i < std::min(list->count(), kMaxSetPoints); ++i)
            if (leadingNumber(list->itemText(i)) == setPoint_) {
                found = i;
                break;
            }
        list->setCurSel(found);
    }
    offsetRadio_ = s.wOffsetRegulation ? 1 : 0;

    // pixel rate and conversion factor: the position among the described entries
    auto position = [](auto begin, auto end, auto value) {
        // Finds the list position, not the array index: in 10, 0, 40 the value 40 is at 1. No
        // match gives -1, which clears the selection and makes the handler called afterwards leave
        // the copy alone.
        int pos = 0;
        for (auto it = begin; it != end; ++it) {
            if (*it == 0) continue;
            if (*it == value) return pos;
            ++pos;
        }
        return -1;
    };
    if (pixelRateCount() <= 1) enableItem(kRateList, false);
    combo(*this, kRateList)->setCurSel(position(std::begin(d.dwPixelRateDESC), std::end(d.dwPixelRateDESC), s.dwPixelRate));
    onPixelRate(false);
    if (convFactorCount() <= 1) enableItem(kConvList, false);
    combo(*this, kConvList)->setCurSel(position(std::begin(d.wConvFactDESC), std::end(d.wConvFactDESC), s.wConvFact));

    const auto values = noiseValues(caps);
    auto it = std::find(values.begin(), values.end(), s.wNoiseFilterMode);
    // An unknown mode falls back to position 0, and onNoiseFilter(false) below then writes the
    // matching value 0 into the copy.
    int noiseSel = it == values.end() ? 0 : int(it - values.begin());
    if (unbinnedOddSensor()) s.wNoiseFilterMode = 0, noiseSel = 0;
    combo(*this, kNoiseList)->setCurSel(noiseSel);
    // Sensor type 0x2001 keeps its list enabled whatever the capability bits and binning say.
    enableItem(kNoiseList, (d.wSensorTypeDESC == 0x2001 || noiseFilterAvailable()) && enabledLook_);

    onNoiseFilter(false);
    onConvFactor(false);
    // Comes after the radio fields have been set, so one call brings the four button pairs up to
    // date.
    writeRadios();
    refreshing_ = false;
}

void COptionsDlgSensorMisc::EnablePage(bool en) {
    if (!copy_) return;
    const NYX_Description& d = desc(*copy_);
    const DWORD caps = d.dwGeneralCapsDESC1;
    enableItem(kRateList, en);
    // Without cooling these controls stay as onInitDialog left them, so enabling the page does not
    // bring them back.
    if (!noCooling_) {
        enableItem(kChartArea, en);
        chart_->markerShown = en;
        chart_->update();
        for (int id = kSetPointEdit; id <= kActualUnit; ++id) enableItem(id, en);
        enableItem(kDefault, en), enableItem(kSetPointList, en);
    }
    enableItem(kConvList, en);
    // Takes the button states into the fields first; the branches below override what the sensor
    // lacks, and writeRadios puts the result back.
    readRadios();
    if (d.wNumADCsDESC <= 1) {
        adcRadio_ = 0;
        enableItem(kAdcOne, false), enableItem(kAdcTwo, false);
    } else {
        enableItem(kAdcOne, en), enableItem(kAdcTwo, en);
    }
    if (d.wDoubleImageDESC == 0) {
        doubleRadio_ = 0, copy_->strSensor.wDoubleImage = 0;
        enableItem(kDoubleOff, false), enableItem(kDoubleOn, false);
    } else {
        // irRadio_ stands for CDI mode only when the capability bit is set, so both have to be
        // tested.
        const bool cdiOn = (caps & kCapsCdiSensorMiscPage) && irRadio_ == 1;
        enableItem(kDoubleOff, en && !cdiOn), enableItem(kDoubleOn, en && !cdiOn);
    }
    if (!(caps & kCapsCdiSensorMiscPage) && d.wIRSensitivityDESC == 0) {
        irRadio_ = 0, copy_->strSensor.wIRSensitivity = 0;
        enableItem(kIrOff, false), enableItem(kIrOn, false);
    } else {
        const bool blocked = d.wDoubleImageDESC == 1 && doubleRadio_ == 1;
        enableItem(kIrOff, en && !blocked), enableItem(kIrOn, en && !blocked);
    }
    if (d.wOffsetRegulationDESC == 0) {
        offsetRadio_ = 0, copy_->strSensor.wOffsetRegulation = 0;
        enableItem(kOffsetAuto, false), enableItem(kOffsetOff, false);
    } else {
        enableItem(kOffsetAuto, en), enableItem(kOffsetOff, en);
    }
    if (d.wSensorTypeDESC == 0x2001 || noiseFilterAvailable()) {
        enableItem(kNoiseList, en);
    } else {
        // A filter that can't be used must not stay set in the copy while its list is disabled.
        copy_->strSensor.wNoiseFilterMode = 0;
        enableItem(kNoiseList, false);
    }
    // Has to follow the enabling above, which switched both lists on regardless of how many
    // entries they hold.
    if (pixelRateCount() <= 1) enableItem(kRateList, false);
    if (convFactorCount() <= 1) enableItem(kConvList, false);
    hideStopTemp();
    writeRadios();
    COptionsDlgChildBase::EnablePage(en);
}

void COptionsDlgSensorMisc::OnOtherPageChanged(int group, int item) {
    // Only a sensor with the odd type bit makes its noise filter depend on binning, so other
    // sensors and other changes need no update here.
    if (group != 2 || (item != 1 && item != 2) || !copy_ || !oddSensor(*copy_)) return;
    if (unbinnedOddSensor()) {
        // The binning is read from the copy, so the other page must have stored its change before
        // this call. Going back to no binning also resets the filter to off.
        copy_->strSensor.wNoiseFilterMode = 0;
        combo(*this, kNoiseList)->setCurSel(0);
        enableItem(kNoiseList, false);
    } else {
        enableItem(kNoiseList, true);
    }
}

void COptionsDlgSensorMisc::UpdateTemperature(SHORT sensor, SHORT electronics) {
    // The sensor value comes in tenths of a degree, so 253 becomes 25.3; the electronics value is
    // used as it is.
    temperature_ = sensor / 10.0;
    if (noCooling_) {
        // The flag keeps the edit handler from storing this temperature as a new set point.
        writingSetPoint_ = true;
        setItemText(kSetPointEdit, QString::asprintf("%d", int(electronics)));
        writingSetPoint_ = false;
    }
    // Values this low stand for a missing sensor reading: the field shows "-" and the chart
    // follows the electronics temperature.
    if (sensor <= -32000) {
        setItemText(kActualEdit, QStringLiteral("-"));
        temperature_ = electronics;
    } else {
        setItemText(kActualEdit, QString::asprintf("%3.1f", temperature_));
    }
    // Applied after the text was written, so the field shows the real value while the trace stops
    // at the edge: with a range of 10 to 60, a reading of 72.0 is drawn at 60.
    temperature_ = std::clamp(temperature_, chart_->lowerLimit(), chart_->upperLimit());
    chart_->AddSample(temperature_);
}

}  // namespace nyx::dlg
