// An opened VQ4 camera (both open stages) whose run state, orientation and
// setting sets a test reads and sets, and which records what setcoc is asked.
#pragma once

#include "vq4_fixture.h"

#include "os/mutex.h"
#include "os/prompt.h"

#include <string>

namespace vq4test {

class SetsVq4 : public CKamVQ4 {
public:
    SetsVq4() : CKamVQ4(0) {}
    using CKamBase::bDialogOpen;
    using CKamBase::bFlip;
    using CKamBase::bMirror;
    using CKamBase::bReplay;
    using CKamBase::bRunning;
    using CKamBase::hWndMain;
    using CKamBase::iActHeight;
    using CKamBase::iActWidth;
    using CKamBase::iPixelRate;
    using CKamBase::mxMutex;
    using CKamBase::stCamSettings;
    using CKamBase::stReqSettings;

    int setcoc(int mode, int trigger, int roiX1, int roiX2, int roiY1, int roiY2, int binHorz, int binVert,
               const char* timing, int gain, int value11, int value12) override {
        asked = {mode, trigger, roiX1, roiY1, roiX2, roiY2, binHorz, binVert, {}, gain, value11, value12};
        ++setcocCalls;
        return CKamVQ4::setcoc(mode, trigger, roiX1, roiX2, roiY1, roiY2, binHorz, binVert, timing, gain, value11,
                               value12);
    }
    CamSettingSet asked{};
    int setcocCalls = 0;
};

class Vq4Sets : public Vq4Test {
protected:
    // Opens the simulated camera of that profile through both open stages.
    void open(const std::string& profile) {
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText("[Camera.cam0]\nProfile=" + profile +
                                                              "\n[Interface.USB3]\nPort0=cam0\n"));
        auto* camera = new SetsVq4();
        cam_.reset(camera);
        sets_ = camera;
        // Init's questions are answered headless, whichever thread asks them.
        auto host = nyx::os::setPromptHandler({});
        const int preInit = cam_->PreInit(0, 0);
        const int init = preInit == 0 ? cam_->Init(0) : -1;
        nyx::os::setPromptHandler(host);
        ASSERT_EQ(preInit, 0);
        ASSERT_EQ(init, 0);
        sim()->clearTranscript();
        newLog();
    }
    // A setting set as the camera has it now.
    CamSettingSet current() {
        CamSettingSet s{};
        EXPECT_EQ(cam_->getsettings(&s.iMode, &s.iTrigger, &s.iRoiX1, &s.iRoiX2, &s.iRoiY1, &s.iRoiY2, &s.iBinHorz,
                                    &s.iBinVert, s.szTiming, &s.iGain, &s.iValue11, &s.iValue12),
                  0);
        return s;
    }
    int setcoc(const CamSettingSet& s, const char* timing) {
        return cam_->setcoc(s.iMode, s.iTrigger, s.iRoiX1, s.iRoiX2, s.iRoiY1, s.iRoiY2, s.iBinHorz, s.iBinVert,
                            timing, s.iGain, s.iValue11, s.iValue12);
    }
    bool sentAny(std::initializer_list<WORD> codes) const {
        for (WORD c : codes)
            if (wasSent(c)) return true;
        return false;
    }

    SetsVq4* sets_ = nullptr;
};

}  // namespace vq4test
