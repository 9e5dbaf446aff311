// vq4_cl_me4 loaded by name, as the SDK loads it, for the tests that drive it
// through its exports: its file names, the load with the exports every such
// test uses, and the handles a test opened, closed again at its end.
#pragma once

#include "vq4_interface.h"

#include "os/folders.h"
#include "os/library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace me4test {

inline std::string logPath() { return nyx::os::nyxDataDir() + "/vq4_cl_me4.log"; }
inline std::string paramPath() { return nyx::os::nyxDataDir() + "/vq4_cl_param.ini"; }

inline size_t count(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
}

class Me4LibTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (HANDLE& h : open_)
            if (h != nullptr && closeCam) closeCam(&h);
        open_.clear();
        unload();
    }

    // Unloading detaches the library (its log ends, its ports close).
    void unload()
    {
        if (lib_ != nullptr) nyx::os::freeLibrary(lib_);
        lib_ = nullptr;
    }

    // Loads the library and binds Open_Cam_Ext, Close_Cam and Control_Command
    // (call under ASSERT_NO_FATAL_FAILURE, then bind the rest with sym).
    void loadLibrary()
    {
        const nyx::os::LoadResult r = nyx::os::loadLibrary("vq4_cl_me4");
        ASSERT_NE(r.handle, nullptr) << r.detail;
        lib_ = r.handle;
        openExt = reinterpret_cast<PFN_Open_Cam_Ext>(sym("Open_Cam_Ext"));
        closeCam = reinterpret_cast<PFN_Close_Cam>(sym("Close_Cam"));
        command = reinterpret_cast<PFN_Control_Command>(sym("Control_Command"));
        ASSERT_TRUE(openExt && closeCam && command);
    }
    void* sym(const char* name) const { return nyx::os::librarySymbol(lib_, name); }

    HANDLE open(DWORD flags, DWORD* result)
    {
        HANDLE h = nullptr;
        *result = openExt(flags, &h, nullptr);
        if (*result == 0) open_.push_back(h);
        return h;
    }
    HANDLE openOk(DWORD flags)
    {
        DWORD r = 1;
        HANDLE h = open(flags, &r);
        EXPECT_EQ(r, 0u) << std::hex << r;
        return h;
    }
    // Closes a handle the test opened; Close_Cam's result.
    DWORD release(HANDLE h)
    {
        for (auto& o : open_)
            if (o == h) o = nullptr;
        return closeCam(&h);
    }
    void close(HANDLE h) { EXPECT_EQ(release(h), 0u); }

    void* lib_ = nullptr;
    std::vector<HANDLE> open_;
    PFN_Open_Cam_Ext openExt = nullptr;
    PFN_Close_Cam closeCam = nullptr;
    PFN_Control_Command command = nullptr;
};

}  // namespace me4test
