// CKamSlot: conversion dialogs, display conversion, bitmaps, pixels, image
// files and the recorder, forwarded to the camera object of the slot.
#include "drivers/board/kamslot_dispatch.h"

// ---- conversion dialogs ---------------------------------------------------------

int CKamSlot::OpenConvertDialogBW() {
    // KAM_ERR_NO_CAMERA is the fallback handed to common; the camera's own int goes back
    // unchanged. Callers therefore get the missing camera and the camera's result through the same
    // return value.
    return common(KAM_ERR_NO_CAMERA, [](CKamBase* c) { return c->OpenConvertDialogBW(); });
}
int CKamSlot::CloseConvertDialogBW() {
    return common(KAM_ERR_NO_CAMERA, [](CKamBase* c) { return c->CloseConvertDialogBW(); });
}
int CKamSlot::OpenConvertDialogColor() {
    return common(KAM_ERR_NO_CAMERA, [](CKamBase* c) { return c->OpenConvertDialogColor(); });
}
int CKamSlot::CloseConvertDialogColor() {
    return common(KAM_ERR_NO_CAMERA, [](CKamBase* c) { return c->CloseConvertDialogColor(); });
}
int CKamSlot::SetConvertDialogPosBW(int x, int y) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->SetConvertDialogPosBW(x, y); });
}
int CKamSlot::SetConvertDialogPosColor(int x, int y) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->SetConvertDialogPosColor(x, y); });
}
// Reads the position kept in the camera's ptConvDlgBW field, x at index 0 and y at index 1,
// without asking a dialog. Either pointer may be null when the caller wants one coordinate, and
// the result is still 0.
int CKamSlot::GetConvertDialogPosBW(int* x, int* y) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) {
        if (x) *x = c->ptConvDlgBW[0];
        if (y) *y = c->ptConvDlgBW[1];
        return 0;
    });
}
// The colour dialog has its own field, ptConvDlgColor, so its position is kept apart from the
// black and white one.
int CKamSlot::GetConvertDialogPosColor(int* x, int* y) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) {
        if (x) *x = c->ptConvDlgColor[0];
        if (y) *y = c->ptConvDlgColor[1];
        return 0;
    });
}
int CKamSlot::GetConvertRangeStateBW() {
    return common(KAM_ERR_NO_CAMERA, [](CKamBase* c) { return c->GetConvertRangeStateBW(); });
}
int CKamSlot::GetConvertRangeStateColor() {
    return common(KAM_ERR_NO_CAMERA, [](CKamBase* c) { return c->GetConvertRangeStateColor(); });
}
// The camera answers with a number, which the test against 0 makes a bool. False is also the
// fallback, so a caller cannot tell a closed dialog from a missing camera here.
bool CKamSlot::IsConvertDialogOpenBW(std::uint8_t refresh) {
    return common(false, [&](CKamBase* c) { return c->IsConvertDialogOpenBW(refresh) != 0; });
}
bool CKamSlot::IsConvertDialogOpenColor(std::uint8_t refresh) {
    return common(false, [&](CKamBase* c) { return c->IsConvertDialogOpenColor(refresh) != 0; });
}
// Both pointers are passed on untested, so whether they may be null is decided by the camera
// class. If no camera is called, nothing is written through them.
int CKamSlot::GetConvertDialogBW(int* status, int* second) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->GetConvertDialogBW(status, second); });
}
int CKamSlot::GetConvertDialogColor(int* status, int* second) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->GetConvertDialogColor(status, second); });
}
// Three int results and one double come back through pointers. Test the return value first: after
// the fallback the four variables still hold what the caller put there.
int CKamSlot::GetConvertDialogValues(int* value1, int* value2, int* value3, double* value4) {
    return common(KAM_ERR_NO_CAMERA,
                  [&](CKamBase* c) { return c->GetConvertDialogValues(value1, value2, value3, value4); });
}

// ---- display conversion and bitmaps -------------------------------------------------

