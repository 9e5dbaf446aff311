// A camera slot without a camera: every operation answers by its result kind
// and touches nothing the caller passed. The demo camera's preparation and
// the per-kind answers of the Lorvanta kind, without any driver.
#include "drivers/board/kamlorva.h"
#include "drivers/board/kamqorum.h"
#include "drivers/board/kamslot.h"

#include "nodrivers.h"

#include "nyx_structures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The cast to int32_t comes first so that widening to 64 bits keeps the sign: 0xA0104007 becomes
// -1609547769, which is also what an int result turns into when a row returns it. Without the cast
// the constant would be the positive 2685419527 and would match no signed answer.
constexpr std::int64_t kNoCamera = static_cast<std::int32_t>(0xA0104007u);
// none() returns this value itself, not the slot. For such a row the answer comparison holds as
// soon as the call returns, and the real check is that the outputs stay unchanged.
constexpr std::int64_t kNothing = 0x7E7E7E7E; // a row whose operation has no result
// Each byte is 0x5A, so a full or partial write of zero, or of the error code, shows up. A
// zero-filled start would hide operations that clear their outputs.
constexpr int kCanary = 0x5A5A5A5A;

// Outputs a row may hand to its operation; none may change.
struct Outs {
    // Eight is the most int outputs a row takes from here: getsettings and testcoc use the whole
    // array and borrow dw for their last three values.
    int i[8];
    std::uint8_t b[4];
    std::int64_t q[2];
    // 1.25 is exact in binary, so the plain == in untouched() is reliable.
    double d = 1.25;
    // Filled with 'x' and without a terminator, so it may be handed over as a buffer but not read
    // as a C string.
    char text[16];
    DWORD dw[4];
    WORD w[2];
    // A new member must be filled here and compared in untouched(). If it is only declared, its
    // bytes are indeterminate and a write to it goes unnoticed.
    Outs() {
        for (int& v : i)
            v = kCanary;
        std::memset(b, 0x5A, sizeof b);
        q[0] = q[1] = kCanary;
        std::memset(text, 'x', sizeof text);
        for (DWORD& v : dw)
            v = kCanary;
        w[0] = w[1] = 0x5A5A;
    }
    // Compares with a newly built Outs, so the expected pattern lives in the constructor alone.
    // The members are compared one by one because the struct has padding, for example between b
    // and the 8-byte aligned q, and padding bytes have no defined value that a memcmp over the
    // whole object could rely on.
    bool untouched() const {
        const Outs fresh;
        return std::memcmp(i, fresh.i, sizeof i) == 0 && std::memcmp(b, fresh.b, sizeof b) == 0 &&
               std::memcmp(q, fresh.q, sizeof q) == 0 && d == fresh.d &&
               std::memcmp(text, fresh.text, sizeof text) == 0 && std::memcmp(dw, fresh.dw, sizeof dw) == 0 &&
               std::memcmp(w, fresh.w, sizeof w) == 0;
    }
};

// One table line: the label shown on failure, the operation to run on the slot, and the answer
// expected when the slot holds no camera.
struct Row {
    const char* name;
    // The common int64 result lets lambdas returning int, bool or a 64-bit time share one table.
    // Each result is converted implicitly: false becomes 0, true becomes 1, and a negative int
    // keeps its value.
    std::function<std::int64_t(CKamSlot&, Outs&)> call;
    // Written in the widened form, so a row for a bool operation can simply say false or true.
    std::int64_t answer;
};

// Adapts an operation without a result to the signature Row::call needs. Deducing F keeps the row
// a plain lambda, and wrapping it here saves a return statement in each void row.
template <class F> std::function<std::int64_t(CKamSlot&, Outs&)> none(F f) {
    // f is captured by value because the returned function outlives this call; a reference to the
    // parameter would dangle by the time the test runs the row.
    return [f](CKamSlot& s, Outs& o) {
        f(s, o);
        return kNothing;
    };
}

