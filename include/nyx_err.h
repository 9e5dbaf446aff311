/* Result codes of the camera SDK, the interface libraries and the programs.

   Every function returns one 32-bit NYX_ErrorCode; 0 is success.
     bit 31        error (set in every error code)
     bit 30        warning: the warning table of the layer applies
     bit 29        common code: the common table applies whatever the layer
     bits 16..23   device
     bits 12..15   layer (firmware, driver, SDK library, application)
     bits 0..11    number within the table
   NYX_GetErrorText (vq4_cam.h) turns any such code into one line of text. */
#ifndef NYX_ERR_H
#define NYX_ERR_H

#include "nyx_types.h"

typedef DWORD NYX_ErrorCode;

#define NYX_NOERROR                    0x00000000u

/* code layout */
#define NYX_ERROR_CODE_MASK            0x00000FFFu
#define NYX_ERROR_LAYER_MASK           0x0000F000u
#define NYX_ERROR_DEVICE_MASK          0x00FF0000u
#define NYX_ERROR_IS_COMMON            0x20000000u
#define NYX_ERROR_IS_WARNING           0x40000000u
#define NYX_ERROR_IS_ERROR             0x80000000u

/* layers */
#define NYX_ERROR_FIRMWARE             0x00001000u
#define NYX_ERROR_DRIVER               0x00002000u
#define NYX_ERROR_SDKDLL               0x00003000u
#define NYX_ERROR_APPLICATION          0x00004000u

/* devices of the firmware layer */
#define NYX_ERROR_FW_POWER_CPLD        0x00010000u
#define NYX_ERROR_FW_HEAD_UP           0x00020000u
#define NYX_ERROR_FW_MAIN_UP           0x00030000u
#define NYX_ERROR_FW_FIREWIRE_UP       0x00040000u
#define NYX_ERROR_FW_MAIN_FPGA         0x00050000u
#define NYX_ERROR_FW_HEAD_FPGA         0x00060000u
#define NYX_ERROR_FW_MAIN_BOARD        0x00070000u
#define NYX_ERROR_FW_HEAD_CPLD         0x00080000u
#define NYX_ERROR_FW_SENSOR            0x00090000u
#define NYX_ERROR_FW_POWER_UNIT        0x000D0000u
#define NYX_ERROR_FW_GIGE              0x000E0000u
#define NYX_ERROR_FW_GIGE_USB          0x000F0000u
#define NYX_ERROR_FW_BOOT_FPGA         0x00100000u
#define NYX_ERROR_FW_BOOT_UP           0x00110000u

/* devices of the driver layer */
#define NYX_ERROR_DRIVER_CAMERA        0x000B0000u
#define NYX_ERROR_DRIVER_BREVISTO      0x00200000u
#define NYX_ERROR_DRIVER_LORVANTA      0x00210000u
#define NYX_ERROR_DRIVER_FIREWIRE      0x00300000u
#define NYX_ERROR_DRIVER_USB           0x00310000u
#define NYX_ERROR_DRIVER_GIGE          0x00320000u
#define NYX_ERROR_DRIVER_CAMERALINK    0x00330000u
#define NYX_ERROR_DRIVER_USB3          0x00340000u
#define NYX_ERROR_DRIVER_WLAN          0x00350000u

/* devices of the SDK layer */
#define NYX_ERROR_SDKDLL_CAM           0x000A0000u
#define NYX_ERROR_SDKDLL_CONVERT       0x00110000u
#define NYX_ERROR_SDKDLL_FILE          0x00120000u
#define NYX_ERROR_SDKDLL_JAVANATIVE    0x00130000u
#define NYX_ERROR_SDKDLL_PROGLIB       0x00140000u

/* devices of the application layer */
#define NYX_ERROR_APP_VELMORA          0x00100000u
#define NYX_ERROR_APP_PROGRAMMER       0x00110000u
#define NYX_ERROR_APP_SDKAPP           0x00120000u

/* numbers of the common table (used with NYX_ERROR_IS_COMMON) */
#define NYX_ERROR_WRONGVALUE           0x00000001u /* Function call with wrong parameter. */
#define NYX_ERROR_INVALIDHANDLE        0x00000002u /* Handle is invalid. */
#define NYX_ERROR_NOMEMORY             0x00000003u /* No memory available. */
#define NYX_ERROR_NOFILE               0x00000004u /* A file handle could not be opened. */
#define NYX_ERROR_TIMEOUT              0x00000005u /* Timeout in function. */
#define NYX_ERROR_BUFFERSIZE           0x00000006u /* A buffer is to small. */
#define NYX_ERROR_NOTINIT              0x00000007u /* The called module is not initialized. */
#define NYX_ERROR_DISKFULL             0x00000008u /* Disk full. */
#define NYX_ERROR_VALIDATION           0x00000010u /* Validation of context failed */
#define NYX_ERROR_LIBRARYVERSION       0x00000011u /* Wrong library version */
#define NYX_ERROR_CAMERAVERSION        0x00000012u /* Wrong camera version */
#define NYX_ERROR_NOTAVAILABLE         0x00000013u /* Option is not available */

