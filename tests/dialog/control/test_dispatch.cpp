// Every edited setting through the real chain: which telegram each (group,
// item) sends, what the caller is told, the order in which the other pages
// hear of it, and the page services (segment estimate, signal test).
#include "camera_dialog_fixture.h"

#include "placeholder_page.h"

#include <algorithm>
#include <set>

namespace {

using namespace nyx::test;
using nyx::dlg::PageSlot;

// The setter telegrams this dialog can cause.
const std::set<WORD> kSetters = {SET_TRIGGER_MODE, SET_DELAY_EXPOSURE_TIME, SET_FPS_EXPOSURE_MODE, SET_MODULATION_MODE,
                                 SET_CAMERA_SYNC_MODE, SET_BINNING, SET_SENSOR_FORMAT, SET_ROI, SET_PIXELRATE,
                                 SET_IR_SENSITIVITY, SET_CDI_MODE, SET_ADC_OPERATION, SET_DOUBLE_IMAGE_MODE,
                                 SET_OFFSET_MODE, SET_CONVERSION_FACTOR, SET_COOLING_SETPOINT_TEMPERATURE,
                                 SET_NOISE_FILTER_MODE, SET_CAMERA_RAM_SEGMENT_SIZE, SET_ACTIVE_RAM_SEGMENT,
                                 SET_STORAGE_MODE, SET_RECORDER_SUBMODE, SET_ACQUIRE_MODE, SET_TIMESTAMP_MODE,
                                 SET_BIT_ALIGNMENT, SET_RECORD_STOP_EVENT, SET_HW_IO_SIGNAL, SET_FRAMERATE, ARM_CAMERA};

PageSlot slotOfGroup(int g) {
    switch (g) {
    case 1: return PageSlot::Timing;
    case 2: return PageSlot::SensorSize;
    case 3: return PageSlot::SensorMisc;
    case 4: return PageSlot::Memory;
    case 5: return PageSlot::Recording;
    case 6: return PageSlot::CameraLink;
    default: return PageSlot::Hwio;
    }
}

// A page that records what it hears, with the number of telegrams sent by then.
struct Heard {
    PageSlot slot;
    int group, item;
    size_t telegrams;
};

class ListeningPage : public nyx::dlg::PlaceholderPage {
public:
    ListeningPage(const nyx::dlg::PageChoice& c, QWidget* parent, std::vector<Heard>* log, std::function<size_t()> count,
                  std::function<void(nyx::dlg::COptionsDlgChildBase*)> onRefresh)
        : PlaceholderPage(c, parent), slot_(c.slot), log_(log), count_(std::move(count)), onRefresh_(std::move(onRefresh)) {}
    void OnOtherPageChanged(int g, int i) override { log_->push_back({slot_, g, i, count_()}); }
    void RefreshFromCopy() override {
        if (onRefresh_) onRefresh_(this);
    }

private:
    PageSlot slot_;
    std::vector<Heard>* log_;
    std::function<size_t()> count_;
    std::function<void(nyx::dlg::COptionsDlgChildBase*)> onRefresh_;
};

class SettingDispatch : public CameraDialogTest {
protected:
    std::vector<WORD> setterCodes() const {
        std::vector<WORD> out;
        for (WORD c : codes())
            if (kSetters.count(c)) out.push_back(c);
        return out;
    }
    void listen(std::function<void(nyx::dlg::COptionsDlgChildBase*)> onRefresh = {}) {
        nyx::dlg::setPageFactory([this, onRefresh](const nyx::dlg::PageChoice& c, QWidget* parent) {
            return std::make_unique<ListeningPage>(c, parent, &heard_, [this] { return codes().size(); }, onRefresh);
        });
    }
    // From the group's page, or from the timing page when the camera has no such page.
    void notify(int g, int i) {
        nyx::dlg::COptionsDlgChildBase* p = dlg_->page(slotOfGroup(g));
        if (!p) p = dlg_->page(PageSlot::Timing);
        p->NotifyChange(static_cast<WORD>(g), static_cast<DWORD>(i));
    }
    std::vector<Heard> heard_;
};

TEST_F(SettingDispatch, EachItemWritesItsSetting) {
    struct Row {
        int group, item;
        std::vector<WORD> sent;
    };
    const std::vector<Row> rows = {
        {1, 1, {SET_TRIGGER_MODE}},        {1, 2, {SET_DELAY_EXPOSURE_TIME}}, {1, 3, {SET_DELAY_EXPOSURE_TIME}},
        {1, 4, {SET_FPS_EXPOSURE_MODE}},   {1, 5, {SET_MODULATION_MODE}},     {1, 6, {SET_MODULATION_MODE}},
        {1, 7, {SET_MODULATION_MODE}},     {1, 8, {SET_MODULATION_MODE}},     {1, 9, {SET_CAMERA_SYNC_MODE}},
        {1, 10, {}},                       {2, 1, {SET_BINNING}},             {2, 2, {SET_BINNING}},
        {2, 3, {SET_SENSOR_FORMAT}},       {2, 4, {SET_ROI}},                 {3, 5, {SET_PIXELRATE}},
        {4, 1, {SET_CAMERA_RAM_SEGMENT_SIZE}}, {4, 2, {SET_ACTIVE_RAM_SEGMENT}}, {5, 1, {SET_STORAGE_MODE}},
        {5, 2, {SET_RECORDER_SUBMODE}},    {5, 3, {SET_ACQUIRE_MODE}},        {5, 4, {SET_TIMESTAMP_MODE}},
        {5, 5, {SET_BIT_ALIGNMENT}},       {5, 6, {SET_RECORD_STOP_EVENT}},
        {7, 1, {SET_HW_IO_SIGNAL, SET_HW_IO_SIGNAL, SET_HW_IO_SIGNAL, SET_HW_IO_SIGNAL}},
    };
    openCamera("ccd");
    makeDialog(0);
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "(" << r.group << "," << r.item << ")");
        sim()->clearTranscript();
        posted_.clear();
        notify(r.group, r.item);
        pump();
        EXPECT_EQ(setterCodes(), r.sent);
        // the caller hears of every change, written or not
        ASSERT_EQ(postedOf(kMsgChange).size(), 1u);
        EXPECT_EQ(postedOf(kMsgChange)[0].lParam, static_cast<LPARAM>(r.group * 256 + r.item));
        EXPECT_EQ(postedOf(kMsgChange)[0].wParam, WPARAM{0x00000042});
        EXPECT_TRUE(dlg_->acceptShown());
    }
}

