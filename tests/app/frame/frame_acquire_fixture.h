// The frame over simulated VQ4 cameras in real time: the settings of a
// camera's setting set changed as its dialog would, and single acquisitions
// through the whole chain (the camera knows the region and exposure of its
// current image only after a run).
#pragma once

#include "frame_scan_fixture.h"

#include "camera/gui/timeelapse.h"

#include <cstdio>

class FrameAcquire : public FrameWindows {
protected:
    void SetUp() override {
        FrameWindows::SetUp();
        nyx::qt::setClock(nullptr);  // the first test image and the acquisitions come in real time
    }
    void TearDown() override {
        if (frame && frame->timeElapse()) frame->timeElapse()->close();
        FrameWindows::TearDown();
    }
    // The cameras with one image of each taken.
    void start(const char* simulation, int cameras) {
        ASSERT_NO_FATAL_FAILURE(scan(simulation, cameras));
        ASSERT_NO_FATAL_FAILURE(acquireOne());
    }
    // Region (pixels, from 1) and exposure (ms; < 0 keeps it) of a camera's setting set.
    void setRegion(CKamSlot* slot, int x1, int x2, int y1, int y2, double exposureMs = -1) {
        int mode = 0, trigger = 0, ox1 = 0, ox2 = 0, oy1 = 0, oy2 = 0, bh = 0, bv = 0, gain = 0, v11 = 0, v12 = 0;
        char timing[400] = {};
        ASSERT_EQ(slot->getsettings(&mode, &trigger, &ox1, &ox2, &oy1, &oy2, &bh, &bv, timing, &gain, &v11, &v12), 0);
        if (exposureMs >= 0) std::snprintf(timing, sizeof timing, "0.0,%.1f,-1,-1", exposureMs);
        ASSERT_EQ(slot->setcoc(mode, trigger, x1, x2, y1, y2, bh, bv, timing, gain, v11, v12), 0);
    }
    void setExposure(CKamSlot* slot, double ms) {
        int mode = 0, trigger = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0, bh = 0, bv = 0, gain = 0, v11 = 0, v12 = 0;
        ASSERT_EQ(slot->getsettings(&mode, &trigger, &x1, &x2, &y1, &y2, &bh, &bv, nullptr, &gain, &v11, &v12), 0);
        setRegion(slot, x1, x2, y1, y2, ms);
    }
    // One image of every enabled camera through the whole chain.
    void acquireOne() {
        frame->AcquirePicture();
        ASSERT_TRUE(frame->singleRunning);
        ASSERT_TRUE(waitUntil([this] { return !frame->singleRunning; }, 20000));
        pump();
    }
};
