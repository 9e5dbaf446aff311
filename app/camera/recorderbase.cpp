/*
 * Creates one of three recorders from a type number and keeps that number, since it alone tells
 * which concrete class stands behind the base pointer. The destructor and the set-up calls, which
 * the common interface lacks, check it before they cast the pointer back. Pointer and type must
 * therefore never be changed apart from each other.
 */
#include "camera/recorderbase.h"

#include "camera/recordercam.h"
#include "camera/recorderfile.h"
#include "camera/recordermemory.h"

#include <utility>

CRecorderHolder::CRecorderHolder(std::int32_t type) {
    switch (type) {
    case TypeMemory: pRecorder = new CRecorderMemory; break;
    case TypeFile: pRecorder = new CRecorderFile; break;
    case TypeCamera: pRecorder = new CRecorderCam; break;
    // Thrown before anything is allocated; the destructor does not run for a holder whose
    // constructor threw.
    default: throw RECORDER_THROW_WRONG_TYPE;
    }
    iRecorderType = type;
}

// Each case casts to the concrete class because the base destructor is not virtual: deleting
// through the base pointer would be undefined behaviour.
CRecorderHolder::~CRecorderHolder() {
    switch (iRecorderType) {
    case TypeMemory: delete static_cast<CRecorderMemory*>(pRecorder); break;
    case TypeFile: delete static_cast<CRecorderFile*>(pRecorder); break;
    case TypeCamera: delete static_cast<CRecorderCam*>(pRecorder); break;
    default: break;
    }
}

std::int32_t CRecorderHolder::SetFormat(std::int32_t width, std::int32_t height, std::uint32_t count) {
    if (iRecorderType != TypeMemory) throw RECORDER_THROW_WRONG_TYPE;
    return static_cast<CRecorderMemory*>(pRecorder)->SetFormat(width, height, count);
}

std::int32_t CRecorderHolder::SetFile(std::int32_t width, std::int32_t height, const char* path) {
    if (iRecorderType != TypeFile) throw RECORDER_THROW_WRONG_TYPE;
    return static_cast<CRecorderFile*>(pRecorder)->SetFile(width, height, path);
}

std::int32_t CRecorderHolder::SetCamera(void* camera) {
    if (iRecorderType != TypeCamera) throw RECORDER_THROW_WRONG_TYPE;
    return static_cast<CRecorderCam*>(pRecorder)->SetCamera(camera);
}

void CRecorderHolder::SetReleaseHandler(std::function<void(const CRecorderMemory&)> handler) {
    if (iRecorderType == TypeMemory) static_cast<CRecorderMemory*>(pRecorder)->onRelease = std::move(handler);
}

std::int32_t CRecorderHolder::GetFormat(std::int32_t* width, std::int32_t* height) {
    if (width) *width = pRecorder->iWidth;
    if (height) *height = pRecorder->iHeight;
    return 0;
}