TEST_F(SettingDispatch, HardwareSignalsStopAtTheFirstRefusedLine) {
    openCamera("ccd");
    makeDialog(0, [](NYX_Camera& c) { c.strTiming.strSignal[1].wSize = 0; });  // line 1 is refused
    notify(7, 3);
    pump();
    EXPECT_EQ(setterCodes(), (std::vector<WORD>{SET_HW_IO_SIGNAL}));
    ASSERT_EQ(postedOf(kMsgChange).size(), 1u);
    EXPECT_EQ(postedOf(kMsgChange)[0].lParam, LPARAM{0x0703});
}

TEST_F(SettingDispatch, FrameRateCameraWritesTheRateWithExposureInNanoseconds) {
    openCamera("scmos_rs", "CameraType=0x1000");
    makeDialog(0, [](NYX_Camera& c) {
        c.strTiming.wTimingControlMode = 1;
        c.strTiming.wTimeBaseExposure = 2;
        c.strTiming.dwExposureTable[0] = 5;
        c.strTiming.dwFrameRateExposure = 5000000;  // what an FPS-based timing page shows
        c.strTiming.dwFrameRate = 10000;
    });
    notify(1, 2);
    pump();
    EXPECT_EQ(setterCodes(), (std::vector<WORD>{SET_FRAMERATE}));
    // the telegram carries 5 ms as 5,000,000 ns
    const DWORD ns = 5000000;
    bool found = false;
    for (const auto& e : sim()->transcript()) {
        if (e.request.size() < 2 || (e.request[0] | (e.request[1] << 8)) != SET_FRAMERATE) continue;
        found = std::search(e.request.begin(), e.request.end(), reinterpret_cast<const uint8_t*>(&ns),
                            reinterpret_cast<const uint8_t*>(&ns) + 4) != e.request.end();
    }
    EXPECT_TRUE(found);
}

