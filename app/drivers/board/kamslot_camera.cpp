// CKamSlot: identity, size, acquisition, settings and dialog operations,
// forwarded to the camera object of the slot's KamType.
#include "drivers/board/kamslot_dispatch.h"

namespace {
// 0xFFFF is the answer for flags that are read straight from a camera's fields, where the
// operations that return a result code use KAM_ERR_NO_CAMERA instead. It is non-zero, so a caller
// has to compare with 0xFFFF before using the value as a truth value, or an empty slot looks like
// a set flag.
constexpr int kNoFlag = 0xFFFF; // time-stamp and region flags of an empty slot
} // namespace

// ---- identity, size and orientation ---------------------------------------

int CKamSlot::GetCamType() {
    // The camera object is asked, not the slot's stored m_kamType. The two can differ while a slot
    // is empty: a failed open clears m_active but may leave the kind it set behind. common tests
    // m_active alone, so an empty slot gives the error code whatever kind is still stored.
    return common(KAM_ERR_NO_CAMERA, [](CKamBase* c) { return c->GetCamType(); });
}
int CKamSlot::GetCamNumber() {
    return common(KAM_ERR_NO_CAMERA, [](CKamBase* c) { return c->GetCamNumber(); });
}
int CKamSlot::SetCamNumber(int number) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->SetCamNumber(number); });
}
int CKamSlot::GetCamModel() {
    return common(KAM_ERR_NO_CAMERA, [](CKamBase* c) { return c->GetCamModel(); });
}
int CKamSlot::GetCamVariant() {
    return common(KAM_ERR_NO_CAMERA, [](CKamBase* c) { return c->GetCamVariant(); });
}
int CKamSlot::GetCameraName(char* buffer, int size, int* model, int* variant, int* descriptor) {
    // The four outputs stay unwritten when the slot is empty, so buffer holds a name only after
    // the result has been checked.
    return common(KAM_ERR_NO_CAMERA,
                  [&](CKamBase* c) { return c->GetCameraName(buffer, size, model, variant, descriptor); });
}
int CKamSlot::GetNumCameras() {
    return common(KAM_ERR_NO_CAMERA, [](CKamBase* c) { return c->GetNumCameras(); });
}
int CKamSlot::SetNumCameras(int count, int secondCount) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->SetNumCameras(count, secondCount); });
}
void CKamSlot::SetUseCamNumber(std::uint8_t use) {
    // commonDo has no result: on an empty slot the setting is dropped, and it is not kept for a
    // camera opened later.
    commonDo([&](CKamBase* c) { c->SetUseCamNumber(use); });
}
bool CKamSlot::GetSensorVariantFlag() {
    // The kind alone is not enough. After a failed Lorvanta open with the log bit set, m_kamType
    // is still KAM_LORVA while m_active and m_lorva are null. The tests run from left to right, so
    // the pointer is used only after all of them hold. Other families answer false.
    return !empty() && m_kamType == KAM_LORVA && m_lorva && m_lorva->GetSensorVariantFlag();
}
int CKamSlot::GetWidth() {
    return common(KAM_ERR_NO_CAMERA, [](CKamBase* c) { return c->GetWidth(); });
}
int CKamSlot::GetHeight() {
    return common(KAM_ERR_NO_CAMERA, [](CKamBase* c) { return c->GetHeight(); });
}
int CKamSlot::GetMaxSize(int* width, int* height) {
    // The result of perClass is dropped and the method returns 0 in every case. On an empty slot
    // width and height therefore keep the caller's values and the 0 gives no sign of it, which is
    // why the slot has to be occupied. Either pointer may be null if only one size is wanted.
    perClass(0, [&](auto* c) {
        if (width) *width = c->iMaxWidth;
        if (height) *height = c->iMaxHeight;
        return 0;
    });
    return 0;
}
int CKamSlot::getccdsize(int* pixels, int* width, int* height) {
    // The auto parameter lets one lambda be compiled for each camera class, so getccdsize is
    // looked up in the class of the typed pointer, not in CKamBase. A class added to the dispatch
    // needs a member that accepts the same arguments.
    const auto size = [&](auto* c) { return c->getccdsize(pixels, width, height); };
    return perClass(KAM_ERR_NO_CAMERA, size, size);
}
int CKamSlot::IsColor(int selector) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->IsColor(selector); });
}
int CKamSlot::GetDoubleImage(std::uint8_t* out) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->GetDoubleImage(out); });
}
int CKamSlot::GetNLDoubleShutter() {
    return perClass(KAM_ERR_NO_CAMERA, [](auto* c) { return c->GetNLDoubleShutter(); });
}
int CKamSlot::GetBitDepth() {
    return common(KAM_ERR_NO_CAMERA, [](CKamBase* c) { return c->GetBitDepth(); });
}
int CKamSlot::GetAlignUpper() {
    return common(KAM_ERR_NO_CAMERA, [](CKamBase* c) { return c->GetAlignUpper(); });
}
// No camera class reads the flag byte.
int CKamSlot::SetNewROI(int x1, int x2, int y1, int y2, std::uint8_t) {
    // The bounds travel as pairs per axis, x1 and x2 and then y1 and y2, not as two corner points.
    // All four are ints, so the compiler does not notice a swap.
    const auto region = [&](auto* c) { return c->SetNewROI(x1, x2, y1, y2); };
    return perClass(KAM_ERR_NO_CAMERA, region, region);
}
void CKamSlot::GetOldROIInPix(int* x, int* y, int* binHorz, int* binVert) {
    // Nothing is written for an empty slot and no result says so. Callers should set the four
    // variables beforehand if they may ask without a camera.
    const auto origin = [&](auto* c) { c->GetOldROIInPix(x, y, binHorz, binVert); };
    perClassDo(origin, origin);
}
void CKamSlot::SetFlipMirrorRotate(std::uint8_t flip, std::uint8_t mirror, std::uint8_t rotLeft,
                                   std::uint8_t rotRight) {
    perClassDo([&](auto* c) { c->SetFlipMirrorRotate(flip, mirror, rotLeft, rotRight); },
               [&](CKamVQ4* c) { c->SetFlipMirrorRotate(flip, mirror, rotLeft, rotRight); });
}
void CKamSlot::GetFlipMirrorRotate(std::uint8_t* flip, std::uint8_t* mirror, std::uint8_t* rotLeft,
                                   std::uint8_t* rotRight) {
    commonDo([&](CKamBase* c) { c->GetFlipMirrorRotate(flip, mirror, rotLeft, rotRight); });
}
std::int64_t CKamSlot::GetExposureTimeNs() {
    // The type of the first argument fixes R, and common casts the camera's answer to R. The cast
    // to 64 bits is needed: a 32-bit int ends at 2,147,483,647 ns, so an exposure of 3 s,
    // 3,000,000,000 ns, would not fit.
    return common(static_cast<std::int64_t>(KAM_ERR_NO_CAMERA),
                  [](CKamBase* c) { return c->GetExposureTimeNs(); });
}
int CKamSlot::GetExposureDelayNs(std::int64_t* delay, std::int64_t* exposure) {
    // Delay comes first, then exposure. Both are pointers to 64-bit integers, so exchanged
    // arguments compile without a message and only show as exchanged times.
    return perClass(
        KAM_ERR_NO_CAMERA, [&](auto* c) { return c->GetExposureDelayNs(delay, exposure); },
        [&](CKamVQ4* c) { return c->GetExposureDelayNs(delay, exposure); });
}
int CKamSlot::GetTimestampFlag() {
    return common(kNoFlag, [](CKamBase* c) { return static_cast<int>(c->bTimestampFlag); });
}
int CKamSlot::GetAnalysisFlag() {
    // bAnalysis is read through the typed pointer of the slot's kind, while bTimestampFlag above
    // is read through the CKamBase pointer.
    return perClass(kNoFlag, [](auto* c) { return static_cast<int>(c->bAnalysis); });
}