// Builds the table of operations with their answers for an empty slot. The lambdas capture nothing
// and get the slot and outputs as arguments, so the rows hold no state and the test decides which
// slot they run on.
std::vector<Row> emptyRows() {
    using S = CKamSlot;
    using O = Outs;
    // The expected answer follows the result kind: status and value operations give kNoCamera, and
    // yes/no questions and pointer checks give false. The exceptions are worth knowing before a
    // row is added: ReloadSize answers true, LogFile answers 0, and the timestamp and analysis
    // flags answer 0xFFFF. Rows run in this order on one slot, so a setter such as
    // SetConvertDialogPosBW(5, 6) is followed later by its getter, which must still answer
    // kNoCamera.
    return {
        // opening and closing
        {"Init", [](S& s, O&) { return s.Init(0); }, kNoCamera},
        {"CloseCam", [](S& s, O&) { return s.CloseCam(); }, kNoCamera},
        {"SetLogging", [](S& s, O&) { return s.SetLogging(2); }, kNoCamera},
        {"IsRemoved", [](S& s, O&) { return s.IsRemoved(); }, false},
        // identity, size and orientation
        {"GetCamType", [](S& s, O&) { return s.GetCamType(); }, kNoCamera},
        {"GetCamNumber", [](S& s, O&) { return s.GetCamNumber(); }, kNoCamera},
        {"SetCamNumber", [](S& s, O&) { return s.SetCamNumber(4); }, kNoCamera},
        {"GetCamModel", [](S& s, O&) { return s.GetCamModel(); }, kNoCamera},
        {"GetCamVariant", [](S& s, O&) { return s.GetCamVariant(); }, kNoCamera},
        {"GetCameraName", [](S& s, O& o) { return s.GetCameraName(o.text, 16, &o.i[0], &o.i[1], &o.i[2]); },
         kNoCamera},
        {"GetNumCameras", [](S& s, O&) { return s.GetNumCameras(); }, kNoCamera},
        {"SetNumCameras", [](S& s, O&) { return s.SetNumCameras(2, 1); }, kNoCamera},
        {"SetUseCamNumber", none([](S& s, O&) { s.SetUseCamNumber(1); }), kNothing},
        {"GetSensorVariantFlag", [](S& s, O&) { return s.GetSensorVariantFlag(); }, false},
        {"GetWidth", [](S& s, O&) { return s.GetWidth(); }, kNoCamera},
        {"GetHeight", [](S& s, O&) { return s.GetHeight(); }, kNoCamera},
        {"getccdsize", [](S& s, O& o) { return s.getccdsize(&o.i[0], &o.i[1], &o.i[2]); }, kNoCamera},
        {"IsColor", [](S& s, O&) { return s.IsColor(0); }, kNoCamera},
        {"GetDoubleImage", [](S& s, O& o) { return s.GetDoubleImage(&o.b[0]); }, kNoCamera},
        {"GetNLDoubleShutter", [](S& s, O&) { return s.GetNLDoubleShutter(); }, kNoCamera},
        {"GetBitDepth", [](S& s, O&) { return s.GetBitDepth(); }, kNoCamera},
        {"GetAlignUpper", [](S& s, O&) { return s.GetAlignUpper(); }, kNoCamera},
        {"SetNewROI", [](S& s, O&) { return s.SetNewROI(1, 100, 1, 100, 0); }, kNoCamera},
        {"GetOldROIInPix", none([](S& s, O& o) { s.GetOldROIInPix(&o.i[0], &o.i[1], &o.i[2], &o.i[3]); }),
         kNothing},
        {"SetFlipMirrorRotate", none([](S& s, O&) { s.SetFlipMirrorRotate(1, 1, 0, 0); }), kNothing},
        {"GetFlipMirrorRotate",
         none([](S& s, O& o) { s.GetFlipMirrorRotate(&o.b[0], &o.b[1], &o.b[2], &o.b[3]); }), kNothing},
        {"GetExposureTimeNs", [](S& s, O&) { return s.GetExposureTimeNs(); }, kNoCamera},
        {"GetExposureDelayNs", [](S& s, O& o) { return s.GetExposureDelayNs(&o.q[0], &o.q[1]); }, kNoCamera},
        {"GetTimestampFlag", [](S& s, O&) { return s.GetTimestampFlag(); }, 0xFFFF},
        {"GetAnalysisFlag", [](S& s, O&) { return s.GetAnalysisFlag(); }, 0xFFFF},
        // acquisition and camera state
        {"PreStartCam", [](S& s, O&) { return s.PreStartCam(0x40, 0, 0, 0); }, kNoCamera},
        {"StartCam", [](S& s, O&) { return s.StartCam(); }, kNoCamera},
        {"StopCam", [](S& s, O& o) { return s.StopCam(&o.i[0]); }, kNoCamera},
        {"CamReady", [](S& s, O& o) { return s.CamReady(&o.i[0]); }, kNoCamera},
        {"RestartRecInNextSegment", [](S& s, O& o) { return s.RestartRecInNextSegment(&o.i[0], 1, 0); },
         kNoCamera},
        {"GetActNumPicAndCamState",
         [](S& s, O& o) { return s.GetActNumPicAndCamState(&o.i[0], &o.i[1], &o.i[2], &o.i[3], &o.i[4]); },
         kNoCamera},
        {"GetStatus", [](S& s, O& o) { return s.GetStatus(&o.i[0], &o.i[1], &o.i[2], &o.i[3]); }, kNoCamera},
        {"ReloadSize", [](S& s, O&) { return s.ReloadSize(); }, true},
        {"RestartAndWait", [](S& s, O&) { return s.RestartAndWait(); }, kNoCamera},
        {"IsRecordStopEventMode", [](S& s, O&) { return s.IsRecordStopEventMode(); }, false},
        {"GetRecordState", [](S& s, O& o) { return s.GetRecordState(&o.i[0]); }, false},
        {"SignalEvents", none([](S& s, O&) { s.SignalEvents(); }), kNothing},
        {"ResetEvents", none([](S& s, O&) { s.ResetEvents(); }), kNothing},
        {"LockCamera", [](S& s, O&) { return s.LockCamera(1); }, kNoCamera},
        {"SuspendThread", [](S& s, O&) { return s.SuspendThread(1); }, kNoCamera},
        {"ForceTrigger", [](S& s, O&) { return s.ForceTrigger(); }, kNoCamera},
        {"GetDeviceStatus", [](S& s, O& o) { return s.GetDeviceStatus(o.dw, 4); }, kNoCamera},
        {"GetRecorderSubMode", [](S& s, O&) { return s.GetRecorderSubMode(); }, kNoCamera},
        {"AutoExposure", [](S& s, O&) { return s.AutoExposure(); }, kNoCamera},
        {"SetMeasureFlags", [](S& s, O&) { return s.SetMeasureFlags(1); }, kNoCamera},
        {"SetMeasureMode", [](S& s, O&) { return s.SetMeasureMode(1); }, kNoCamera},
        // camera settings
        {"setcoc", [](S& s, O&) { return s.setcoc(0, 0, 1, 10, 1, 10, 1, 1, "0,10,-1,-1", 0, 0, 0); },
         kNoCamera},
        {"getsettings",
         [](S& s, O& o) {
             // The eight int outputs use up Outs::i, so the three after the text go to dw, cast
             // because the parameters are int pointers. A write there is caught by the comparison
             // of dw.
             return s.getsettings(&o.i[0], &o.i[1], &o.i[2], &o.i[3], &o.i[4], &o.i[5], &o.i[6], &o.i[7],
                                  o.text, reinterpret_cast<int*>(&o.dw[0]), reinterpret_cast<int*>(&o.dw[1]),
                                  reinterpret_cast<int*>(&o.dw[2]));
         },
         kNoCamera},
        {"testcoc",
         [](S& s, O& o) {
             // Same outputs as getsettings, but the text is followed by its capacity; 16 must stay
             // equal to the size of Outs::text.
             return s.testcoc(&o.i[0], &o.i[1], &o.i[2], &o.i[3], &o.i[4], &o.i[5], &o.i[6], &o.i[7], o.text,
                              16, reinterpret_cast<int*>(&o.dw[0]), reinterpret_cast<int*>(&o.dw[1]),
                              reinterpret_cast<int*>(&o.dw[2]));
         },
         kNoCamera},
        {"setdialogcam", [](S& s, O&) { return s.setdialogcam(0, 1, 10, 1, 10, 1, 1, "0,10,-1,-1", 0, 0); },
         kNoCamera},
        {"GetDialogCam", [](S& s, O&) { return s.GetDialogCam(); }, kNoCamera},
        {"SetValues2Cam", [](S& s, O&) { return s.SetValues2Cam(0, 0); }, kNoCamera},
        {"ReloadSettings", [](S& s, O& o) { return s.ReloadSettings(1, &o.i[0], &o.i[1]); }, kNoCamera},
        {"GetCameraStruct", [](S& s, O&) { return s.GetCameraStruct(nullptr); }, kNoCamera},
        {"SetCameraStruct", [](S& s, O&) { return s.SetCameraStruct(nullptr); }, kNoCamera},
        {"GetCameraSetup", [](S& s, O& o) { return s.GetCameraSetup(&o.w[0], o.dw, &o.w[1]); }, kNoCamera},
        {"SetCameraSetup", [](S& s, O& o) { return s.SetCameraSetup(0, o.dw, 4); }, kNoCamera},
        {"ControlCommandCall", [](S& s, O& o) { return s.ControlCommandCall(o.text, 8, o.text + 8, 8); },
         kNoCamera},
        {"SetOptionFlag", none([](S& s, O&) { s.SetOptionFlag(1); }), kNothing},
        {"SetOptionValue", [](S& s, O&) { return s.SetOptionValue(3); }, kNoCamera},
        {"LogFile", [](S& s, O&) { return s.LogFile(1); }, 0},
        {"OpenEEPromDialog", [](S& s, O&) { return s.OpenEEPromDialog(1); }, kNoCamera},
        // dialogs
        {"OpenDialog", [](S& s, O&) { return s.OpenDialog(); }, kNoCamera},
        {"CloseDialog", [](S& s, O&) { return s.CloseDialog(); }, kNoCamera},
        {"LockDialog", [](S& s, O&) { return s.LockDialog(); }, kNoCamera},
        {"UnlockDialog", [](S& s, O&) { return s.UnlockDialog(); }, kNoCamera},
        {"GetDialogStatus", [](S& s, O& o) { return s.GetDialogStatus(&o.i[0], &o.i[1]); }, kNoCamera},
        {"IsDialogOpen", [](S& s, O&) { return s.IsDialogOpen(1); }, false},
        {"OpenConvertDialogBW", [](S& s, O&) { return s.OpenConvertDialogBW(); }, kNoCamera},
        {"CloseConvertDialogBW", [](S& s, O&) { return s.CloseConvertDialogBW(); }, kNoCamera},
        {"OpenConvertDialogColor", [](S& s, O&) { return s.OpenConvertDialogColor(); }, kNoCamera},
        {"CloseConvertDialogColor", [](S& s, O&) { return s.CloseConvertDialogColor(); }, kNoCamera},
        {"SetConvertDialogPosBW", [](S& s, O&) { return s.SetConvertDialogPosBW(5, 6); }, kNoCamera},
        {"SetConvertDialogPosColor", [](S& s, O&) { return s.SetConvertDialogPosColor(5, 6); }, kNoCamera},
        {"GetConvertDialogPosBW", [](S& s, O& o) { return s.GetConvertDialogPosBW(&o.i[0], &o.i[1]); },
         kNoCamera},
        {"GetConvertDialogPosColor", [](S& s, O& o) { return s.GetConvertDialogPosColor(&o.i[0], &o.i[1]); },
         kNoCamera},
        {"GetConvertRangeStateBW", [](S& s, O&) { return s.GetConvertRangeStateBW(); }, kNoCamera},
        {"GetConvertRangeStateColor", [](S& s, O&) { return s.GetConvertRangeStateColor(); }, kNoCamera},
        {"IsConvertDialogOpenBW", [](S& s, O&) { return s.IsConvertDialogOpenBW(1); }, false},
        {"IsConvertDialogOpenColor", [](S& s, O&) { return s.IsConvertDialogOpenColor(1); }, false},
        {"GetConvertDialogBW", [](S& s, O& o) { return s.GetConvertDialogBW(&o.i[0], &o.i[1]); }, kNoCamera},
        {"GetConvertDialogColor", [](S& s, O& o) { return s.GetConvertDialogColor(&o.i[0], &o.i[1]); },
         kNoCamera},
        {"GetConvertDialogValues",
         [](S& s, O& o) { return s.GetConvertDialogValues(&o.i[0], &o.i[1], &o.i[2], &o.d); }, kNoCamera},
        // display conversion and bitmaps
        {"Convert", none([](S& s, O&) { s.Convert(nullptr, 0); }), kNothing},
        {"AutoRange", [](S& s, O&) { return s.AutoRange(0, 1); }, kNoCamera},
        {"AutoRangeRect", none([](S& s, O& o) { s.AutoRangeRect(0, 10, 0, 10, &o.i[0], &o.i[1], 0, 0); }),
         kNothing},
        {"AutoWhiteBalance", [](S& s, O&) { return s.AutoWhiteBalance(0, 0, 0, 0, 0); }, kNoCamera},
        {"SetConvertRange", [](S& s, O&) { return s.SetConvertRange(0, 100, -1, 3); }, kNoCamera},
        {"GetConvertMin", [](S& s, O&) { return s.GetConvertMin(0); }, kNoCamera},
        {"GetConvertMax", [](S& s, O&) { return s.GetConvertMax(0); }, kNoCamera},
        {"GetConvertSettings",
         [](S& s, O& o) { return s.GetConvertSettings(0, &o.i[0], &o.i[1], &o.i[2], &o.i[3]); }, kNoCamera},
        {"SetConvertSettings", [](S& s, O&) { return s.SetConvertSettings(0, 0, 100, 0, 100); }, kNoCamera},
        {"SetContinuousAutoRange", [](S& s, O&) { return s.SetContinuousAutoRange(1); }, kNoCamera},
        {"ChangeMasterGain", [](S& s, O&) { return s.ChangeMasterGain(1); }, false},
        {"IsConvertPending", [](S& s, O&) { return s.IsConvertPending(); }, false},
        {"SetDisplayOptions", none([](S& s, O&) { s.SetDisplayOptions(1, 1); }), kNothing},
        {"SetShowBWColor", none([](S& s, O&) { s.SetShowBWColor(1, 1); }), kNothing},
        {"SetActive", [](S& s, O&) { return s.SetActive(0, 0); }, kNoCamera},
        {"LoadLut", [](S& s, O&) { return s.LoadLut(1, "none.lt4"); }, kNoCamera},
        {"GetDisplayBufferBW", [](S& s, O&) { return s.GetDisplayBufferBW() != nullptr; }, false},
        {"GetDisplayBufferColor", [](S& s, O&) { return s.GetDisplayBufferColor() != nullptr; }, false},
        {"GetBitmapBW", [](S& s, O&) { return s.GetBitmapBW(0, 1) != nullptr; }, false},
        {"GetBitmapColor", [](S& s, O&) { return s.GetBitmapColor(0, 1) != nullptr; }, false},
        {"CreatePalette", none([](S& s, O&) { s.CreatePalette(0); }), kNothing},
        {"CreateBitmap", [](S& s, O&) { return s.CreateBitmap(8, 8, nullptr, 0) != nullptr; }, false},
        {"SetBuffer", [](S& s, O&) { return s.SetBuffer(0); }, false},
        // pixels, measurement, reference image and hot pixels
        {"GetPixelValue", [](S& s, O&) { return s.GetPixelValue(1, 1, 0); }, kNoCamera},
        {"GetPixelRGB", [](S& s, O& o) { return s.GetPixelRGB(1, 1, 0, &o.i[0], &o.i[1], &o.i[2]); },
         kNoCamera},
        {"GetMeanAndRms",
         none([](S& s, O& o) { s.GetMeanAndRms(reinterpret_cast<std::uint16_t*>(&o.i[0]), &o.d, 0); }),
         kNothing},
        {"FindCircles", [](S& s, O&) { return s.FindCircles(1, 2, 3, 4, 5, 6, 7); }, kNoCamera},
        {"SetHotPixelList", [](S& s, O&) { return s.SetHotPixelList(nullptr, 0, 1); }, kNoCamera},
        {"CorrectHotPixels", none([](S& s, O&) { s.CorrectHotPixels(1); }), kNothing},
        {"SetMathFunction", [](S& s, O&) { return s.SetMathFunction(1); }, kNoCamera},
        {"SetMathOffset", [](S& s, O&) { return s.SetMathOffset(10); }, kNoCamera},
        {"SetAveraging", [](S& s, O&) { return s.SetAveraging(2); }, kNoCamera},
        {"AllocReference", [](S& s, O&) { return s.AllocReference(); }, false},
        {"CopyActualToRef", [](S& s, O&) { return s.CopyActualToRef(); }, kNoCamera},
        {"FreeReference", none([](S& s, O&) { s.FreeReference(); }), kNothing},
        // image files, overlay and comment
        {"SaveMulti", [](S& s, O&) { return s.SaveMulti("x.tif", 1, 0, 0, 0, 0); }, kNoCamera},
        {"ReadMulti", [](S& s, O& o) { return s.ReadMulti("x.tif", 0, 0, 0, 0, &o.i[0]); }, kNoCamera},
        {"SaveImage", [](S& s, O&) { return s.SaveImage(1, 0, 0, "x.b16", 0); }, kNoCamera},
        {"LoadRawImage", [](S& s, O& o) { return s.LoadRawImage(1, 0, 0, "x.b16", &o.i[0]); }, kNoCamera},
        {"LoadRawImageFit", [](S& s, O& o) { return s.LoadRawImageFit(1, 0, 0, "x.b16", &o.i[0]); },
         kNoCamera},
        {"LoadFlowFile", [](S& s, O&) { return s.LoadFlowFile("x.flow"); }, kNoCamera},
        {"InitDirectRecord", none([](S& s, O&) { s.InitDirectRecord("x", 10, 1, 10, 0); }), kNothing},
        {"IsFileImage", [](S& s, O&) { return s.IsFileImage(); }, false},
        {"SetFileImage", [](S& s, O&) { return s.SetFileImage(1); }, false},
        {"IsFileDoubleImage", [](S& s, O&) { return s.IsFileDoubleImage(); }, false},
        {"SetFileDoubleImage", [](S& s, O&) { return s.SetFileDoubleImage(1); }, false},
        {"SetJpegOptions", [](S& s, O&) { return s.SetJpegOptions(1, 1, 1); }, kNoCamera},
        {"ClearImage", none([](S& s, O&) { s.ClearImage(); }), kNothing},
        {"SetOverlay", none([](S& s, O&) { s.SetOverlay(1, 0, 1, 1, 1, 0, "text"); }), kNothing},
        {"SetUse6Digits", [](S& s, O&) { return s.SetUse6Digits(1); }, kNoCamera},
        {"SetComment", [](S& s, O&) { return s.SetComment("comment"); }, kNoCamera},
        {"GetComment", [](S& s, O& o) { return s.GetComment(o.text, 16); }, kNoCamera},
        // recorder
        {"SetupRecorder", [](S& s, O&) { return s.SetupRecorder(nullptr, 0, 0, 0, 0); }, kNoCamera},
        {"StoreImage", [](S& s, O&) { return s.StoreImage(0, 0); }, kNoCamera},
        {"GetRecorderImage", [](S& s, O&) { return s.GetRecorderImage(0, 0, 0); }, kNoCamera},
        {"ShowRecorderImage", none([](S& s, O&) { s.ShowRecorderImage(0, 0, 0); }), kNothing},
        {"GetImageNumber", [](S& s, O&) { return s.GetImageNumber(0); }, kNoCamera},
        {"SetActImage", [](S& s, O&) { return s.SetActImage(0, 0); }, kNoCamera},
        {"SetDisplayRate", [](S& s, O&) { return s.SetDisplayRate(2, 1); }, kNoCamera},
        {"SetReplayAdvance", [](S& s, O&) { return s.SetReplayAdvance(1); }, kNoCamera},
        {"IsRecorderReset", [](S& s, O&) { return s.IsRecorderReset(); }, false},
        {"SetRecorderFiles", [](S& s, O&) { return s.SetRecorderFiles(nullptr, 0, 0, 0); }, kNoCamera},
        {"GetRecorderState",
         [](S& s, O& o) {
             // The double sits between the fifth and sixth int output, so the i indices run on
             // from 4 to 5 across &o.d. Keep that order when editing, or the arguments no longer
             // match the signature.
             return s.GetRecorderState(&o.i[0], &o.i[1], &o.i[2], &o.i[3], &o.i[4], &o.d, &o.i[5], &o.i[6]);
         },
         kNoCamera},
        {"JoinDoubleImages", [](S& s, O&) { return s.JoinDoubleImages(); }, kNoCamera},
    };
}