TEST_F(SettingDispatch, NotifyOnlyWritesNothingAndCameraLinkNeverShowsAccept) {
    // placeholder pages: a real page's own answer to another page's change would add reports
    nyx::dlg::setPageFactory([](const nyx::dlg::PageChoice& c, QWidget* parent) {
        return std::make_unique<nyx::dlg::PlaceholderPage>(c, parent);
    });
    openCamera("ccd");
    makeDialog(nyx::dlg::kFlagNotifyOnly);
    notify(6, 1);
    pump();
    EXPECT_FALSE(dlg_->acceptShown());
    EXPECT_EQ(dlg_->status() & nyx::dlg::kStatusPending, 0u);
    for (int g = 1; g <= 7; ++g)
        for (int i = 1; i <= 9; ++i) notify(g, i);
    pump();
    EXPECT_TRUE(setterCodes().empty());
    EXPECT_EQ(postedOf(kMsgChange).size(), 7u * 9u + 1u);
    EXPECT_TRUE(dlg_->acceptShown());
    EXPECT_NE(dlg_->status() & nyx::dlg::kStatusPending, 0u);
    EXPECT_NE(dlg_->page(PageSlot::Timing)->status() & nyx::dlg::kStatusPending, 0u);
}

TEST_F(SettingDispatch, OtherPagesHearOfAChangeAfterTheWritesBeforeThem) {
    listen();
    openCamera("ccd");
    makeDialog(0);
    heard_.clear();
    notify(3, 5);
    // timing (modulation page hears every group), size, then the write, then memory and recording
    ASSERT_EQ(heard_.size(), 4u);
    EXPECT_EQ(heard_[0].slot, PageSlot::Timing);
    EXPECT_EQ(heard_[1].slot, PageSlot::SensorSize);
    EXPECT_EQ(heard_[2].slot, PageSlot::Memory);
    EXPECT_EQ(heard_[3].slot, PageSlot::Recording);
    EXPECT_EQ(heard_[1].telegrams, 0u);
    EXPECT_GT(heard_[2].telegrams, 0u);  // the pixel rate went out first
    EXPECT_EQ(heard_[2].telegrams, heard_[3].telegrams);
    for (const Heard& h : heard_) EXPECT_EQ(h.group * 256 + h.item, 3 * 256 + 5);

    // the owning page is never told; a plain timing page does not hear timing changes
    heard_.clear();
    notify(2, 4);
    for (const Heard& h : heard_) EXPECT_NE(h.slot, PageSlot::SensorSize);
}

TEST_F(SettingDispatch, PlainTimingPageDoesNotHearTimingChanges) {
    listen();
    openCamera("scmos_gs");
    makeDialog(nyx::dlg::kFlagNotifyOnly);
    heard_.clear();
    notify(1, 1);
    std::vector<PageSlot> told;
    for (const Heard& h : heard_) told.push_back(h.slot);
    EXPECT_EQ(told, (std::vector<PageSlot>{PageSlot::SensorSize, PageSlot::SensorMisc, PageSlot::Recording}));
}

TEST_F(SettingDispatch, InfraredItemWritesOnlyTheCdiModeWithoutInfrared) {
    openCamera("ccd");
    makeDialog(0, [](NYX_Camera& c) {
        c.strSensor.strDescription.wIRSensitivityDESC = 0;
        c.strSensor.strDescription.dwGeneralCapsDESC1 |= 0x10000;
    });
    notify(3, 3);
    pump();
    EXPECT_EQ(setterCodes(), (std::vector<WORD>{SET_CDI_MODE}));
}

TEST_F(SettingDispatch, RefreshAndInitialisationNotifyNoCaller) {
    // every page reports a change while it reloads
    listen([](nyx::dlg::COptionsDlgChildBase* p) { p->NotifyChange(1, 1); });
    openCamera("ccd");
    sim()->clearTranscript();
    makeDialog(0);
    // during its own initialisation a page is not ready: nothing was written or shown
    EXPECT_FALSE(dlg_->acceptShown());
    EXPECT_TRUE(postedOf(kMsgChange).empty());
    LRESULT answer = 0;
    nyx::os::SendOptions o;
    ASSERT_EQ(nyx::os::sendMessage(nyx::qt::handleOf(dlg_), nyx::os::WndMessage{nyx::dlg::WM_DLG_REFRESH, 0, 0, {}}, o, &answer),
              nyx::os::SendStatus::Done);
    pump();
    EXPECT_EQ(answer, 1);
    // written once per page, but the caller heard nothing
    EXPECT_EQ(setterCodes().size(), dlg_->pageChoice().size());
    EXPECT_TRUE(postedOf(kMsgChange).empty());
    EXPECT_EQ(dlg_->status() & nyx::dlg::kStatusRefreshing, 0u);
}