void CKamSlot::Convert(ImageRecord* image, int flag) {
    perClassDo([&](CKamBase* c) { c->Convert(image, flag); }, [&](CKamVQ4* c) { c->Convert(image, flag); });
}
// The whole image: the rectangle a preceding AutoRangeRect left is cleared.
int CKamSlot::AutoRange(std::uint8_t crop, std::uint8_t bothHalves) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) {
        // The camera object keeps rcAutoRange between calls and AutoRange takes no rectangle
        // argument, so the field has to be reset before the call and not after it.
        c->rcAutoRange = KamRect{};
        return c->AutoRange(crop, bothHalves);
    });
}
// Mind the argument order: both x values come first, then both y values, while AutoWhiteBalance
// takes x0, y0, x1, y1. All four are int, so a mix-up compiles without complaint.
void CKamSlot::AutoRangeRect(int x0, int x1, int y0, int y1, int* minimum, int* maximum, std::uint8_t narrow,
                             int half) {
    // With no camera, minimum and maximum are left unwritten and no error is returned, so callers
    // should set them beforehand.
    if (empty()) return;
    // A Qorum slot is called through its own typed pointer, so AutoRangeRect is looked up in that
    // class. Other types, and a Qorum slot whose typed pointer is null, go through m_active below.
    if (m_kamType == KAM_QORUM && m_qorum) {
        m_qorum->AutoRangeRect(x0, x1, y0, y1, minimum, maximum, narrow, half);
        return;
    }
    m_active->AutoRangeRect(x0, x1, y0, y1, minimum, maximum, narrow, half);
}
int CKamSlot::AutoWhiteBalance(int x0, int y0, int x1, int y1, int half) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->AutoWhiteBalance(x0, y0, x1, y1, half); });
}
// half comes third here but first in SetConvertSettings. As the arguments are all int, swapping
// them would set a wrong range without a compile error.
int CKamSlot::SetConvertRange(int minimum, int maximum, int half, int mode) {
    return common(KAM_ERR_NO_CAMERA,
                  [&](CKamBase* c) { return c->SetConvertRange(minimum, maximum, half, mode); });
}
int CKamSlot::GetConvertMin(int half) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->GetConvertMin(half); });
}
int CKamSlot::GetConvertMax(int half) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->GetConvertMax(half); });
}
// Goes by camera type, unlike the setter below, so that a VQ4 slot is asked through CKamVQ4. The
// four output pointers are passed on untested and stay unwritten when the slot is empty.
int CKamSlot::GetConvertSettings(int half, int* minimum, int* maximum, int* zero, int* gamma) {
    return perClass(
        KAM_ERR_NO_CAMERA,
        [&](CKamBase* c) { return c->GetConvertSettings(half, minimum, maximum, zero, gamma); },
        [&](CKamVQ4* c) { return c->GetConvertSettings(half, minimum, maximum, zero, gamma); });
}
// The arguments line up with GetConvertSettings: ignored stands where the getter has zero, which
// keeps gamma last in both. It is still handed to the camera.
int CKamSlot::SetConvertSettings(int half, int minimum, int maximum, int ignored, int gamma) {
    return common(KAM_ERR_NO_CAMERA,
                  [&](CKamBase* c) { return c->SetConvertSettings(half, minimum, maximum, ignored, gamma); });
}
int CKamSlot::SetContinuousAutoRange(std::uint8_t on) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) {
        // Just stores the flag in the camera object; no ranging is started from here. The 0 says
        // that a camera took the flag.
        c->bContAutoRange = on;
        return 0;
    });
}
bool CKamSlot::ChangeMasterGain(std::uint8_t up) {
    return common(false, [&](CKamBase* c) { return c->ChangeMasterGain(up); });
}
bool CKamSlot::IsConvertPending() {
    return common(false, [](CKamBase* c) { return c->IsConvertPending() != 0; });
}
// commonDo gives no result, so a caller that must know whether a camera took the options has to
// find out another way.
void CKamSlot::SetDisplayOptions(int options, int colorInterpolation) {
    commonDo([&](CKamBase* c) { c->SetDisplayOptions(options, colorInterpolation); });
}
void CKamSlot::SetShowBWColor(std::uint8_t showBW, std::uint8_t showColor) {
    commonDo([&](CKamBase* c) { c->SetShowBWColor(showBW, showColor); });
}
int CKamSlot::SetActive(int index, int channel) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->SetActive(index, channel); });
}
int CKamSlot::LoadLut(int number, const std::string& fileName) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->LoadLut(number, fileName); });
}
std::uint8_t* CKamSlot::GetDisplayBufferBW() {
    // The cast gives the fallback its pointer type. A bare nullptr is a std::nullptr_t, from which
    // no std::uint8_t* can be deduced.
    return common(static_cast<std::uint8_t*>(nullptr), [](CKamBase* c) { return c->GetDisplayBufferBW(); });
}
std::uint8_t* CKamSlot::GetDisplayBufferColor() {
    return common(static_cast<std::uint8_t*>(nullptr),
                  [](CKamBase* c) { return c->GetDisplayBufferColor(); });
}
// Null is the fallback for a slot without a camera, so test the result before use. convertFirst is
// passed on to the camera; no conversion is started at this level.
nyx::Bitmap* CKamSlot::GetBitmapBW(int kind, std::uint8_t convertFirst) {
    return common(static_cast<nyx::Bitmap*>(nullptr),
                  [&](CKamBase* c) { return c->GetBitmapBW(kind, convertFirst); });
}
nyx::Bitmap* CKamSlot::GetBitmapColor(int kind, std::uint8_t convertFirst) {
    return common(static_cast<nyx::Bitmap*>(nullptr),
                  [&](CKamBase* c) { return c->GetBitmapColor(kind, convertFirst); });
}
void CKamSlot::CreatePalette(int devicePaletteSize) {
    commonDo([&](CKamBase* c) { c->CreatePalette(devicePaletteSize); });
}
// When no camera is called the result is null and nothing is written through bits, so test the
// bitmap before using the bits pointer.
nyx::Bitmap* CKamSlot::CreateBitmap(int width, int height, std::uint8_t** bits, std::uint8_t colour) {
    return common(static_cast<nyx::Bitmap*>(nullptr),
                  [&](CKamBase* c) { return c->CreateBitmap(width, height, bits, colour); });
}
bool CKamSlot::SetBuffer(std::uint8_t keep) {
    // auto* lets one lambda accept whichever camera pointer it is called with, so SetBuffer is
    // looked up in that pointer's class. The comparison makes the camera's result a bool, with
    // false shared by the fallback.
    return perClass(false, [&](auto* c) { return c->SetBuffer(keep) != 0; });
}