// Runs the whole table against a single slot. Sharing it is deliberate in effect: an operation
// that left state behind would change the answer of a later row or of the checks after the loop.
TEST(CamSlotEmpty, EveryOperationAnswersByItsKindAndTouchesNothing) {
    CKamSlot slot;
    for (const Row& row : emptyRows()) {
        // The rows share the same two EXPECT lines, so only this label tells which operation
        // failed.
        SCOPED_TRACE(row.name);
        // New outputs for each row, so a stray write is reported for the operation that made it
        // and not for the ones after it.
        Outs outs;
        // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports each
        // wrong row.
        EXPECT_EQ(row.call(slot, outs), row.answer);
        EXPECT_TRUE(outs.untouched());
    }
    // Answering changed nothing: the slot is still new.
    EXPECT_FALSE(slot.IsRemoved());
    EXPECT_EQ(slot.GetWidth(), kNoCamera);
    // The name is an empty string, not null: EXPECT_STREQ treats a null pointer and "" as
    // different.
    EXPECT_STREQ(slot.FamilyName(), "");
}

// The removed mark belongs to the slot and not to a camera, so it can be set and read back on an
// empty one. It does not change other answers: Init still reports the absent camera. A slot of its
// own is needed, since the table test expects IsRemoved to be false throughout.
TEST(CamSlotEmpty, RemovedFlagIsKeptWithoutACamera) {
    CKamSlot slot;
    slot.SetRemoved();
    EXPECT_TRUE(slot.IsRemoved());
    EXPECT_EQ(slot.Init(0), kNoCamera);
}

