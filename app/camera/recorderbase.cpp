#include "camera/recorderbase.h"

#include "camera/recordermemory.h"

CRecorderHolder::CRecorderHolder(std::int32_t type) {
    if (type != TypeMemory) throw RECORDER_THROW_WRONG_TYPE;
    pRecorder = new CRecorderMemory;
    iRecorderType = type;
}

CRecorderHolder::~CRecorderHolder() {
    switch (iRecorderType) {
    case TypeMemory: delete static_cast<CRecorderMemory*>(pRecorder); break;
    default: break;
    }
}

std::int32_t CRecorderHolder::SetFormat(std::int32_t width, std::int32_t height, std::uint32_t count) {
    if (iRecorderType != TypeMemory) throw RECORDER_THROW_WRONG_TYPE;
    return static_cast<CRecorderMemory*>(pRecorder)->SetFormat(width, height, count);
}

// Only a file recorder takes a file and only a camera-memory recorder a
// camera; a holder holds a memory recorder so far.
std::int32_t CRecorderHolder::SetFile(std::int32_t, std::int32_t, const char*) { throw RECORDER_THROW_WRONG_TYPE; }

std::int32_t CRecorderHolder::SetCamera(void*) { throw RECORDER_THROW_WRONG_TYPE; }

std::int32_t CRecorderHolder::GetFormat(std::int32_t* width, std::int32_t* height) {
    if (width) *width = pRecorder->iWidth;
    if (height) *height = pRecorder->iHeight;
    return 0;
}
