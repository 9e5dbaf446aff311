// The camera's command channel over the Camera Link serial line: the binding
// of the Camera Link serial library, one telegram and its checked reply, the
// baud-rate search and change, and the telegram senders the library uses.
#pragma once

#include "cl_port.h"

#include "nyx_types.h"

#include <cstdint>

namespace nyx::cl {

// The Camera Link serial API as the serial library exports it. Every call
// returns a negative value on failure; lengths are passed by pointer and
// updated with the bytes transferred; time-outs are in milliseconds.
using clSerialInit_t = int32_t (*)(uint32_t serialIndex, void** serialRef);
using clSerialRead_t = int32_t (*)(void* serialRef, char* buffer, uint32_t* bufferSize, uint32_t timeoutMs);
using clSerialWrite_t = int32_t (*)(void* serialRef, char* buffer, uint32_t* bufferSize, uint32_t timeoutMs);
using clSerialClose_t = void (*)(void* serialRef);
using clFlushPort_t = int32_t (*)(void* serialRef);
using clSetBaudRate_t = int32_t (*)(void* serialRef, uint32_t baudRate);
using clGetSupportedBaudRates_t = int32_t (*)(void* serialRef, uint32_t* baudRates);
using clGetSerialPortIdentifier_t = int32_t (*)(uint32_t serialIndex, char* portId, uint32_t* bufferSize);
using clGetNumSerialPorts_t = int32_t (*)(uint32_t* numSerialPorts);
using clGetManufacturerInfo_t = int32_t (*)(char* name, uint32_t* bufferSize, uint32_t* version);

struct SerialApi {
    void* library = nullptr;
    clSerialInit_t clSerialInit = nullptr;
    clSerialRead_t clSerialRead = nullptr;
    clSerialWrite_t clSerialWrite = nullptr;
    clSerialClose_t clSerialClose = nullptr;
    clFlushPort_t clFlushPort = nullptr;
    clSetBaudRate_t clSetBaudRate = nullptr;
    clGetSupportedBaudRates_t clGetSupportedBaudRates = nullptr;
    clGetSerialPortIdentifier_t clGetSerialPortIdentifier = nullptr;
    clGetNumSerialPorts_t clGetNumSerialPorts = nullptr;
    clGetManufacturerInfo_t clGetManufacturerInfo = nullptr;
};

// The process's binding (empty until the first open binds it).
const SerialApi& serialApi();
// Binds the serial library by file name ("clsersis.dll"): from the folder
// that HKLM "Software\cameralink" "CLSERIALPATH" names, else by name.
// 0, or 0xA0330004 when the library or a mandatory function is missing.
DWORD Get_Serial_Functions(const char* fileName);
void freeSerialFunctions();

// Rate bits of the serial API for a baud rate (0 when not one of the five).
uint32_t baudRateBits(DWORD baud);

// One telegram and its reply (the Control_Command export).
DWORD Control_Command_impl(HANDLE hIface, void* telegram, DWORD sizeIn, void* reply, DWORD sizeOut);
// The error word of the last error reply that this thread received.
DWORD lastCameraError();
// Step run after a successful ARM_CAMERA reply, while the command mutex is
// still held (the grabber's post-arm step); null while there is none.
using PostArmHook = DWORD (*)(HANDLE hIface);
void setPostArmHook(PostArmHook hook);

DWORD Set_Timeouts_impl(HANDLE hIface, const DWORD* timeouts, DWORD size);

// Finds the camera's baud rate during an open.
DWORD scan_camera(HANDLE hIface);
// Changes the baud rate of camera and port.
DWORD set_baudrate(HANDLE hIface, DWORD rate);

// Telegram senders.
DWORD Send_Read_Images_from_Segment(HANDLE hIface, WORD segment, DWORD first, DWORD last);
DWORD Send_Request_Image(HANDLE hIface);
DWORD set_transmitbit(HANDLE hIface, bool on);
DWORD get_bit_alignment(HANDLE hIface, WORD& out);
DWORD get_firmwarerev(HANDLE hIface);
// Reads the camera's Camera Link configuration into the entry; always 0.
DWORD get_actual_cl_config(HANDLE hIface);

}  // namespace nyx::cl
