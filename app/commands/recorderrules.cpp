/*
 * Derives its answers from the frame state and the allocation flag passed in, and neither changes
 * nor keeps anything. The main frame asks the enable rules when it updates its commands, and the
 * flag word and the note when a recording starts. RecorderKindOf runs first for the memory
 * settings, since RecMemorySettingsEnabled takes its result as an argument.
 */
#include "commands/recorderrules.h"

#include "camera/kambase.h"
#include "frame/framestate.h"

#include <cstdio>

std::uint32_t RecordStartFlags(const MainFrameState& s) {
    // Two bits are set in every recording and each option adds a bit of its own: recStopAtEnd with
    // recDamping gives 0x8010 | 0x1 | 0x200 = 0x8211.
    std::uint32_t flags = 0x10 | 0x8000;
    if (s.recStopAtEnd) flags |= 0x1;
    if (s.mathOn) flags |= 0x4;
    if (s.flowFileRecording) flags |= 0x100;
    if (s.recDamping) flags |= 0x200;
    if (s.liveMinMax) flags |= 0x400;
    if (s.measureTest) flags |= 0x800;
    if (s.measureWindowOn) flags |= 0x1000;
    if (s.histogramMeasureOn) flags |= 0x20000;
    return flags;
}

RecorderKind RecorderKindOf(int camType, std::int32_t pcMemoryRecorder) {
    if (camType == KAM_LORVA || camType == KAM_QORUM) return RecorderKind::SharedBlock;
    if (camType == KAM_VQ4) return (pcMemoryRecorder & 1) ? RecorderKind::OwnPcRecorder : RecorderKind::CameraMemory;
    return RecorderKind::None;
}

std::string RecordingStartNote(int recAverage, bool damping) {
    if (recAverage >= 1) {
        char text[64];
        // The exponent is capped at 30 because 1 << 31 does not fit a 32-bit int.
        std::snprintf(text, sizeof text, "Averaging set to %d.", 1 << (recAverage > 30 ? 30 : recAverage));
        std::string note = text;
        if (damping) note += "\r\nIIR filter enabled.";
        return note;
    }
    return damping ? "IIR filter enabled." : "";
}

bool SegmentsAllowSwitching(const std::uint32_t segmentSizes[3], int start, int stop) {
    // Index 0 is segment 1. Segment 2 must hold images whatever the limits are, the outer ones
    // just when the switching starts or stops there: sizes 0, 500, 500 pass for 2 to 3 but fail
    // for 1 to 3.
    if (segmentSizes[0] == 0 && start == 1) return false;
    if (segmentSizes[1] == 0) return false;
    if (segmentSizes[2] == 0 && stop == 3) return false;
    return true;
}

bool AcquireSequenceEnabled(const MainFrameState& s, bool allocated) {
    return !(s.referenceRunning || s.singleRunning || s.previewRunning || !allocated || s.replaying || s.demoMode ||
             s.multiWindowOpen || s.sequenceOutputRunning);
}

bool StopRecorderEnabled(const MainFrameState& s, bool allocated) {
    return allocated && !s.previewRunning && !s.singleRunning;
}

bool RecorderSettingsEnabled(const MainFrameState& s, bool allocated) {
    return allocated && !s.recording && !s.continuousRun;
}

bool RecMemorySettingsEnabled(const MainFrameState& s, bool allocated, RecorderKind activeKind) {
    if (s.activeCamera < 0) return false;
    if (activeKind != RecorderKind::SharedBlock && activeKind != RecorderKind::OwnPcRecorder) return false;
    // A recording (a single-trigger one too), a direct recording or a replay
    // uses the memory a new split would free. Without a block the distribution dialog is the way to
    // allocate one for the board cameras.
    return !(s.referenceRunning || s.singleRunning || s.previewRunning || s.recording || s.replaying ||
             s.directRecording || s.continuousRun || (!allocated && activeKind != RecorderKind::SharedBlock) ||
             s.sequenceOutputRunning);
}
