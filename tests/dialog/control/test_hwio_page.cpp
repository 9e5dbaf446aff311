// The hardware I/O page over the real chain: the lists built from the signal
// descriptors, the corrections made while building, the line changes as
// SET_HW_IO_SIGNAL, the timing menu and the trigger/acquire balloons.
#include "camera_dialog_fixture.h"

#include "hwio_page.h"
#include "translate_dialog.h"

#include "qt/balloon.h"
#include "qt/controls.h"

#include <QAbstractButton>

namespace {

using namespace nyx::test;
using nyx::dlg::PageSlot;

// check box, name, type, filter, polarity of line 0 and 2
constexpr int kCheck0 = 1128, kName0 = 1146, kType0 = 1129, kFilter0 = 1130, kPolarity0 = 1131;
constexpr int kCheck2 = 1136, kName2 = 1151;

class HwioPage : public CameraDialogTest {
protected:
    void TearDown() override {
        nyx::qt::Balloon::closeAll();
        nyx::qt::testing::ModalScript::instance().reset();
        CameraDialogTest::TearDown();
    }
    nyx::dlg::COptionsDlgHWIO* page() const {
        return dynamic_cast<nyx::dlg::COptionsDlgHWIO*>(dlg_->page(PageSlot::Hwio));
    }
    nyx::qt::ComboBox* combo(int id) const { return page()->itemAs<nyx::qt::ComboBox>(id); }
    QStringList entries(int id) const {
        QStringList out;
        for (int i = 0; i < combo(id)->count(); ++i) out << combo(id)->itemText(i);
        return out;
    }
    void choose(int id, int index) {
        combo(id)->setCurrentIndex(index);
        emit combo(id)->activated(index);
        pump();
    }
    std::vector<int> reportedItems() const {
        std::vector<int> out;
        for (const auto& m : postedOf(kMsgChange))
            if (((m.lParam >> 8) & 0xFF) == 7) out.push_back(static_cast<int>(m.lParam & 0xFF));
        return out;
    }
    int hwioWrites() const {
        const std::vector<WORD> c = codes();
        return int(std::count(c.begin(), c.end(), WORD(SET_HW_IO_SIGNAL)));
    }
    NYX_SignalDescriptor& desc(int n) { return dlg_->copy().strSensor.strSignalDesc.strSingleSignalDesc[n]; }
    NYX_Signal& sig(int n) { return dlg_->copy().strTiming.strSignal[n]; }
    void open(Edit edit) {
        openCamera("ccd");
        makeDialog(0, [&](NYX_Camera& c) {
            for (auto& d : c.strSensor.strSignalDesc.strSingleSignalDesc) d.wSignalDefinitions |= 1;  // switchable
            if (edit) edit(c);
        });
        ASSERT_NE(page(), nullptr);
    }
};

NYX_SignalDescriptor& line(NYX_Camera& c, int n) { return c.strSensor.strSignalDesc.strSingleSignalDesc[n]; }
NYX_Signal& signal(NYX_Camera& c, int n) { return c.strTiming.strSignal[n]; }

TEST_F(HwioPage, ListsHoldTheOfferedEntriesAndValuesBecomeOfferedBits) {
    open([](NYX_Camera& c) {
        line(c, 0).wSignalTypes = 0x6;   // "High Lev.", "CONTACT"
        line(c, 0).wSignalFilter = 0;    // nothing offered
        line(c, 0).wSignalPolarity = 0x3;
        signal(c, 0).wFilter = 2;
        signal(c, 0).wPolarity = 4;      // not offered: the lowest offered bit
        signal(c, 0).wType = 1;
    });
    EXPECT_EQ(entries(kType0), (QStringList{"High Lev.", "CONTACT"}));
    EXPECT_EQ(sig(0).wType, 2);
    EXPECT_TRUE(entries(kFilter0).isEmpty());
    EXPECT_FALSE(page()->item(kFilter0)->isEnabled());
    EXPECT_EQ(sig(0).wFilter, 0);
    EXPECT_EQ(sig(0).wPolarity, 1);
    EXPECT_EQ(combo(kPolarity0)->currentText(), "high");
    choose(kType0, 1);
    EXPECT_EQ(sig(0).wType, 4);
    EXPECT_EQ(reportedItems(), (std::vector<int>{1}));
}

TEST_F(HwioPage, ALineChangeReachesTheCameraAsTheChosenBits) {
    open({});
    choose(1143, 1);  // polarity of line 3: "low"
    EXPECT_EQ(sig(3).wPolarity, 2);
    EXPECT_EQ(reportedItems(), (std::vector<int>{4}));
    EXPECT_GE(hwioWrites(), 1);
    NYX_Signal back{};
    back.wSize = sizeof(back);
    ASSERT_EQ(NYX_GetHWIOSignal(cam_, 3, &back), 0u);
    EXPECT_EQ(back.wPolarity, 2);
}

TEST_F(HwioPage, NamesEndAtTheFirstEmptyOne) {
    open([](NYX_Camera& c) {
        std::strcpy(line(c, 2).szSignalName[1], "");
        std::strcpy(line(c, 2).szSignalName[2], "Status Line Timing");
        signal(c, 2).wSelector = 2;
        // a 25-byte name without its NUL is read within its bounds
        std::memset(line(c, 0).szSignalName[0], 'A', 25);
    });
    EXPECT_EQ(entries(kName2), (QStringList{"Status Busy"}));
    EXPECT_FALSE(page()->item(kName2)->isEnabled());
    EXPECT_EQ(sig(2).wSelector, 0);
    EXPECT_EQ(entries(kName0).value(0), QString(25, 'A'));
}

TEST_F(HwioPage, ALineThatCannotBeSwitchedOffHidesItsBoxAndStillReports) {
    openCamera("ccd");
    makeDialog(0, [](NYX_Camera& c) {
        line(c, 2).wSignalDefinitions &= ~1;
        line(c, 0).wSignalDefinitions |= 1;
    });
    EXPECT_FALSE(page()->item(kCheck2)->isVisibleTo(page()));
    EXPECT_TRUE(page()->item(kCheck0)->isVisibleTo(page()));
    choose(kName2, 1);
    EXPECT_EQ(sig(2).wSelector, 1);
    EXPECT_EQ(reportedItems(), (std::vector<int>{3}));
}

TEST_F(HwioPage, TheTimingMenuNeedsTheNamesBitAndFunctionSeven) {
    struct Case {
        WORD definitions, selector;
        DWORD function;
        bool enabled;
    };
    const Case cases[] = {
        {0x11, 0, 7, true}, {0x01, 0, 7, false},  // selector 0 tests bit 4, not bit 0
        {0x41, 2, 7, true}, {0x41, 2, 6, false}, {0x11, 2, 7, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.definitions << "/" << k.selector << "/" << k.function);
        open([&](NYX_Camera& c) {
            line(c, 2).wSignalDefinitions = k.definitions;
            signal(c, 2).wSelector = k.selector;
            signal(c, 2).dwFunctionality[k.selector] = k.function;
        });
        EXPECT_EQ(page()->menuButton(2)->isEnabled(), k.enabled);
        closeDialog();
        NYX_CloseCamera(cam_);
        cam_ = nullptr;
    }
}

TEST_F(HwioPage, ChoosingATimingSetsTheParameterAndReports) {
    open([](NYX_Camera& c) {
        line(c, 2).wSignalDefinitions = 0x11;
        signal(c, 2).wSelector = 0;
        signal(c, 2).dwFunctionality[0] = 7;
        signal(c, 2).dwParameter[0] = 1;
    });
    nyx::qt::testing::ModalScript::instance().expectMenu("Show time of 'Last Line'");
    static_cast<QAbstractButton*>(page()->menuButton(2))->click();
    pump();
    EXPECT_EQ(nyx::qt::testing::ModalScript::instance().remaining(), 0);
    EXPECT_EQ(sig(2).dwParameter[0], 3u);
    EXPECT_EQ(reportedItems(), (std::vector<int>{3}));
}

TEST_F(HwioPage, SwitchingOffATriggerLineInTriggerModeTwoShowsTheBalloon) {
    struct Case {
        WORD trigger;
        bool on;
        const char* name;
        bool balloon;
    };
    const Case cases[] = {
        {2, false, "Exposure Trigger", true},
        {1, false, "Exposure Trigger", false},
        {2, true, "Exposure Trigger", false},
        {2, false, "exposure trigger", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.trigger << k.on << k.name);
        open([&](NYX_Camera& c) {
            std::strcpy(line(c, 1).szSignalName[0], k.name);
            signal(c, 1).wSelector = 0;
            signal(c, 1).wEnable = k.on ? 0 : 1;
            c.strTiming.wTriggerMode = k.trigger;
        });
        static_cast<QAbstractButton*>(page()->item(1132))->click();
        pump();
        EXPECT_EQ(sig(1).wEnable, k.on ? 1 : 0);
        EXPECT_EQ(reportedItems(), (std::vector<int>{2}));
        const auto live = nyx::qt::Balloon::live();
        EXPECT_EQ(live.size(), k.balloon ? 1u : 0u);
        if (k.balloon && !live.empty()) {
            EXPECT_EQ(live[0]->title(), "Trigger signal info!");
            EXPECT_EQ(live[0]->text(), "Trigger mode switched to 'auto',\r\nbecause trigger input is disabled.");
        }
        nyx::qt::Balloon::closeAll();
        closeDialog();
        NYX_CloseCamera(cam_);
        cam_ = nullptr;
    }
}

TEST_F(HwioPage, ADisabledPageStaysDisabledThroughARefresh) {
    open([](NYX_Camera& c) {
        line(c, 2).wSignalDefinitions = 0x11;
        signal(c, 2).dwFunctionality[0] = 7;
    });
    page()->EnablePage(false);
    dlg_->refreshFromCopy();
    for (int id : {1128, 1146, 1129, 1131, 1132, 1136, 1151, 1140})
        EXPECT_FALSE(page()->item(id)->isEnabled()) << id;
    for (int n = 0; n < 4; ++n) EXPECT_FALSE(page()->menuButton(n)->isEnabled()) << n;
    page()->EnablePage(true);
    EXPECT_TRUE(page()->menuButton(2)->isEnabled());
}

TEST_F(HwioPage, PageInEveryLanguage) {
    openCamera("ccd");
    for (const char16_t* language : {u"english", u"german"}) {
        nyx::dlg::languageTable().setLanguage(language);
        makeDialog(0, [](NYX_Camera& c) {
            line(c, 0).wSignalDefinitions |= 1;
            line(c, 2).wSignalDefinitions = 0x41;
            signal(c, 2).wSelector = 2;
            signal(c, 2).dwFunctionality[2] = 7;
        });
        screenshotOfPage(PageSlot::Hwio, std::string("vq4_dlg_153_") + (language[0] == u'g' ? "german" : "english"));
        closeDialog();
    }
    nyx::dlg::languageTable().setLanguage(u"english");
}

}  // namespace
