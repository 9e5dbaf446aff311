// vq4_cl_nat loaded by name as the SDK loads it, over the IMAQ and Camera Link
// serial stand-ins and the simulated cameras of a simulation text.
#pragma once

#include "vq4_interface.h"

#include "nyx_telegram.h"
#include "os/folders.h"
#include "os/handles.h"
#include "os/library.h"
#include "sim/image_source.h"
#include "sim/imaq_link.h"
#include "sim/simulation.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace nattest {

using FnSetBufferManagement = NYX_ErrorCode (*)(HANDLE, int);
using FnAllocate = NYX_ErrorCode (*)(HANDLE, int, void**);
using FnFree = NYX_ErrorCode (*)(HANDLE, void**);
using FnWait = NYX_ErrorCode (*)(HANDLE, int*);
using FnAdr = NYX_ErrorCode (*)(HANDLE, int, WORD**, DWORD*);

struct Lib {
    void* handle = nullptr;
    PFN_Open_Cam_Ext open = nullptr;
    PFN_Close_Cam close = nullptr;
    PFN_Control_Command command = nullptr;
    PFN_Set_Transfer_Parameters setTransfer = nullptr;
    PFN_Get_Transfer_Parameters getTransfer = nullptr;
    PFN_Set_Image_Parameters setImage = nullptr;
    PFN_Set_Image_Buffer setBuffer = nullptr;
    PFN_Get_Image_Queued getQueued = nullptr;
    PFN_Cancel_Images cancel = nullptr;
    PFN_Get_Pending_Buffer pending = nullptr;
    PFN_Set_Timeouts timeouts = nullptr;
    FnSetBufferManagement setBufferManagement = nullptr;
    FnAllocate allocate = nullptr;
    FnFree freeBuffers = nullptr;
    FnWait waitForImage = nullptr;
    FnAdr bufferAdr = nullptr;

    void* sym(const char* name) const { return nyx::os::librarySymbol(handle, name); }
};

// Loads the library once per process (it keeps process-wide state as the
// real one does); the parameter file is written first, since its general
// options are read when the library attaches.
inline Lib& lib(const std::string& paramText = {})
{
    static Lib l;
    if (l.handle != nullptr) return l;
    const std::string dir = nyx::os::nyxDataDir();
    nyx::test::writeFile(dir + "/vq4_cl_param.ini", paramText);
    const nyx::os::LoadResult r = nyx::os::loadLibrary("vq4_cl_nat");
    l.handle = r.handle;
    if (l.handle == nullptr) {
        ADD_FAILURE() << "vq4_cl_nat: " << r.detail;
        return l;
    }
    l.open = reinterpret_cast<PFN_Open_Cam_Ext>(l.sym("Open_Cam_Ext"));
    l.close = reinterpret_cast<PFN_Close_Cam>(l.sym("Close_Cam"));
    l.command = reinterpret_cast<PFN_Control_Command>(l.sym("Control_Command"));
    l.setTransfer = reinterpret_cast<PFN_Set_Transfer_Parameters>(l.sym("Set_Transfer_Parameters"));
    l.getTransfer = reinterpret_cast<PFN_Get_Transfer_Parameters>(l.sym("Get_Transfer_Parameters"));
    l.setImage = reinterpret_cast<PFN_Set_Image_Parameters>(l.sym("Set_Image_Parameters"));
    l.setBuffer = reinterpret_cast<PFN_Set_Image_Buffer>(l.sym("Set_Image_Buffer"));
    l.getQueued = reinterpret_cast<PFN_Get_Image_Queued>(l.sym("Get_Image_Queued"));
    l.cancel = reinterpret_cast<PFN_Cancel_Images>(l.sym("Cancel_Images"));
    l.pending = reinterpret_cast<PFN_Get_Pending_Buffer>(l.sym("Get_Pending_Buffer"));
    l.timeouts = reinterpret_cast<PFN_Set_Timeouts>(l.sym("Set_Timeouts"));
    l.setBufferManagement = reinterpret_cast<FnSetBufferManagement>(l.sym("Set_buffer_management"));
    l.allocate = reinterpret_cast<FnAllocate>(l.sym("Allocate_Framebuffer"));
    l.freeBuffers = reinterpret_cast<FnFree>(l.sym("Free_Framebuffer"));
    l.waitForImage = reinterpret_cast<FnWait>(l.sym("Wait_for_image"));
    l.bufferAdr = reinterpret_cast<FnAdr>(l.sym("Get_image_buffer_adr"));
    return l;
}

inline void loadSimulation(const std::string& text)
{
    nyx::sim::ImaqControl::instance().reset();
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(text));
    ASSERT_TRUE(nyx::sim::Simulation::instance().errors().empty()) << nyx::sim::Simulation::instance().errors()[0];
}

// A telegram with WORD parameters; returns the library's result.
inline DWORD send(HANDLE h, WORD code, std::vector<WORD> params = {}, size_t replySize = 0)
{
    std::vector<BYTE> t(5 + 2 * params.size());
    t[0] = static_cast<BYTE>(code);
    t[1] = static_cast<BYTE>(code >> 8);
    t[2] = static_cast<BYTE>(t.size());
    for (size_t i = 0; i < params.size(); ++i) {
        t[4 + 2 * i] = static_cast<BYTE>(params[i]);
        t[5 + 2 * i] = static_cast<BYTE>(params[i] >> 8);
    }
    std::vector<BYTE> reply(replySize == 0 ? t.size() : replySize);
    return lib().command(h, t.data(), static_cast<DWORD>(t.size()), reply.data(), static_cast<DWORD>(reply.size()));
}

// The frame number whose test pattern pixel (x, y) of the sensor holds v.
inline uint32_t frameOf(uint16_t v, uint32_t x, uint32_t y)
{
    // 1009 is odd, so it has an inverse modulo 2^16
    uint32_t inv = 1;
    for (int i = 0; i < 16; ++i) inv = (inv * (2 - 1009 * inv)) & 0xFFFF;
    const uint32_t rest = (v - 97 * x - 389 * y - 7) & 0xFFFF;
    return (rest * inv) & 0xFFFF;
}

}  // namespace nattest