// With a first argument of 0, OpenDemo creates no camera, although a full format is passed along.
// The later OpenLorva then takes the normal path and fails with 0x80104004, the driver error,
// which is distinct from kNoCamera.
TEST(CamSlotDemo, FlagZeroOnlyStoresTheFlag) {
    // Declared before the slot so that it is set up first and, as locals are destroyed in reverse
    // order, is still there while the slot is torn down.
    boardtest::NoDriverFolder noDrivers;
    CKamSlot slot;
    slot.OpenDemo(0, 1024, 1024, 0, 0, 14, 0);
    EXPECT_EQ(slot.GetCamType(), kNoCamera);
    EXPECT_EQ(slot.GetWidth(), kNoCamera);
    // Not a demo slot: the Lorvanta open needs its driver.
    EXPECT_EQ(slot.OpenLorva(0, 0, 0), static_cast<std::int32_t>(0x80104004u));
    // The failed open must leave the slot empty, not holding a half-opened camera.
    EXPECT_EQ(slot.GetCamType(), kNoCamera);
}

// With a first argument of 1, OpenDemo puts a camera of type 1 in the slot at once, so type and
// format can be read before OpenLorva is called. The open afterwards must succeed and keep that
// camera.
TEST(CamSlotDemo, FlagOneHoldsALorvantaCameraWithTheFormat) {
    boardtest::NoDriverFolder noDrivers;
    struct Case {
        int width, height, color, doubleImage;
        // Only doubleImage 1 doubles the reported height: 480 becomes 960, while the case with 2
        // keeps 256. The width is never changed.
        int wantHeight;
    } cases[] = {{1024, 1024, 0, 0, 1024}, {640, 480, 1, 1, 960}, {256, 256, 0, 2, 256}};
    for (const Case& c : cases) {
        // The heights 1024, 480 and 256 differ, so the height alone identifies the failing case.
        SCOPED_TRACE(c.height);
        CKamSlot slot;
        slot.OpenDemo(1, c.width, c.height, c.color, c.doubleImage, 11, 0);
        EXPECT_EQ(slot.GetCamType(), 1);
        EXPECT_EQ(slot.GetWidth(), c.width);
        EXPECT_EQ(slot.GetHeight(), c.wantHeight);
        EXPECT_EQ(slot.IsColor(0), c.color);
        // The demo camera runs without a board: its open answers 0 whatever
        // its first stage said, and writes no family name.
        EXPECT_EQ(slot.OpenLorva(0, 0, 0), 0);
        EXPECT_EQ(slot.GetCamType(), 1);
        EXPECT_STREQ(slot.FamilyName(), "");
        // An empty slot answers 0xFFFF to this and to the timestamp question; 1 and 0 here show
        // that the answers now come from the camera.
        EXPECT_EQ(slot.GetAnalysisFlag(), 1);
        EXPECT_EQ(slot.GetTimestampFlag(), 0);
        EXPECT_FALSE(slot.GetSensorVariantFlag());
    }
}

