/*
 * Answers each camera operation from a script instead of hardware. An operation packs its input
 * values into a list of 64-bit integers and hands them to take(), which logs them and picks the
 * answer. put() and putText() then copy the answer's values through the caller's pointers, and the
 * result goes back as the return value. m_lock guards the log, the queues and the defaults. It is
 * free again before the answer's action runs and before outputs are written, so an action works on
 * the camera before the caller's variables change.
 */
#include "ckamtest.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace nyx::test {
namespace {

// Reads an in/out argument as it stands on entry. Null is logged as 0, so the log can't tell a
// null pointer from a real zero.
std::int64_t in(const int* p) { return p ? *p : 0; }
std::int64_t in(const std::int64_t* p) { return p ? *p : 0; }

// Writes outs[i] through the i-th pointer when both exist.
template <class T>
void put(const CKamTest::Answer& a, std::size_t i, T* p) {
    // The cast narrows without a check: 256 written through a std::uint8_t pointer arrives as 0.
    // Values are matched by position, so setting the third output means giving the first two as
    // well.
    if (p && i < a.outs.size()) *p = static_cast<T>(a.outs[i]);
}

void putText(const CKamTest::Answer& a, char* buffer, int size) {
    // An empty text means "leave the buffer alone", so a script can't use it to blank the buffer.
    if (!buffer || size <= 0 || a.text.empty()) return;
    // snprintf ends the text within the size: "abcdef" into 4 bytes gives "abc".
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", a.text.c_str());
}

}  // namespace

void CKamTest::Script(const std::string& op, Answer answer) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Added at the back and taken from the front, so answers come out in the order they were
    // scripted.
    m_script[op].push_back(std::move(answer));
}

void CKamTest::SetDefault(const std::string& op, Answer answer) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_defaults[op] = std::move(answer);
}

std::vector<CKamTest::Call> CKamTest::Calls() const {
    std::lock_guard<std::mutex> lock(m_lock);
    // Returns a copy made under the lock, so the test can walk it while other threads go on
    // calling.
    return m_calls;
}

std::vector<CKamTest::Call> CKamTest::Calls(const std::string& op) const {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<Call> out;
    for (const Call& c : m_calls) {
        if (c.op == op) out.push_back(c);
    }
    return out;
}

// Must not be called with m_lock held: Calls(op) takes it, and std::mutex can't be locked twice by
// one thread.
int CKamTest::CallCount(const std::string& op) const { return static_cast<int>(Calls(op).size()); }

void CKamTest::ClearCalls() {
    std::lock_guard<std::mutex> lock(m_lock);
    // Only the log goes; queued answers and defaults stay in force.
    m_calls.clear();
}

CKamTest::Answer CKamTest::take(const std::string& op, std::vector<std::int64_t> args, const char* text) {
    Answer answer;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Logged before the action runs, so the action finds its own call in Calls(), and calls it
        // makes itself come later in the log. A null text becomes "" because a std::string can't
        // be built from null.
        m_calls.push_back(Call{op, std::move(args), text ? text : ""});
        auto queued = m_script.find(op);
        if (queued != m_script.end() && !queued->second.empty()) {
            answer = std::move(queued->second.front());
            // The emptied queue stays in the map, which is why the test above checks for empty as
            // well as for a missing entry.
            queued->second.pop_front();
        } else if (auto d = m_defaults.find(op); d != m_defaults.end()) {
            // Copied, not moved, because the default must serve again. With two queued answers and
            // a default, calls one and two use the queue and the third onwards the default.
            answer = d->second;
        }
    }
    // outside the lock: an action may call back into the camera
    if (answer.action) answer.action(*this);
    return answer;
}

int CKamTest::IsRecordStopEventMode() { return take("IsRecordStopEventMode", {}).result; }

int CKamTest::GetStatus(int* state, int* cameraTemp, int* sensorTemp, int* powerTemp) {
    const Answer a = take("GetStatus", {});
    put(a, 0, state);
    put(a, 1, cameraTemp);
    put(a, 2, sensorTemp);
    put(a, 3, powerTemp);
    return a.result;
}

int CKamTest::GetDialogCam() { return take("GetDialogCam", {}).result; }

int CKamTest::ConvertImage(ImageRecord* image) {
    // Logs the address as a number and never reads the image, so a test compares it with its own
    // pointer cast the same way.
    return take("ConvertImage", {static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(image))}).result;
}

int CKamTest::PreStartCam(int startFlags, int firstIndex, int currentIndex, int lastIndex) {
    return take("PreStartCam", {startFlags, firstIndex, currentIndex, lastIndex}).result;
}