// ---- pixels, measurement, reference image and hot pixels ----------------------------

int CKamSlot::GetPixelValue(int x, int y, int half) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->GetPixelValue(x, y, half); });
}
// The 0 is set here and not taken from the camera's call, so it says that a camera was asked, not
// that x and y lay inside the image.
int CKamSlot::GetPixelRGB(int x, int y, int half, int* red, int* green, int* blue) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) {
        c->GetPixelRGB(x, y, half, red, green, blue);
        return 0;
    });
}
// Without a camera, mean and rms keep their old contents and nothing reports it. Initialise them
// before the call if the slot may be empty.
void CKamSlot::GetMeanAndRms(std::uint16_t* mean, double* rms, int half) {
    commonDo([&](CKamBase* c) { c->GetMeanAndRms(mean, rms, half); });
}
// The seven values are passed in the order given and none is checked here; range checks, if
// needed, belong to the caller or the camera class.
int CKamSlot::FindCircles(int value1, int value2, int value3, int value4, int value5, int value6, int value7) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) {
        return c->FindCircles(value1, value2, value3, value4, value5, value6, value7);
    });
}

// The caller shares ownership through the shared_ptr and may keep the image for as long as it
// holds the pointer, but const forbids changing it. Null is the fallback, so test before use.
std::shared_ptr<const ShownImage> CKamSlot::CopyShownImage() {
    return common<std::shared_ptr<const ShownImage>>(nullptr, [](CKamBase* c) { return c->CopyShownImage(); });
}