// The Lorvanta kind (the demo camera here): the slot's own differences.
class LorvantaKind : public ::testing::Test {
protected:
    // Opens in the required order, OpenDemo before OpenLorva; the other way round the open would
    // look for a driver. The ASSERT matters because googletest skips the test body after a fatal
    // failure in SetUp, so no test runs on an unopened slot.
    void SetUp() override {
        slot_.OpenDemo(1, 64, 32, 0, 0, 14, 0);
        ASSERT_EQ(slot_.OpenLorva(0, 0, 0), 0);
    }
    // Must stay above slot_: members are constructed in declaration order and destroyed in
    // reverse, so this one covers the slot's whole lifetime.
    boardtest::NoDriverFolder noDrivers_;
    CKamSlot slot_;
};

// Checks the three values behind the timing text. The canary separates a written 0 from an output
// left alone, and here the two calls differ: getsettings writes 0 to its third value, testcoc
// leaves its third value unwritten.
TEST_F(LorvantaKind, SettingValuesAfterTheTimingTextReadZeroAndNullOutputsStayUnwritten) {
    // The index into v equals the argument position. In getsettings position 8 is the text, so
    // v[8] is skipped and the last values are v[9] to v[11]. In testcoc the capacity takes
    // position 9, which moves them to v[10] to v[12].
    int v[13];
    // getsettings is given no capacity, so the buffer has to be large enough for the timing text
    // on its own; testcoc is told the 400.
    char text[400] = "";
    for (int& x : v)
        x = kCanary;
    slot_.getsettings(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], text, &v[9], &v[10], &v[11]);
    EXPECT_EQ(v[9], 0);
    EXPECT_EQ(v[10], 0);
    EXPECT_EQ(v[11], 0);  // the camera reports its third value as 0 itself
    // Filled again because v[10] and v[11] still hold zeros from getsettings, which would satisfy
    // the checks below even if testcoc wrote nothing.
    for (int& x : v)
        x = kCanary;
    slot_.testcoc(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], text, 400, &v[10], &v[11], &v[12]);
    EXPECT_EQ(v[10], 0);
    EXPECT_EQ(v[11], 0);
    EXPECT_EQ(v[12], kCanary);
    // Outputs the caller leaves out are not written (no fault under the sanitizers).
    slot_.getsettings(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, nullptr);
    // The null text goes with a capacity of 0, so the pair is consistent.
    slot_.testcoc(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                  nullptr, nullptr);
}