int CKamTest::StopCam(int* out) {
    // in(out) is read before put() overwrites the variable, so the log keeps the entry value.
    const Answer a = take("StopCam", {in(out)});
    put(a, 0, out);
    return a.result;
}

int CKamTest::CamReady(int* imageNumber, int bufferIndex, std::uint8_t timedOut, std::uint8_t* repeat) {
    const Answer a = take("CamReady", {in(imageNumber), bufferIndex, timedOut});
    put(a, 0, imageNumber);
    put(a, 1, repeat);
    return a.result;
}

int CKamTest::StartCam() { return take("StartCam", {}).result; }

int CKamTest::RestartRecInNextSegment(int* segment, int query, int waitMs) {
    const Answer a = take("RestartRecInNextSegment", {in(segment), query, waitMs});
    put(a, 0, segment);
    return a.result;
}

int CKamTest::GetActNumPicAndCamState(int* valid, int* maximum, int* inSegment, int* state, int* option) {
    const Answer a = take("GetActNumPicAndCamState", {});
    put(a, 0, valid);
    put(a, 1, maximum);
    put(a, 2, inSegment);
    put(a, 3, state);
    put(a, 4, option);
    return a.result;
}

std::uint8_t CKamTest::ReloadSize() {
    const Answer a = take("ReloadSize", {});
    // outs: new width and height
    put(a, 0, &iActWidth);
    put(a, 1, &iActHeight);
    // Narrowed to a byte, so a scripted result of 256 comes back as 0.
    return static_cast<std::uint8_t>(a.result);
}

int CKamTest::setcoc(int mode, int trigger, int roiX1, int roiX2, int roiY1, int roiY2, int binHorz, int binVert,
                     const char* timing, int gain, int value11, int value12) {
    return take("setcoc", {mode, trigger, roiX1, roiX2, roiY1, roiY2, binHorz, binVert, gain, value11, value12},
                timing)
        .result;
}

int CKamTest::setdialogcam(int mode, int roiX1, int roiX2, int roiY1, int roiY2, int binHorz, int binVert,
                           const char* timing, int gain, int value11) {
    return take("setdialogcam", {mode, roiX1, roiX2, roiY1, roiY2, binHorz, binVert, gain, value11}, timing).result;
}

int CKamTest::getsettings(int* mode, int* trigger, int* roiX1, int* roiX2, int* roiY1, int* roiY2, int* binHorz,
                          int* binVert, char* timing, int* gain, int* value11, int* value12) {
    const Answer a = take("getsettings", {in(mode), in(trigger)});
    // timing is not in this list, so gain is outs[8] although it follows timing in the signature.
    int* outs[] = {mode, trigger, roiX1, roiX2, roiY1, roiY2, binHorz, binVert, gain, value11, value12};
    for (std::size_t i = 0; i < std::size(outs); ++i) put(a, i, outs[i]);
    putText(a, timing, CamSettingSet::kTimingSize);
    return a.result;
}

int CKamTest::testcoc(int* mode, int* trigger, int* roiX1, int* roiX2, int* roiY1, int* roiY2, int* binHorz,
                      int* binVert, char* timing, int timingSize, int* gain, int* value11, int* value12) {
    int* outs[] = {mode, trigger, roiX1, roiX2, roiY1, roiY2, binHorz, binVert, gain, value11, value12};
    std::vector<std::int64_t> args;
    for (int* p : outs) args.push_back(in(p));
    const Answer a = take("testcoc", std::move(args), timing);
    for (std::size_t i = 0; i < std::size(outs); ++i) put(a, i, outs[i]);
    putText(a, timing, timingSize);
    return a.result;
}

int CKamTest::SetValues2Cam(int value1, int value2) { return take("SetValues2Cam", {value1, value2}).result; }

int CKamTest::GetErrorText(int code, char* buffer, int size) {
    Answer a = take("GetErrorText", {code, size});
    if (a.text.empty()) {
        // Room enough for any code: 18 characters of text, at most 8 hex digits and the terminator
        // make 27. A code of -1 prints as ffffffff.
        char text[40];
        std::snprintf(text, sizeof text, "Test camera error %x", static_cast<unsigned>(code));
        a.text = text;
    }
    putText(a, buffer, size);
    return a.result;
}

int CKamTest::GetExposureRangeNs(std::int64_t* minimum, std::int64_t* maximum) {
    const Answer a = take("GetExposureRangeNs", {});
    put(a, 0, minimum);
    put(a, 1, maximum);
    return a.result;
}

int CKamTest::SetExposureDelayNs(std::int64_t* delay, std::int64_t* exposure) {
    const Answer a = take("SetExposureDelayNs", {in(delay), in(exposure)});
    put(a, 0, delay);
    put(a, 1, exposure);
    return a.result;
}

}  // namespace nyx::test