// ---- acquisition and camera state -------------------------------------------

// A run of any family goes through the camera base's life cycle.
int CKamSlot::PreStartCam(int startFlags, int firstIndex, int currentIndex, int lastIndex) {
    // The run calls have other names in the base: PreStartCam, StartCam and StopCam end in
    // PrepareRun, StartRun and StopRun. A change to how a run begins or ends belongs there, since
    // the slot keeps no run state of its own.
    return common(KAM_ERR_NO_CAMERA,
                  [&](CKamBase* c) { return c->PrepareRun(startFlags, firstIndex, currentIndex, lastIndex); });
}
int CKamSlot::StartCam() {
    return common(KAM_ERR_NO_CAMERA, [](CKamBase* c) { return c->StartRun(); });
}
int CKamSlot::StopCam(int* out) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->StopRun(out); });
}
// A polled image: buffer 0, as after a time-out; the repeat request is the
// caller's next poll.
int CKamSlot::CamReady(int* imageNumber) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) {
        // A fresh zero for each poll. RunImageReady gets its address, and whatever is left in it
        // is lost when the lambda returns.
        std::uint8_t repeat = 0;
        return c->RunImageReady(imageNumber, 0, 1, &repeat);
    });
}
int CKamSlot::RestartRecInNextSegment(int* segment, int query, int waitMs) {
    return common(KAM_ERR_NO_CAMERA,
                  [&](CKamBase* c) { return c->RestartRecInNextSegment(segment, query, waitMs); });
}
int CKamSlot::GetActNumPicAndCamState(int* valid, int* maximum, int* inSegment, int* state, int* option) {
    // option is null when the caller leaves it out, and it is handed on as it is.
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) {
        return c->GetActNumPicAndCamState(valid, maximum, inSegment, state, option);
    });
}
bool CKamSlot::RunActive() {
    return common(0, [](CKamBase* c) { return c->RunActive() ? 1 : 0; }) != 0;
}
int CKamSlot::GetStatus(int* state, int* temp1, int* temp2, int* temp3) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->GetStatus(state, temp1, temp2, temp3); });
}
bool CKamSlot::ReloadSize() {
    // An empty slot answers true here, while the other bool operations around it answer false.
    // True is therefore no proof that a camera reloaded its size.
    return common(true, [](CKamBase* c) { return c->ReloadSize() != 0; });
}
int CKamSlot::RestartAndWait() {
    return perClass(KAM_ERR_NO_CAMERA, [](auto* c) { return c->RestartAndWait(); });
}
bool CKamSlot::IsRecordStopEventMode() {
    return common(false, [](CKamBase* c) { return c->IsRecordStopEventMode() != 0; });
}
bool CKamSlot::GetRecordState(int* out) {
    return common(false, [&](CKamBase* c) { return c->GetRecordState(out) != 0; });
}
void CKamSlot::SignalEvents() {
    commonDo([](CKamBase* c) { c->SignalEvents(); });
}
void CKamSlot::ResetEvents() {
    commonDo([](CKamBase* c) { c->ResetEvents(); });
}
int CKamSlot::LockCamera(std::uint8_t lock) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->LockCamera(lock); });
}
int CKamSlot::SuspendThread(std::uint8_t suspend) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->SuspendThread(suspend); });
}
// The VQ4-only operations answer 0 for the board cameras without a call.
int CKamSlot::ForceTrigger() {
    // A 0 from a board camera means that nothing was triggered, so a caller that needs the trigger
    // has to check the camera type first.
    return perClass(
        KAM_ERR_NO_CAMERA, [](auto*) { return 0; },
        [](CKamVQ4* c) { return static_cast<int>(c->ForceTrigger()); });
}
int CKamSlot::GetDeviceStatus(DWORD* status, WORD count) {
    // For a board camera the status array stays unwritten although the result is 0. Clear it
    // before the call if it is read for every family.
    return perClass(
        KAM_ERR_NO_CAMERA, [](auto*) { return 0; },
        [&](CKamVQ4* c) { return c->GetDeviceStatus(status, count); });
}
int CKamSlot::GetRecorderSubMode() {
    return perClass(
        KAM_ERR_NO_CAMERA, [](auto*) { return 0; },
        [](CKamVQ4* c) { return static_cast<int>(c->GetRecorderSubMode()); });
}
int CKamSlot::AutoExposure() {
    return common(KAM_ERR_NO_CAMERA, [](CKamBase* c) { return c->AutoExposure(); });
}
int CKamSlot::SetMeasureFlags(int flags) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->SetMeasureFlags(flags); });
}
int CKamSlot::SetMeasureMode(int mode) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->SetMeasureMode(mode); });
}