// For this kind these operations report 0 without doing anything. A caller therefore cannot take 0
// as proof that a reply, a status or a record was filled in, which is why each buffer is preset to
// a nonzero pattern and checked afterwards.
TEST_F(LorvantaKind, VqFourOperationsAnswerZeroWithoutTouchingTheCamera) {
    unsigned char reply[8];
    // Nonzero filler, so that even a reply merely cleared to zero would be noticed.
    std::memset(reply, 0xA5, sizeof reply);
    const unsigned char telegram[6] = {0x01, 0x10, 0x06, 0x00, 0x00, 0x00};
    EXPECT_EQ(slot_.ControlCommandCall(telegram, 6, reply, 8), 0);
    for (unsigned char b : reply)
        EXPECT_EQ(b, 0xA5);
    EXPECT_EQ(slot_.ForceTrigger(), 0);
    // 7 is just a value that neither clearing nor a success status would leave behind.
    DWORD status[2] = {7, 7};
    EXPECT_EQ(slot_.GetDeviceStatus(status, 2), 0);
    EXPECT_EQ(status[0], 7u);
    NYX_Camera record;
    // The whole record gets the pattern, and its first byte is then read through unsigned char,
    // which may alias any object, so the check needs no knowledge of the fields.
    std::memset(&record, 0x3C, sizeof record);
    EXPECT_EQ(slot_.GetCameraStruct(&record), 0);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&record)[0], 0x3C);
    EXPECT_EQ(slot_.OpenEEPromDialog(1), 0);
    EXPECT_EQ(slot_.GetRecorderSubMode(), 0);
    EXPECT_EQ(slot_.LogFile(1), 0);
}