// Returns the address of the record that ActImage refers to, not a copy. Later changes to that
// record show through the pointer, and the caller must not delete it. Use CopyShownImage to hold
// an image with shared ownership.
const ImageRecord* CKamSlot::GetImageRecord() {
    return common<const ImageRecord*>(nullptr, [](CKamBase* c) { return &c->ActImage(); });
}
// list and count travel together: count has to match the entries behind list, since nothing here
// can check it.
int CKamSlot::SetHotPixelList(const HotPixel* list, int count, std::uint8_t on) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->SetHotPixelList(list, count, on); });
}
void CKamSlot::CorrectHotPixels(std::uint8_t force) {
    commonDo([&](CKamBase* c) { c->CorrectHotPixels(force); });
}
int CKamSlot::SetMathFunction(int function) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->SetMathFunction(function); });
}
int CKamSlot::SetMathOffset(int offset) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->SetMathOffset(offset); });
}
int CKamSlot::SetAveraging(int n) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->SetAveraging(n); });
}
// A non-zero answer of the camera becomes true. CopyActualToRef below hands its int through
// instead, so the two results cannot be tested in the same way.
bool CKamSlot::AllocReference() {
    return common(false, [](CKamBase* c) { return c->AllocReference() != 0; });
}
int CKamSlot::CopyActualToRef() {
    return common(KAM_ERR_NO_CAMERA, [](CKamBase* c) { return c->CopyActualToRef(); });
}
void CKamSlot::FreeReference() {
    commonDo([](CKamBase* c) { c->FreeReference(); });
}

// ---- image files, overlay and comment -------------------------------------------------

