// A camera for the analysis window tests: a 16-bit image with known values
// (and a colour for every pixel), a display bitmap drawn from it, the camera
// lock as a real mutex with a time-out, and a record of every call that changes the
// camera. Answers the tests set are plain fields.
#pragma once

#include "os/bitmap.h"
#include "windows/anzcamera.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeAnzCamera : public AnzCamera {
public:
    // One recorded call: the method name and its input values in the order of the parameters.
    // Output pointers are left out, and a record pointer is stored as 1 or 0.
    struct Call {
        std::string op;
        std::vector<int> args;
    };

    explicit FakeAnzCamera(int width = 320, int height = 240) { Resize(width, height); }

    // A new image size; the display bitmap is grey level value(x, y) & 0xFF.
    void Resize(int width, int height) {
        w = width;
        h = height;
        // Replaces the whole bitmap, so pointers into the old one must not be kept. Calls recorded
        // so far and the info field stay as they are.
        display = nyx::Bitmap(width, height, 24);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = display.pixel(x, y);
                // Only the low byte is shown: Value(100, 0) is 300, which gives grey level 44.
                p[0] = p[1] = p[2] = static_cast<std::uint8_t>(Value(x, y) & 0xFF);
            }
    }
    // Can be called without a camera to work out an expected value. At the default 320 x 240 the
    // largest value is 2152, so the remainder matters only for larger images: (1000, 300) gives
    // 4500 and thus 404.
    static int Value(int x, int y) { return (x * 3 + y * 5) % 4096; }

    // ---- AnzCamera ----
    void GetFlipMirrorRotate(std::uint8_t* f, std::uint8_t* m, std::uint8_t* l, std::uint8_t* r) override {
        *f = orientation[0], *m = orientation[1], *l = orientation[2], *r = orientation[3];
    }
    void SetFlipMirrorRotate(std::uint8_t f, std::uint8_t m, std::uint8_t l, std::uint8_t r) override {
        orientation[0] = f, orientation[1] = m, orientation[2] = l, orientation[3] = r;
        record("SetFlipMirrorRotate", {f, m, l, r});
    }
    int IsColor(int) override { return color; }
    int GetAnalysisFlag() override { return analysisFlag; }
    int GetPixelValue(int x, int y, int channel) override {
        // Reading a pixel is recorded too, so a test can check which position and channel was
        // asked for. The channel does not affect the value.
        record("GetPixelValue", {x, y, channel});
        return Value(x, y);
    }
    int GetPixelRGB(int x, int y, int channel, int* r, int* g, int* b) override {
        // The colour is the same at every position; only the record shows which pixel was meant.
        record("GetPixelRGB", {x, y, channel});
        *r = rgb[0], *g = rgb[1], *b = rgb[2];
        return 0;
    }
    int GetWidth() override { return w; }
    int GetHeight() override { return h; }
    ImageInfo CurrentImageInfo() override { return info; }
    int LockCamera(bool lock) override {
        if (!lock) {
            // A std::mutex has to be released by the thread that took it, so each successful
            // LockCamera(true) needs its LockCamera(false) on the same thread.
            mutex.unlock();
            return 0;
        }
        // Counts requests, including those that time out, but not releases.
        ++lockAttempts;
        // a short time-out, polled (the sanitizers see every step of it)
        for (int i = 0; i < 20; ++i) {
            if (mutex.try_lock()) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Reached after 20 failed tries with a 1 ms sleep after each, so at least 20 ms. The
        // caller does not hold the lock then and must not release it.
        return -1;
    }
    int AutoRange(int crop, int both) override { return record("AutoRange", {crop, both}), 0; }
    void AutoRangeRect(int x0, int x1, int y0, int y1, int* mn, int* mx, std::uint8_t narrow, int ch) override {
        record("AutoRangeRect", {x0, x1, y0, y1, narrow, ch});
        *mn = rangeMin;
        *mx = rangeMax;
    }
    void SetConvertRange(int mn, int mx, int ch, int mode) override { record("SetConvertRange", {mn, mx, ch, mode}); }
    int AutoWhiteBalance(int x0, int y0, int x1, int y1, int ch) override {
        return record("AutoWhiteBalance", {x0, y0, x1, y1, ch}), 0;
    }
    void Convert(ImageRecord* rec, int flag) override { record("Convert", {rec ? 1 : 0, flag}); }
    int SetNewROI(int x0, int x1, int y0, int y1, std::uint8_t flag) override {
        record("SetNewROI", {x0, x1, y0, y1, flag});
        // The answer is whatever the test has set; the region is only recorded and the image keeps
        // its size until Resize().
        return roiAnswer;
    }
    void GetOldROIInPix(int* x, int* y, int* bh, int* bv) override {
        record("GetOldROIInPix", {});
        *x = roiOrigin[0], *y = roiOrigin[1], *bh = roiOrigin[2], *bv = roiOrigin[3];
    }
    int GetCamType() override { return camType; }
    int GetCamModel() override { return camModel; }
    int AutoExposure() override { return record("AutoExposure", {}), autoExposureAnswer; }
    bool IsDemo() override { return demo; }

    // ---- the record ----
    std::vector<Call> of(const std::string& op) const {
        // Returns copies in call order, so the result stays valid while further calls are
        // recorded.
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.op == op) out.push_back(c);
        return out;
    }
    int count(const std::string& op) const { return static_cast<int>(of(op).size()); }

    int w = 0, h = 0;
    nyx::Bitmap display;
    // All zero until a test fills it. Resize() does not write the image size into it.
    ImageInfo info{};
    std::uint8_t orientation[4] = {0, 0, 0, 0};
    int color = 0;
    int analysisFlag = 1;
    int rgb[3] = {200, 40, 40};
    int rangeMin = 10, rangeMax = 900;
    int roiAnswer = 0;
    int roiOrigin[4] = {0, 0, 1, 1};
    int camType = 3, camModel = 0;
    int autoExposureAnswer = 0;
    bool demo = false;
    int lockAttempts = 0;
    // Public, so a test can hold it on another thread and make LockCamera(true) time out.
    std::mutex mutex;
    std::vector<Call> calls;

private:
    void record(const char* op, std::vector<int> args) { calls.push_back({op, std::move(args)}); }
};