TEST_F(SettingDispatch, RefusedSetterIsLoggedAndTheCallerStillHears) {
    openCamera("ccd");
    makeDialog(0);
    nyx::sim::Fault f;
    f.kind = nyx::sim::FaultKind::ErrorReply;
    f.code = SET_TRIGGER_MODE;
    f.error = 0xA0333001u;
    sim()->injectFault(f);
    testing::internal::CaptureStderr();
    notify(1, 1);
    pump();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("NYX_SetTriggerMode refused by the camera: 0x"), std::string::npos) << err;
    EXPECT_EQ(postedOf(kMsgChange).size(), 1u);
    EXPECT_TRUE(dlg_->acceptShown());
}

TEST_F(SettingDispatch, ImagesPerSegment) {
    openCamera("scmos_gs");
    struct Case {
        WORD pageSize;
        DWORD images;
    };
    for (const Case c : {Case{1280, 300}, Case{0, 0}}) {  // 1,280,000,000 pixels of 2080 x 2048 images
        SCOPED_TRACE(c.pageSize);
        makeDialog(nyx::dlg::kFlagNotifyOnly, [&](NYX_Camera& cam) {
            cam.strStorage.wPageSize = c.pageSize;
            cam.strStorage.dwRamSegSize[0] = 1000000;
            cam.strStorage.dwRamSegSize[1] = 0;
            cam.strSensor.wDoubleImage = 0;
        });
        DWORD images[4] = {9, 9, 9, 9};
        EXPECT_EQ(dlg_->page(PageSlot::Timing)->EstimateImagesPerSegment(&images[0], &images[1], &images[2], &images[3]), 0u);
        EXPECT_EQ(images[0], c.images);
        EXPECT_EQ(images[1], 0u);
        closeDialog();
    }
}

TEST_F(SettingDispatch, SignalEnabledByName) {
    openCamera("ccd");
    struct Case {
        const char* name;
        const char* text;
        Edit edit;
        DWORD result;
        bool enabled;
    };
    const std::vector<Case> cases = {
        // "Exposure Trigger" is the first name of signal 1
        {"selected and on", "Trigger", [](NYX_Camera& c) { c.strTiming.strSignal[1].wSelector = 0, c.strTiming.strSignal[1].wEnable = 1; }, 0, true},
        {"selected and off", "Trigger", [](NYX_Camera& c) { c.strTiming.strSignal[1].wSelector = 0, c.strTiming.strSignal[1].wEnable = 0; }, 0, false},
        {"no such name", "Flash", {}, 0x800A3004u, false},
        // (the signal page sets a selector beyond the names to 0, so the line needs a second name)
        {"matching name not selected", "Synch", [](NYX_Camera& c) { c.strTiming.strSignal[3].wSelector = 0; }, 0x800A3004u, false},
        {"later name of a signal", "Synch", [](NYX_Camera& c) { c.strTiming.strSignal[3].wSelector = 1, c.strTiming.strSignal[3].wEnable = 1; }, 0, true},
        {"25-byte name without its end", "YYYYYYYYYYYYYYYYYYYYYYYYYZ",
         [](NYX_Camera& c) {
             auto& names = c.strSensor.strSignalDesc.strSingleSignalDesc[0].szSignalName;
             std::memset(names[0], 'Y', 25);
             std::memcpy(names[1], "Z", 2);
         },
         0x800A3004u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeDialog(nyx::dlg::kFlagNotifyOnly, c.edit);
        bool enabled = !c.enabled;
        EXPECT_EQ(dlg_->page(PageSlot::Timing)->IsSignalEnabled(c.text, &enabled), c.result);
        if (c.result == 0) {
            EXPECT_EQ(enabled, c.enabled);
        }
        closeDialog();
    }
}

}  // namespace