// ---- camera settings ----------------------------------------------------------

int CKamSlot::setcoc(int mode, int trigger, int roiX1, int roiX2, int roiY1, int roiY2, int binHorz,
                     int binVert, const char* timing, int gain, int value11, int value12) {
    // The arguments are handed on by position, eight ints in a row before the timing text, so a
    // change of order has to be made in the slot and the camera classes together.
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) {
        return c->setcoc(mode, trigger, roiX1, roiX2, roiY1, roiY2, binHorz, binVert, timing, gain, value11,
                         value12);
    });
}
// A Lorvanta camera's two values after the timing text read 0; outputs the
// caller left out stay unwritten.
int CKamSlot::getsettings(int* mode, int* trigger, int* roiX1, int* roiX2, int* roiY1, int* roiY2,
                          int* binHorz, int* binVert, char* timing, int* gain, int* value11, int* value12) {
    if (empty()) return KAM_ERR_NO_CAMERA;
    // The result is held in r because the outputs are still adjusted after the call, which common
    // could not do. No size goes along with timing, unlike in testcoc, so the caller has to supply
    // a buffer long enough for the camera's text.
    const int r = m_active->getsettings(mode, trigger, roiX1, roiX2, roiY1, roiY2, binHorz, binVert, timing,
                                        gain, value11, value12);
    // This has to follow the call, because it overwrites what the camera stored, also when r is an
    // error. If a Lorvanta camera gives gain 3, value11 5 and value12 7, the caller reads 0, 0 and
    // 7.
    if (m_kamType == KAM_LORVA) {
        if (gain) *gain = 0;
        if (value11) *value11 = 0;
    }
    return r;
}
// Lorvanta and VQ4 cameras: the two values after the timing text's buffer
// size read 0.
int CKamSlot::testcoc(int* mode, int* trigger, int* roiX1, int* roiX2, int* roiY1, int* roiY2, int* binHorz,
                      int* binVert, char* timing, int timingSize, int* gain, int* value11, int* value12) {
    if (empty()) return KAM_ERR_NO_CAMERA;
    const int r = m_active->testcoc(mode, trigger, roiX1, roiX2, roiY1, roiY2, binHorz, binVert, timing,
                                    timingSize, gain, value11, value12);
    // The list of kinds is wider than in getsettings. A VQ4 camera with gain 2 reports 2 there and
    // 0 here, so the outputs of the two calls cannot be compared directly. A Brevisto camera's
    // values pass unchanged through both.
    if (m_kamType == KAM_LORVA || m_kamType == KAM_VQ4) {
        if (gain) *gain = 0;
        if (value11) *value11 = 0;
    }
    return r;
}
int CKamSlot::setdialogcam(int mode, int roiX1, int roiX2, int roiY1, int roiY2, int binHorz, int binVert,
                           const char* timing, int gain, int value11) {
    // Unlike setcoc this takes neither a trigger nor value12, so the region follows directly after
    // mode.
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) {
        return c->setdialogcam(mode, roiX1, roiX2, roiY1, roiY2, binHorz, binVert, timing, gain, value11);
    });
}
int CKamSlot::GetDialogCam() {
    return common(KAM_ERR_NO_CAMERA, [](CKamBase* c) { return c->GetDialogCam(); });
}
int CKamSlot::SetValues2Cam(int value1, int value2) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->SetValues2Cam(value1, value2); });
}
int CKamSlot::ReloadSettings(std::uint8_t writeBack, int* triggerIn, int* triggerOut) {
    return common(KAM_ERR_NO_CAMERA,
                  [&](CKamBase* c) { return c->ReloadSettings(writeBack, triggerIn, triggerOut); });
}
int CKamSlot::GetCameraStruct(NYX_Camera* out) {
    // A board camera gives 0 and leaves the structure as it was, so 0 alone does not mean that out
    // has been filled.
    return perClass(
        KAM_ERR_NO_CAMERA, [](auto*) { return 0; }, [&](CKamVQ4* c) { return c->GetCameraStruct(out); });
}
int CKamSlot::SetCameraStruct(const NYX_Camera* in) {
    return perClass(
        KAM_ERR_NO_CAMERA, [](auto*) { return 0; }, [&](CKamVQ4* c) { return c->SetCameraStruct(in); });
}
int CKamSlot::GetCameraSetup(WORD* type, DWORD* setup, WORD* count) {
    // For board cameras type, setup and count keep their old contents despite the 0.
    return perClass(
        KAM_ERR_NO_CAMERA, [](auto*) { return 0; },
        [&](CKamVQ4* c) { return c->GetCameraSetup(type, setup, count); });
}
int CKamSlot::SetCameraSetup(WORD type, DWORD* setup, WORD count) {
    return perClass(
        KAM_ERR_NO_CAMERA, [](auto*) { return 0; },
        [&](CKamVQ4* c) { return c->SetCameraSetup(type, setup, count); });
}
// Board cameras: the base's call, which does nothing, and 0.
int CKamSlot::ControlCommandCall(const void* telegram, int length, void* reply, int replySize) {
    return perClass(
        KAM_ERR_NO_CAMERA,
        [&](CKamBase* c) {
            // The qualified name calls the base's version even if a board class has its own. The
            // reply size is passed as 0 whatever the caller gave, and the base's result is dropped
            // in favour of the 0 below.
            c->CKamBase::ControlCommandCall(telegram, length, reply, 0);
            return 0;
        },
        [&](CKamVQ4* c) { return c->ControlCommandCall(telegram, length, reply, replySize); });
}
void CKamSlot::SetOptionFlag(int flag) {
    commonDo([&](CKamBase* c) { c->SetOptionFlag(flag); });
}
int CKamSlot::SetOptionValue(int value) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->SetOptionValue(value); });
}
int CKamSlot::LogFile(int command) {
    // An empty slot answers 0 here, not the error code, so a log command without a camera does not
    // look like a failure.
    return common(0, [&](CKamBase* c) { return c->LogFile(command); });
}
int CKamSlot::OpenEEPromDialog(int mode) {
    // With a board camera no dialog opens and the answer is still 0.
    return perClass(
        KAM_ERR_NO_CAMERA, [](auto*) { return 0; },
        [&](CKamVQ4* c) { return c->OpenEEPromDialog(mode); });
}

