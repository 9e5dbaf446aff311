// vq4_cl_me4 loaded by name and driven through its exports over the Camera
// Link serial and grabber stand-ins and the simulated cameras: helpers shared
// by the image-path tests.
#pragma once

#include "../me4_lib_test.h"
#include "vq4_interface.h"

#include "nyx_telegram.h"
#include "os/folders.h"
#include "os/handles.h"
#include "os/library.h"
#include "sim/camera_memory.h"
#include "sim/frame_stamps.h"
#include "sim/grabber_link.h"
#include "sim/image_source.h"
#include "sim/simulation.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace me4acq {

using me4test::count;
using me4test::logPath;
using me4test::paramPath;

inline WORD codeOf(const nyx::sim::TranscriptEntry& t)
{
    return t.request.size() >= 2 ? static_cast<WORD>(t.request[0] | (t.request[1] << 8)) : 0;
}

// The camera's counter from the binary time stamp of an image (samples
// shifted like pixels of `bits` placed MSB-aligned).
inline uint32_t stampCounter(const WORD* img, unsigned bits)
{
    const unsigned shift = bits < 16 ? 16 - bits : 0;
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned b = (img[i] >> shift) & 0xFF;
        n = n * 100 + (b >> 4) * 10 + (b & 15);
    }
    return n;
}

// Compares an image with the camera's reference of the frame its stamp
// names (the transcript gives the read-out time). Mismatching samples, or -1
// when the transcript lists no such image.
inline long mismatches(nyx::sim::Camera& cam, const WORD* img, size_t samples)
{
    const uint32_t n = stampCounter(img, cam.profile().desc.dynBits);
    const auto tr = cam.transcript();
    for (auto it = tr.rbegin(); it != tr.rend(); ++it) {
        if (it->kind != nyx::sim::TranscriptEntry::Kind::Image || it->imageNumber != n) continue;
        std::vector<uint16_t> ref(samples + 1);
        if (nyx::sim::renderReferenceImage(cam, n, it->cameraTimeNs, ref.data(), ref.size() * 2) != samples * 2)
            return -2;
        long bad = 0;
        for (size_t i = 0; i < samples; ++i) bad += img[i] != ref[i];
        return bad;
    }
    return -1;
}

using PFN_Pending = NYX_ErrorCode (*)(HANDLE, DWORD*);
using PFN_SoftRoi = NYX_ErrorCode (*)(HANDLE, VQ4_SoftROIStruct*, DWORD);

class Me4Lib : public me4test::Me4LibTest {
protected:
    void TearDown() override
    {
        Me4LibTest::TearDown();
        nyx::sim::GrabberControl::instance().reset();
    }

    static std::shared_ptr<nyx::sim::Camera> cam(const char* n) { return nyx::sim::Simulation::instance().camera(n); }

    void load(const std::string& params = "LOGGING=0x1000B\n")
    {
        ASSERT_TRUE(nyx::test::writeFile(paramPath(), params));
        ASSERT_TRUE(nyx::test::writeFile(logPath(), ""));
        ASSERT_NO_FATAL_FAILURE(loadLibrary());
        setTransfer = reinterpret_cast<PFN_Set_Transfer_Parameters>(sym("Set_Transfer_Parameters"));
        getTransfer = reinterpret_cast<PFN_Get_Transfer_Parameters>(sym("Get_Transfer_Parameters"));
        setImage = reinterpret_cast<PFN_Set_Image_Parameters>(sym("Set_Image_Parameters"));
        setBuffer = reinterpret_cast<PFN_Set_Image_Buffer>(sym("Set_Image_Buffer"));
        cancel = reinterpret_cast<PFN_Cancel_Images>(sym("Cancel_Images"));
        pending = reinterpret_cast<PFN_Pending>(sym("Get_Pending_Buffer"));
        getQueued = reinterpret_cast<PFN_Get_Image_Queued>(sym("Get_Image_Queued"));
        softRoi = reinterpret_cast<PFN_SoftRoi>(sym("Set_SoftROI_Parameters"));
        setTimeouts = reinterpret_cast<PFN_Set_Timeouts>(sym("Set_Timeouts"));
        ASSERT_TRUE(setTransfer && getTransfer && setImage && setBuffer && cancel && pending && getQueued && softRoi &&
                    setTimeouts);
    }

    // A telegram of `size` bytes with the given bytes after the header.
    DWORD send(HANDLE h, WORD code, std::vector<BYTE> params = {}, DWORD replySize = 0)
    {
        std::vector<BYTE> t(4 + params.size() + 1, 0);
        t[0] = static_cast<BYTE>(code);
        t[1] = static_cast<BYTE>(code >> 8);
        t[2] = static_cast<BYTE>(t.size());
        if (!params.empty()) std::memcpy(t.data() + 4, params.data(), params.size());
        std::vector<BYTE> reply(replySize == 0 ? t.size() : replySize);
        return command(h, t.data(), static_cast<DWORD>(t.size()), reply.data(), static_cast<DWORD>(reply.size()));
    }
    static std::vector<BYTE> words(std::initializer_list<WORD> ws)
    {
        std::vector<BYTE> b;
        for (WORD w : ws) {
            b.push_back(static_cast<BYTE>(w));
            b.push_back(static_cast<BYTE>(w >> 8));
        }
        return b;
    }
    DWORD arm(HANDLE h) { return send(h, ARM_CAMERA); }
    DWORD record(HANDLE h, bool on) { return send(h, SET_RECORDING_STATE, words({static_cast<WORD>(on)})); }
    DWORD imageParams(HANDLE h, DWORD w, DWORD hgt)
    {
        VQ4_ImageParamStruct p{w, hgt, {0, 0}};
        return setImage(h, &p, sizeof p);
    }
    // Sets data format and transmit mode through the library (camera and grabber).
    DWORD transfer(HANDLE h, DWORD format, DWORD transmit)
    {
        VQ4_CLTransferParam t{};
        EXPECT_EQ(getTransfer(h, &t, sizeof t), 0u);
        t.DataFormat = format;
        t.Transmit = transmit;
        return setTransfer(h, &t, sizeof t);
    }

    static std::string log() { return nyx::test::readFile(logPath()); }

    PFN_Set_Transfer_Parameters setTransfer = nullptr;
    PFN_Get_Transfer_Parameters getTransfer = nullptr;
    PFN_Set_Image_Parameters setImage = nullptr;
    PFN_Set_Image_Buffer setBuffer = nullptr;
    PFN_Cancel_Images cancel = nullptr;
    PFN_Pending pending = nullptr;
    PFN_Get_Image_Queued getQueued = nullptr;
    PFN_SoftRoi softRoi = nullptr;
    PFN_Set_Timeouts setTimeouts = nullptr;
};

// Port 0 of board 0: a CCD camera with camera memory (1392 x 1040, 14 bits,
// 1x16 only). Port 0 of board 1: an sCMOS camera that the standard thread
// serves (5x16, readout orders).
inline const char* const kTwoBoards =
    "[Camera.c]\nProfile=ccd\nTimeScale=50\n"
    "[Camera.s]\nProfile=scmos_rs\nCameraType=0x1340\nTimeScale=50\n"
    "[Board.0]\nType=me4\nPort0=c\n"
    "[Board.1]\nType=me4\nPort0=s\n";

// The library over the two boards above, the simulation loaded once per suite.
class Me4TwoBoards : public Me4Lib {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(nyx::test::writeFile(nyx::os::commonAppDataDir() + "/simulation.ini", kTwoBoards));
        ASSERT_TRUE(nyx::sim::Simulation::instance().load());
    }
};

}  // namespace me4acq
