// Exports that both Camera Link interface libraries have alike. Compiled into
// each library (not into nyx_clcommon: a static library's unreferenced
// objects would not reach the shared library's export table).
#include "cl_channel.h"
#include "cl_library.h"
#include "cl_port.h"

#include "vq4_interface.h"

#define NYX_EXPORT extern "C" __attribute__((visibility("default")))

using namespace nyx::cl;

NYX_EXPORT NYX_ErrorCode Open_Cam(DWORD dwFlags, HANDLE* phIface)
{
    return Open_Cam_Ext(dwFlags, phIface, nullptr);
}

NYX_EXPORT NYX_ErrorCode Control_Command(HANDLE hIface, void* pTelegram, DWORD dwSizeIn, void* pReply, DWORD dwSizeOut)
{
    if (attached() == nullptr) return CL_ERR_NODRIVER;
    return Control_Command_impl(hIface, pTelegram, dwSizeIn, pReply, dwSizeOut);
}

// The error word of the last error reply that the calling thread received,
// so a thread working on one port never sees another port's error.
NYX_EXPORT DWORD Get_Camera_Error(void)
{
    return lastCameraError();
}

NYX_EXPORT NYX_ErrorCode Set_Timeouts(HANDLE hIface, DWORD* pdwTimeouts, DWORD dwSize)
{
    if (attached() == nullptr) return CL_ERR_NODRIVER;
    return Set_Timeouts_impl(hIface, pdwTimeouts, dwSize);
}

// Never looks the handle up: the SDK uses it only as a connection probe.
NYX_EXPORT NYX_ErrorCode Get_Generation_Count(HANDLE, DWORD* pdwCount)
{
    if (pdwCount == nullptr) return CL_ERR_WRONGVALUE;
    *pdwCount = 1;
    return 0;
}

NYX_EXPORT void Enable_Error_Messages(DWORD dwFlags, void (*pFunc)(const char*))
{
    setErrorMessageOutput(dwFlags, pFunc);
    errorMessage("Errormessages will appear");
}

// Whether the port can be had: CL_ERR_DEVICEBUSY while another process holds
// it (an open of it answers the no-camera class then, as for an empty port;
// this tells the two apart), else 0.
NYX_EXPORT NYX_ErrorCode Check_Device_Availability(WORD wNum)
{
    LibState* st = attached();
    if (st == nullptr) return 0;
    return portHeldElsewhere(*st, wNum) ? DWORD{CL_ERR_DEVICEBUSY} : DWORD{0};
}

// Entry points of the contract that have nothing to do in these libraries.
NYX_EXPORT NYX_ErrorCode Get_Byterate_Data()
{
    return 0;
}
NYX_EXPORT NYX_ErrorCode Set_Driver_Event()
{
    return 0;
}
NYX_EXPORT NYX_ErrorCode Enable_Message_Log()
{
    return 0;
}
NYX_EXPORT NYX_ErrorCode Save_Protocol()
{
    return 0;
}
NYX_EXPORT NYX_ErrorCode Set_Protocol()
{
    return 0;
}
NYX_EXPORT NYX_ErrorCode Get_Protocol()
{
    return 0;
}