// ---- dialogs --------------------------------------------------------------------

int CKamSlot::OpenDialog() {
    // The dialog operations go to the typed object of the slot's kind, so each family opens and
    // closes its own dialog. IsDialogOpen below goes through the base pointer instead.
    return perClass(KAM_ERR_NO_CAMERA, [](auto* c) { return c->OpenDialog(); });
}
int CKamSlot::CloseDialog() {
    return perClass(KAM_ERR_NO_CAMERA, [](auto* c) { return c->CloseDialog(); });
}
int CKamSlot::LockDialog() {
    return perClass(KAM_ERR_NO_CAMERA, [](auto* c) { return c->LockDialog(); });
}
int CKamSlot::UnlockDialog() {
    return perClass(KAM_ERR_NO_CAMERA, [](auto* c) { return c->UnlockDialog(); });
}
int CKamSlot::GetDialogStatus(int* status, int* second) {
    return perClass(KAM_ERR_NO_CAMERA, [&](auto* c) { return c->GetDialogStatus(status, second); });
}
bool CKamSlot::IsDialogOpen(std::uint8_t refresh) {
    // The camera's answer is reduced to a bool, any non-zero value being open. Without a camera
    // refresh has no effect and the dialog counts as closed.
    return common(false, [&](CKamBase* c) { return c->IsDialogOpen(refresh) != 0; });
}
