// Holds a camera mutex for the length of one operation: taken with a time
// limit, released exactly once, whichever way the operation ends.
#pragma once

#include "os/mutex.h"

class CameraHold {
public:
    CameraHold(nyx::os::Mutex& mutex, DWORD waitMs) : mutex_(mutex), held_(mutex.wait(waitMs) != WAIT_TIMEOUT) {}
    ~CameraHold() { release(); }
    CameraHold(const CameraHold&) = delete;
    CameraHold& operator=(const CameraHold&) = delete;

    bool held() const { return held_; }
    void release() {
        if (held_) mutex_.release();
        held_ = false;
    }

private:
    nyx::os::Mutex& mutex_;
    bool held_;
};