/* Codes that VQ4_Cam returns itself */
#define NYX_ERROR_SDK_WRONGVALUE       0xA00A3001u /* parameter out of range ("Check limits") */
#define NYX_ERROR_SDK_INVALIDHANDLE    0xA00A3002u /* handle not in the open camera list */
#define NYX_ERROR_SDK_NOMEMORY         0xA00A3003u /* memory allocation failed */
#define NYX_ERROR_SDK_TIMEOUT          0xA00A3005u /* wait for buffers timed out */
#define NYX_ERROR_SDK_BUFFERSIZE       0xA00A3006u /* a buffer too small */
#define NYX_ERROR_NOMEMORY_WAIT        0xA0000003u /* allocation failed while waiting for buffers */
#define NYX_ERROR_SDK_EMBEDDEDSIZE     0x800A3001u /* an embedded structure's wSize too small */
#define NYX_ERROR_SDK_STRUCTSIZE       0x800A3002u /* a structure's wSize outside the accepted range */
#define NYX_ERROR_SDK_NOTAVAILABLE     0x800A3004u /* not available for this camera or interface */
#define NYX_ERROR_SDK_BADMEMORY        0x800A3006u /* null or inaccessible pointer ("Check pointer") */
#define NYX_ERROR_SDK_BUFFERS_EXHAUSTED 0x800A3008u /* no free image buffer */
#define NYX_ERROR_SDK_BUFFER_NOTAVAIL  0x800A300Bu /* requested buffer not allocated */
#define NYX_ERROR_SDK_BUFNR_RANGE      0x800A300Cu /* buffer number out of range */
#define NYX_ERROR_SDK_DLLNOTFOUND      0x800A300Du /* no interface library loadable or bindable */
#define NYX_ERROR_SDK_BUFFER_ASSIGNED  0x800A300Eu /* buffer address already registered */
#define NYX_ERROR_SDK_EVENT_ASSIGNED   0x800A300Fu /* event already registered */
#define NYX_ERROR_SDK_BUFFER_QUEUED    0x800A3012u /* buffers still queued */
#define NYX_WARNING_SDK_BUFFERS_ALLOCATED 0xC00A3001u /* camera closed with buffers allocated */
#define NYX_ERROR_FW_NOTSUPPORTED      0x80001020u /* cached description: camera lacks the function */
#define NYX_ERROR_SDK_NORECORDERMEMORY 0x800A1020u /* segment function without recorder memory */

/* Driver-layer classes, recognised whatever the device byte */
#define NYX_ERROR_CLASS_MASK           0xFF00FFFFu
#define NYX_ERROR_CLASS_NOCAMERA       0x80002001u /* no camera at this port / port busy */
#define NYX_ERROR_CLASS_IOFAILURE      0x80002007u /* I/O operation failed */
#define NYX_ERROR_CLASS_INUSE          0x8000200Bu /* device held by another process */
#define NYX_IS_NOCAMERA(r)  ((((DWORD)(r)) & NYX_ERROR_CLASS_MASK) == NYX_ERROR_CLASS_NOCAMERA)
#define NYX_IS_IOFAILURE(r) ((((DWORD)(r)) & NYX_ERROR_CLASS_MASK) == NYX_ERROR_CLASS_IOFAILURE)
#define NYX_IS_INUSE(r)     ((((DWORD)(r)) & NYX_ERROR_CLASS_MASK) == NYX_ERROR_CLASS_INUSE)
/* A firmware result with all these bits set: the camera does not know the command. */
#define NYX_IS_NOTSUPPORTED(r) ((((DWORD)(r)) & 0x80001020u) == 0x80001020u)

/* Codes of the Camera Link interface libraries (driver device 0x33) */
#define NYX_ERROR_CL_NOCAMERA          0x80332001u /* no camera / port busy */
#define NYX_ERROR_CL_WRONGOS           0x80332005u
#define NYX_ERROR_CL_OPENFAILED        0x80332006u /* no driver / no entry */
#define NYX_ERROR_CL_IOFAILED          0x80332007u
#define NYX_ERROR_CL_CHECKSUM          0x80332008u
#define NYX_ERROR_CL_NOFREEENTRY       0x8033200Bu
#define NYX_ERROR_CL_DEVICEBUSY        0x8033200Bu /* port held by another process */
#define NYX_ERROR_CL_DATAFAILURE       0x8033200Cu
#define NYX_ERROR_CL_FUNCTIONMISSING   0x8033200Du
#define NYX_ERROR_CL_CANCELLED         0x80332010u /* buffer was cancelled */
#define NYX_ERROR_CL_NOFREEBUFFER      0x80332020u
#define NYX_ERROR_CL_BUFFER_QUEUED     0x80332033u /* status word while a buffer is queued */
#define NYX_ERROR_CL_WRONGVALUE        0xA0332001u
#define NYX_ERROR_CL_INVALIDHANDLE     0xA0332002u
#define NYX_ERROR_CL_TIMEOUT           0xA0332005u

#endif