int CKamSlot::SaveMulti(const std::string& fileName, int type, std::uint32_t options, std::intptr_t ignored,
                        int wait, std::uint16_t slotCount) {
    return common(KAM_ERR_NO_CAMERA,
                  [&](CKamBase* c) { return c->SaveMulti(fileName, type, options, ignored, wait, slotCount); });
}
// ignored1 and ignored2 stand on either side of options, so index is the fifth argument and not
// the third. If no camera is called, count is left unwritten.
int CKamSlot::ReadMulti(const std::string& fileName, int ignored1, std::uint32_t options, int ignored2,
                        int index, int* count) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) {
        return c->ReadMulti(fileName, ignored1, options, ignored2, index, count);
    });
}
// type, ignored and colour are neighbouring int values: a colour passed second instead of third
// would compile and end up in ignored.
int CKamSlot::SaveImage(int type, int ignored, int colour, const std::string& fileName,
                        std::uint32_t options) {
    return common(KAM_ERR_NO_CAMERA,
                  [&](CKamBase* c) { return c->SaveImage(type, ignored, colour, fileName, options); });
}
std::string CKamSlot::SaveErrorText() {
    return common(std::string(), [](CKamBase* c) { return c->SaveErrorText(); });
}
int CKamSlot::FailMulti() {
    return common(KAM_ERR_NO_CAMERA, [](CKamBase* c) { return c->FailMulti(); });
}
std::string CKamSlot::MultiPagesAt() {
    return common(std::string(), [](CKamBase* c) { return c->MultiPagesAt(); });
}
bool CKamSlot::MultiKeptOldFile() {
    return common(false, [](CKamBase* c) { return c->MultiKeptOldFile(); });
}
int CKamSlot::LoadRawImage(int type, int keepDisplay, int ignored, const std::string& fileName, int* flags) {
    return common(KAM_ERR_NO_CAMERA,
                  [&](CKamBase* c) { return c->LoadRawImage(type, keepDisplay, ignored, fileName, flags); });
}
// The second argument is ignored1 here but keepDisplay in LoadRawImage, so changing a call from
// one method to the other changes what that argument does.
int CKamSlot::LoadRawImageFit(int type, int ignored1, int ignored2, const std::string& fileName, int* flags) {
    return common(KAM_ERR_NO_CAMERA,
                  [&](CKamBase* c) { return c->LoadRawImageFit(type, ignored1, ignored2, fileName, flags); });
}
int CKamSlot::LoadFlowFile(const std::string& fileName) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->LoadFlowFile(fileName); });
}
// The answer travels through common as 1 or 0 and is turned back into a bool, with 0 as the
// fallback too. On false, do not rely on path or lines having been filled.
bool CKamSlot::GetRunFlowFile(std::string* path, std::vector<std::string>* lines) {
    return common(0, [&](CKamBase* c) { return c->GetRunFlowFile(path, lines) ? 1 : 0; }) != 0;
}
void CKamSlot::InitDirectRecord(const std::string& fileName, int imageCount, int fileType, int slotCount,
                                int option) {
    commonDo([&](CKamBase* c) { c->InitDirectRecord(fileName, imageCount, fileType, slotCount, option); });
}
bool CKamSlot::IsFileImage() {
    return common(false, [](CKamBase* c) { return c->IsFileImage() != 0; });
}
// Sets the flag and then reads the state back, so the result is the state and not success. A call
// with 0 that took effect returns false, just like the fallback.
bool CKamSlot::SetFileImage(std::uint8_t flag) {
    return common(false, [&](CKamBase* c) {
        c->SetFileImage(flag);
        return c->IsFileImage() != 0;
    });
}
bool CKamSlot::IsFileDoubleImage() {
    return common(false, [](CKamBase* c) { return c->IsFileDoubleImage() != 0; });
}
// The result is again the state read back after setting, so false after clearing the flag is the
// expected answer and no failure.
bool CKamSlot::SetFileDoubleImage(std::uint8_t flag) {
    return common(false, [&](CKamBase* c) {
        c->SetFileDoubleImage(flag);
        return c->IsFileDoubleImage() != 0;
    });
}
int CKamSlot::SetJpegOptions(std::uint8_t option1, std::uint8_t option2, std::uint8_t best) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->SetJpegOptions(option1, option2, best); });
}
void CKamSlot::ClearImage() {
    commonDo([](CKamBase* c) { c->ClearImage(); });
}
// Six int values in a row precede the text, so the compiler cannot notice two that are swapped.
// text is passed on untested, and whether it may be null is up to the camera class.
void CKamSlot::SetOverlay(int on, int largeFont, int darkChars, int date, int time, int camNumber,
                          const char* text) {
    commonDo([&](CKamBase* c) { c->SetOverlay(on, largeFont, darkChars, date, time, camNumber, text); });
}
int CKamSlot::SetUse6Digits(std::uint8_t six) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) {
        c->SetUse6Digits(six);
        return 0;
    });
}
// 0 says that a camera was handed the comment; whatever the camera did with it is not reported
// here.
int CKamSlot::SetComment(const std::string& comment) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) {
        c->SetComment(comment);
        return 0;
    });
}
// 0 also when the text did not fit and the buffer was left as it was.
int CKamSlot::GetComment(char* buffer, int size) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) {
        c->GetComment(buffer, size);
        return 0;
    });
}

// ---- recorder ------------------------------------------------------------------------