TEST_F(LorvantaKind, NumbersPositionsAndFlagsReachTheCameraObject) {
    // The setter returns the number now in effect and not a status, so success is 5 here and not
    // 0.
    EXPECT_EQ(slot_.SetCamNumber(5), 5);
    EXPECT_EQ(slot_.GetCamNumber(), 5);
    int x = 0, y = 0;
    // Both positions are set before either is read. Reading back 120, 40 after the colour position
    // became 7, 9 shows that the two are stored separately.
    EXPECT_EQ(slot_.SetConvertDialogPosBW(120, 40), 0);
    EXPECT_EQ(slot_.SetConvertDialogPosColor(7, 9), 0);
    EXPECT_EQ(slot_.GetConvertDialogPosBW(&x, &y), 0);
    EXPECT_EQ(x, 120);
    EXPECT_EQ(y, 40);
    EXPECT_EQ(slot_.GetConvertDialogPosColor(&x, &y), 0);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 9);
    // Comments: 0 also when the text did not fit and nothing was copied.
    EXPECT_EQ(slot_.SetComment("a comment"), 0);
    // "a comment" needs 10 bytes with its terminator and only 4 are offered. The old content "abc"
    // must survive whole: the text is neither truncated nor partly copied, so a caller has to look
    // at the buffer and not at the result.
    char small[4] = "abc";
    EXPECT_EQ(slot_.GetComment(small, sizeof small), 0);
    EXPECT_STREQ(small, "abc");
    char big[32] = "";
    // Reading again with enough room gives the full text, so the attempt that did not fit has not
    // consumed or altered the stored comment.
    EXPECT_EQ(slot_.GetComment(big, sizeof big), 0);
    EXPECT_STREQ(big, "a comment");
    // The setter returns the new state and not a status: true after 1, and false after 0 below. On
    // an empty slot the same call with 1 answers false.
    EXPECT_TRUE(slot_.SetFileImage(1));
    EXPECT_TRUE(slot_.IsFileImage());
    EXPECT_FALSE(slot_.SetFileImage(0));
}

