// The recorder's arithmetic without a window: the start flag word of a
// recording, which recorder a camera has, the note shown when a recording
// starts with averaging or damping, the camera-memory segment check of the
// automatic segment switching, and the enable rules of the recorder commands.
#pragma once

#include <cstdint>
#include <string>

struct MainFrameState;

// The start flag word of a recording into the recorder (0x8010 plain).
std::uint32_t RecordStartFlags(const MainFrameState& s);

// Where a camera records: its share of the one PC block (board cameras),
// a PC recorder of its own (VQ4 camera with bit 0 of its recorder mode), or
// the camera's own memory in segments (the other VQ4 cameras).
enum class RecorderKind { None, SharedBlock, OwnPcRecorder, CameraMemory };

// The status bar's recorder pane while no recorder memory is allocated: the
// way to a recorder is named only when the user can take it then (Rec.
// Memory Settings enabled; the recorder switched off in Options).
inline constexpr const char* kRecorderNotAvailableText = "Recorder not available. Select Acquisition/Rec. Memory Settings.";
inline constexpr const char* kRecorderOffText = "Recorder not available. Select File/Options/Toolbar/Recorder.";
inline constexpr const char* kRecorderNoneText = "Recorder not available.";
RecorderKind RecorderKindOf(int camType, std::int32_t pcMemoryRecorder);

// The balloon text at a recording start: "Averaging set to 8." for
// recAverage 3, the IIR line with damping; empty when neither is on.
std::string RecordingStartNote(int recAverage, bool damping);

// Whether the camera-memory segments (sizes of segments 1..3) allow the
// automatic switching from segment `start` to segment `stop`.
bool SegmentsAllowSwitching(const std::uint32_t segmentSizes[3], int start, int stop);

// Enable rules of the recorder commands (`allocated`: the recorder memory is
// allocated; `multiWindowOpen` counts only while that window exists).
bool AcquireSequenceEnabled(const MainFrameState& s, bool allocated);
bool StopRecorderEnabled(const MainFrameState& s, bool allocated);
bool RecorderSettingsEnabled(const MainFrameState& s, bool allocated);
bool RecMemorySettingsEnabled(const MainFrameState& s, bool allocated, RecorderKind activeKind);
