// What the camera settings overview shows of one camera, by family: the
// mode, trigger, type and serial texts and the timing values, from the
// numbers its camera slot reports. Pure functions.
#pragma once

#include <string>

namespace velmora_overview {

struct CameraValues {
    int family = 0;  // KamType: 1 Lorvanta, 2 Brevisto, 3 VQ4
    int mode = 0, trigger = 0;
    std::string timing;      // the timing table text of the setting set
    int pixelRate = 0;       // VQ4: the pixel rate of the setting set
    std::string reportedName;  // VQ4: the name the camera reports
    int model = 0;           // VQ4: the model code it reports
    int serial = 0;          // VQ4: its serial number
};

struct OverviewTexts {
    std::string mode, trigger, type, serial;
    double exposure = 0, delay = 0, frameRate = 0;
    int pixelRate = 0;
};

// The first two tokens of a timing table (split at comma, blank, apostrophe,
// CR and LF) read as decimal numbers: delay and exposure; a missing token
// gives 0. fps: the first token holds "fps".
struct TimingValues {
    double delay = 0, exposure = 0;
    bool fps = false;
};
TimingValues ParseTiming(const std::string& table);

OverviewTexts TextsFor(const CameraValues& camera);

}  // namespace velmora_overview