// The board-camera classes without their driver libraries: identity from
// the constructor, the first stage answers that the driver is missing, the
// second refuses camera positions the boards do not serve.
template <class K> void checkBoardClass(int kamType, const char* family) {
    // Works on the camera class directly, without a slot, so the answers are the class's own. The
    // folder object is again declared before the camera and outlives it.
    boardtest::NoDriverFolder noDrivers;
    K camera;
    EXPECT_EQ(camera.GetCamType(), kamType);
    char text[40] = "";
    // The three outputs after the size are optional and may be null; the name is still written.
    camera.GetCameraName(text, sizeof text, nullptr, nullptr, nullptr);
    EXPECT_STREQ(text, family);
    // PreInit reports the driver error but still keeps the position 4, since the Init that follows
    // refuses it with a different code, 0x80104005.
    EXPECT_EQ(camera.PreInit(0, 4), static_cast<std::int32_t>(0x80104004u));
    EXPECT_EQ(camera.Init(0), static_cast<std::int32_t>(0x80104005u));
    // Only the position changes, from 4 to 3, and Init now answers the driver error instead. So 3
    // is accepted and 4 is not, and the position is checked before the driver is needed. The
    // result of this PreInit is not looked at, as only the stored position matters.
    camera.PreInit(0, 3);
    EXPECT_EQ(camera.Init(0), static_cast<std::int32_t>(0x80104004u));
    std::int64_t low = 0, high = 0;
    // The exposure range is available even though both open stages failed. Both limits start at 0,
    // so the strict comparison below also fails if neither was written.
    EXPECT_EQ(camera.GetExposureRangeNs(&low, &high), 0);
    EXPECT_GT(high, low);
}

// Runs the same checks for both classes; each must keep its own type number and family name, while
// the error codes and the position limit are common to the two.
TEST(BoardClasses, IdentityAndOpenStagesWithoutDrivers) {
    checkBoardClass<CKamLorva>(1, "Lorvanta");
    checkBoardClass<CKamQorum>(2, "Brevisto");
}

} // namespace