int CKamSlot::SetupRecorder(std::uint16_t* block, int count, int first, int last, int avgShift) {
    return perClass(
        KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->SetupRecorder(block, count, first, last, avgShift); },
        [&](CKamVQ4* c) { return c->SetupRecorder(block, count, first, last, avgShift); });
}
// For a block that the caller has already zeroed. The note has to reach the camera before
// SetupRecorder, and it must name the same block pointer that the setup then gets.
int CKamSlot::SetupRecorderOnZeroedBlock(std::uint16_t* block, int count, int first, int last, int avgShift) {
    // The result is dropped on purpose of no loss: with an empty slot, SetupRecorder below returns
    // KAM_ERR_NO_CAMERA itself.
    common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) {
        c->NoteZeroedBlock(block);
        return 0;
    });
    return SetupRecorder(block, count, first, last, avgShift);
}
int CKamSlot::StoreImage(int index, int bytes) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->StoreImage(index, bytes); });
}
// The empty second lambda makes this a deliberate no-op for a VQ4 slot. As there is no result, a
// caller cannot see that the number was not taken.
void CKamSlot::SetHeldImages(int held) {
    perClassDo([&](CKamBase* c) { c->SetHeldImages(held); }, [](CKamVQ4*) {});
}
// Differs from StoreImage in going by camera type: a VQ4 slot is read through CKamVQ4. The result
// is cast to int by perClass.
int CKamSlot::GetRecorderImage(int index, int bytes, int flags) {
    return perClass(
        KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->GetRecorderImage(index, bytes, flags); },
        [&](CKamVQ4* c) { return c->GetRecorderImage(index, bytes, flags); });
}
void CKamSlot::SaveFromRecorder(bool on) {
    perClassDo([&](CKamBase* c) { c->SaveFromRecorder(on); }, [&](CKamVQ4* c) { c->SaveFromRecorder(on); });
}
// Takes the same route by type as GetRecorderImage but returns nothing, so an empty slot simply
// shows no image.
void CKamSlot::ShowRecorderImage(int index, int value, int flags) {
    perClassDo([&](CKamBase* c) { c->ShowRecorderImage(index, value, flags); },
               [&](CKamVQ4* c) { c->ShowRecorderImage(index, value, flags); });
}
int CKamSlot::GetImageNumber(int index) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->GetImageNumber(index); });
}
// A Lorvanta camera gets 0 as the second value, a Brevisto camera the
// caller's; the base's operation reads neither.
int CKamSlot::SetActImage(int index, int flags) {
    // flags is this method's own copy, so the caller's variable is unchanged. SetActImage(5, 3)
    // reaches a KAM_LORVA camera as (5, 0) and other types as (5, 3).
    if (m_kamType == KAM_LORVA) flags = 0;
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->SetActImage(index, flags); });
}
int CKamSlot::SetDisplayRate(int rate, int step) {
    return perClass(
        KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->SetDisplayRate(rate, step); },
        [&](CKamVQ4* c) { return c->SetDisplayRate(rate, step); });
}
int CKamSlot::SetReplayAdvance(std::uint8_t advance) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) { return c->SetReplayAdvance(advance); });
}
bool CKamSlot::IsRecorderReset() {
    return common(false, [](CKamBase* c) { return c->IsRecorderReset() != 0; });
}
// names is a raw pointer whose reading depends on count and isList, so the three must be changed
// together. None of them is checked here.
int CKamSlot::SetRecorderFiles(const char* names, int count, std::uint8_t isList, int value) {
    return common(KAM_ERR_NO_CAMERA,
                  [&](CKamBase* c) { return c->SetRecorderFiles(names, count, isList, value); });
}
// The eight outputs are passed on untested. After KAM_ERR_NO_CAMERA they hold the caller's old
// values, so check the return value before reading them.
int CKamSlot::GetRecorderState(int* zero, int* actIndex, int* lastValid, int* rangeLength, int* count,
                               double* imagesPerSec, int* holderFlag, int* stopPosition) {
    return common(KAM_ERR_NO_CAMERA, [&](CKamBase* c) {
        return c->GetRecorderState(zero, actIndex, lastValid, rangeLength, count, imagesPerSec, holderFlag,
                                   stopPosition);
    });
}
int CKamSlot::JoinDoubleImages() {
    return common(KAM_ERR_NO_CAMERA, [](CKamBase* c) { return c->JoinDoubleImages(); });
}
