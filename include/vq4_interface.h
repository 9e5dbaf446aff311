/* The interface-library contract: what VQ4_Cam looks up, by name, in an
   interface library (libvq4_cl_me4.so, libvq4_cl_nat.so, libvq4_usb3.so, ...)
   and the records that cross from VQ4_Cam to such a library.

   An interface library defines the entry points below with exactly these
   argument lists (extern "C", default visibility); including this header in
   the library lets the compiler check them against the contract. VQ4_Cam binds
   them with dlsym into NYX_EntryPoints, slot by slot; an absent name leaves
   its slot null. Every entry point returns an NYX_ErrorCode (0 success) except
   Get_Camera_Error. */
#ifndef VQ4_INTERFACE_H
#define VQ4_INTERFACE_H

#include "nyx_types.h"
#include "nyx_err.h"

#ifdef __cplusplus
extern "C" {
#endif

/* NYX_InterfaceType: one interface library per type */
#define NYX_INTERFACE_FIREWIRE          1  /* VQ4_1394 */
#define NYX_INTERFACE_CAMERALINK_MTX    2  /* VQ4_CL_MTX */
#define NYX_INTERFACE_CAMERALINK_ME3    3  /* VQ4_CL_ME3 */
#define NYX_INTERFACE_CAMERALINK_NAT    4  /* VQ4_CL_NAT */
#define NYX_INTERFACE_GIGE              5  /* VQ4_GigE */
#define NYX_INTERFACE_USB               6  /* VQ4_USB */
#define NYX_INTERFACE_CAMERALINK_ME4    7  /* VQ4_CL_ME4 */
#define NYX_INTERFACE_USB3              8  /* VQ4_USB3 */
#define NYX_INTERFACE_WLAN              9  /* VQ4_WLAN */
#define NYX_INTERFACE_CAMERALINK_SER   10  /* VQ4_CL_SER */
#define NYX_INTERFACE_CAMERALINK_HS    11  /* VQ4_CLHS */
#define NYX_INTERFACE_NAMED            20  /* library named by the caller */
#define NYX_INTERFACE_FIRST             1
#define NYX_INTERFACE_LAST             11
#define NYX_INTERFACE_SCAN         0xFFFF  /* any value above 0xF000: scan every type */

/* Open flags handed to Open_Cam / Open_Cam_Ext */
#define NYX_OPENFLAG_PORT_MASK       0x000000FFu /* camera number at the interface (port) */
#define NYX_VQ4_CL_SERIAL_ONLY       0x00001000u /* serial channel only, no grabber (type 10) */
#define NYX_VQ4_CL_PASS_NAME         0x00002000u /* VQ4_OpenStruct.pass_name is given */
#define NYX_VQ4_CL_CONFIG_NAME       0x00004000u /* VQ4_OpenStruct.config_file_name is given */

/* Set_Image_Buffer / Get_Image_Queued: only the low 16 bits of synch count */
#define NYX_SYNCH_REQUEST_IMAGE      0x00010001u /* request the image from the camera */

#pragma pack(push, 4)
/* Built by VQ4_Cam for Open_Cam_Ext from NYX_OpenStruct: 60 bytes. */
typedef struct {
  const char* pass_name;        /*  0: NYX_OpenStruct.pArgs[0] */
  const char* config_file_name; /*  8: pArgs[1], read with NYX_VQ4_CL_CONFIG_NAME */
  void* pass_ptr[3];            /* 16: pArgs[2] to pArgs[4] */
  DWORD pass_flags[5];          /* 40: NYX_OpenStruct.dwParams */
} VQ4_OpenStruct;
#pragma pack(pop)

/* Record for Set_SoftROI_Parameters: 104 bytes of DWORDs, zero where unset. */
typedef struct {
  DWORD dwCameraX;     /*  0: width the camera transfers (its ROI width) */
  DWORD dwCameraY;     /*  4: lines the camera transfers, metadata lines included */
  DWORD dwSkipX;       /*  8: columns to skip */
  DWORD dwSkipY;       /* 12: lines to skip */
  DWORD dwX;           /* 16: width the caller receives */
  DWORD dwY;           /* 20: height the caller receives */
  DWORD dwFlags;       /* 24: bit 0 metadata lines follow the image; bit 1 double image */
  DWORD dwMetaOffset;  /* 28: first metadata line in the transferred image */
  DWORD dwMetaLines;   /* 32: metadata lines in the caller's image */
  DWORD dwReserved[17];/* 36: zero */
} VQ4_SoftROIStruct;

#define VQ4_SOFTROI_METADATA      0x0001u
#define VQ4_SOFTROI_DOUBLEIMAGE   0x0002u

/* Record for Set_Image_Parameters: 16 bytes. */
typedef struct {
  DWORD dwWidth;       /* 0: image width */
  DWORD dwHeight;      /* 4: image lines plus metadata lines */
  DWORD dwReserved[2]; /* 8: zero */
} VQ4_ImageParamStruct;

/* Camera Link transfer parameters: the 20-byte block of
   Get_Transfer_Parameters / Set_Transfer_Parameters of the Camera Link libraries. */
typedef struct {
  DWORD Baudrate;       /*  0: 9600, 19200, 38400, 57600 or 115200 */
  DWORD ClockFrequency; /*  4: pixel clock in Hz */
  DWORD CCline;         /*  8: CC line assignment (low byte to the camera) */
  DWORD DataFormat;     /* 12: bits 0-3 data format, bits 8-15 sCMOS readout format */
  DWORD Transmit;       /* 16: bit 0 continuous transmission; bits 8-27 action bits */
} VQ4_CLTransferParam;

/* DataFormat, bits 0-3 */
#define NYX_CL_FORMAT_1x16   1
#define NYX_CL_FORMAT_2x12   2
#define NYX_CL_FORMAT_4x16   4
#define NYX_CL_FORMAT_5x16   5
#define NYX_CL_FORMAT_5x12   7  /* packed 12-bit */
#define NYX_CL_FORMAT_10x8   8
#define NYX_CL_FORMAT_5x12L  9  /* compressed 12-bit codes */
#define NYX_CL_FORMAT_5x12R 10  /* packed 12-bit kept packed */
#define NYX_CL_FORMAT_MASK   0x0Fu
#define NYX_CL_READOUT_MASK  0xFF00u

/* The 20 entry points in slot order. */
typedef NYX_ErrorCode (*PFN_Open_Cam)(DWORD dwFlags, HANDLE* phIface);
typedef NYX_ErrorCode (*PFN_Close_Cam)(HANDLE* phIface);
typedef NYX_ErrorCode (*PFN_Set_Image_Buffer)(HANDLE hIface, HANDLE hEvent, WORD wSegment,
                                              DWORD dwStart, DWORD dwEnd, DWORD dwSynch,
                                              void* pBuffer, DWORD dwLen, DWORD* pdwStatus);
typedef NYX_ErrorCode (*PFN_Cancel_Images)(HANDLE hIface);
typedef NYX_ErrorCode (*PFN_Get_Image_Queued)(HANDLE hIface, DWORD dwTimeoutMs, WORD wSegment,
                                              DWORD dwStart, DWORD dwEnd, DWORD dwSynch,
                                              void* pBuffer, DWORD dwLen);
typedef NYX_ErrorCode (*PFN_Get_Pending_Buffer)(HANDLE hIface, DWORD* pdwCount);
typedef NYX_ErrorCode (*PFN_Check_Device_Availability)(WORD wNum);
typedef NYX_ErrorCode (*PFN_Get_Generation_Count)(HANDLE hIface, DWORD* pdwCount);
typedef NYX_ErrorCode (*PFN_Set_Transfer_Parameters)(HANDLE hIface, void* pBlock, DWORD dwLen);
typedef NYX_ErrorCode (*PFN_Get_Transfer_Parameters)(HANDLE hIface, void* pBlock, DWORD dwLen);
typedef NYX_ErrorCode (*PFN_Control_Command)(HANDLE hIface, void* pTelegram, DWORD dwSizeIn,
                                             void* pReply, DWORD dwSizeOut);
typedef DWORD (*PFN_Get_Camera_Error)(void);
typedef NYX_ErrorCode (*PFN_Set_Timeouts)(HANDLE hIface, DWORD* pdwTimeouts, DWORD dwSize);
typedef NYX_ErrorCode (*PFN_Set_Image_Parameters)(HANDLE hIface, VQ4_ImageParamStruct* pParams,
                                                  DWORD dwLen);
typedef NYX_ErrorCode (*PFN_Open_Cam_Ext)(DWORD dwFlags, HANDLE* phIface, VQ4_OpenStruct* pOpen);
/* bound but never called by VQ4_Cam; same argument lists as the plain forms */
typedef NYX_ErrorCode (*PFN_Get_Image_Queued_M)(HANDLE hIface, DWORD dwTimeoutMs, WORD wSegment,
                                                DWORD dwStart, DWORD dwEnd, DWORD dwSynch,
                                                void* pBuffer, DWORD dwLen);
typedef NYX_ErrorCode (*PFN_Set_Image_Buffer_M)(HANDLE hIface, HANDLE hEvent, WORD wSegment,
                                                DWORD dwStart, DWORD dwEnd, DWORD dwSynch,
                                                void* pBuffer, DWORD dwLen, DWORD* pdwStatus);
/* pMode is an NYX_ImageTransferModeParam (vq4_cam.h), dwLen its wSize */
typedef NYX_ErrorCode (*PFN_Set_Image_Transfer_Mode)(HANDLE hIface, void* pMode, DWORD dwLen);
typedef NYX_ErrorCode (*PFN_Get_Image_Transfer_Mode)(HANDLE hIface, void* pMode, DWORD dwLen);
typedef NYX_ErrorCode (*PFN_Set_SoftROI_Parameters)(HANDLE hIface, VQ4_SoftROIStruct* pRoi,
                                                    DWORD dwLen);

#define NYX_ENTRYPOINT_COUNT      20
#define NYX_ENTRYPOINT_MANDATORY  13 /* slots 0..12 for every type */
/* slots 12..14 must also be present for the Camera Link set */

/* Names in slot order, for binding. */
#define NYX_ENTRYPOINT_NAMES                                                   \
  { "Open_Cam", "Close_Cam", "Set_Image_Buffer", "Cancel_Images",              \
    "Get_Image_Queued", "Get_Pending_Buffer", "Check_Device_Availability",     \
    "Get_Generation_Count", "Set_Transfer_Parameters",                         \
    "Get_Transfer_Parameters", "Control_Command", "Get_Camera_Error",          \
    "Set_Timeouts", "Set_Image_Parameters", "Open_Cam_Ext",                    \
    "Get_Image_Queued_M", "Set_Image_Buffer_M", "Set_Image_Transfer_Mode",     \
    "Get_Image_Transfer_Mode", "Set_SoftROI_Parameters" }

/* The entry-point table inside the camera object (160 bytes). */
typedef struct {
  PFN_Open_Cam Open_Cam;                                     /* slot 0 */
  PFN_Close_Cam Close_Cam;                                   /* slot 1 */
  PFN_Set_Image_Buffer Set_Image_Buffer;                     /* slot 2 */
  PFN_Cancel_Images Cancel_Images;                           /* slot 3 */
  PFN_Get_Image_Queued Get_Image_Queued;                     /* slot 4 */
  PFN_Get_Pending_Buffer Get_Pending_Buffer;                 /* slot 5 */
  PFN_Check_Device_Availability Check_Device_Availability;   /* slot 6 */
  PFN_Get_Generation_Count Get_Generation_Count;             /* slot 7 */
  PFN_Set_Transfer_Parameters Set_Transfer_Parameters;       /* slot 8 */
  PFN_Get_Transfer_Parameters Get_Transfer_Parameters;       /* slot 9 */
  PFN_Control_Command Control_Command;                       /* slot 10 */
  PFN_Get_Camera_Error Get_Camera_Error;                     /* slot 11 */
  PFN_Set_Timeouts Set_Timeouts;                             /* slot 12 */
  PFN_Set_Image_Parameters Set_Image_Parameters;             /* slot 13 */
  PFN_Open_Cam_Ext Open_Cam_Ext;                             /* slot 14 */
  PFN_Get_Image_Queued_M Get_Image_Queued_M;                 /* slot 15 */
  PFN_Set_Image_Buffer_M Set_Image_Buffer_M;                 /* slot 16 */
  PFN_Set_Image_Transfer_Mode Set_Image_Transfer_Mode;       /* slot 17 */
  PFN_Get_Image_Transfer_Mode Get_Image_Transfer_Mode;       /* slot 18 */
  PFN_Set_SoftROI_Parameters Set_SoftROI_Parameters;         /* slot 19 */
} NYX_EntryPoints;

/* Prototypes as an interface library defines them. */
NYX_ErrorCode Open_Cam(DWORD dwFlags, HANDLE* phIface);
NYX_ErrorCode Close_Cam(HANDLE* phIface);
NYX_ErrorCode Set_Image_Buffer(HANDLE hIface, HANDLE hEvent, WORD wSegment, DWORD dwStart,
                               DWORD dwEnd, DWORD dwSynch, void* pBuffer, DWORD dwLen,
                               DWORD* pdwStatus);
NYX_ErrorCode Cancel_Images(HANDLE hIface);
NYX_ErrorCode Get_Image_Queued(HANDLE hIface, DWORD dwTimeoutMs, WORD wSegment, DWORD dwStart,
                               DWORD dwEnd, DWORD dwSynch, void* pBuffer, DWORD dwLen);
NYX_ErrorCode Get_Pending_Buffer(HANDLE hIface, DWORD* pdwCount);
NYX_ErrorCode Check_Device_Availability(WORD wNum);
NYX_ErrorCode Get_Generation_Count(HANDLE hIface, DWORD* pdwCount);
NYX_ErrorCode Set_Transfer_Parameters(HANDLE hIface, void* pBlock, DWORD dwLen);
NYX_ErrorCode Get_Transfer_Parameters(HANDLE hIface, void* pBlock, DWORD dwLen);
NYX_ErrorCode Control_Command(HANDLE hIface, void* pTelegram, DWORD dwSizeIn, void* pReply,
                              DWORD dwSizeOut);
DWORD Get_Camera_Error(void);
NYX_ErrorCode Set_Timeouts(HANDLE hIface, DWORD* pdwTimeouts, DWORD dwSize);
NYX_ErrorCode Set_Image_Parameters(HANDLE hIface, VQ4_ImageParamStruct* pParams, DWORD dwLen);
NYX_ErrorCode Open_Cam_Ext(DWORD dwFlags, HANDLE* phIface, VQ4_OpenStruct* pOpen);
NYX_ErrorCode Get_Image_Queued_M(HANDLE hIface, DWORD dwTimeoutMs, WORD wSegment, DWORD dwStart,
                                 DWORD dwEnd, DWORD dwSynch, void* pBuffer, DWORD dwLen);
NYX_ErrorCode Set_Image_Buffer_M(HANDLE hIface, HANDLE hEvent, WORD wSegment, DWORD dwStart,
                                 DWORD dwEnd, DWORD dwSynch, void* pBuffer, DWORD dwLen,
                                 DWORD* pdwStatus);
NYX_ErrorCode Set_Image_Transfer_Mode(HANDLE hIface, void* pMode, DWORD dwLen);
NYX_ErrorCode Get_Image_Transfer_Mode(HANDLE hIface, void* pMode, DWORD dwLen);
NYX_ErrorCode Set_SoftROI_Parameters(HANDLE hIface, VQ4_SoftROIStruct* pRoi, DWORD dwLen);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#define NYX_STATIC_ASSERT static_assert
#else
#define NYX_STATIC_ASSERT _Static_assert
#endif

NYX_STATIC_ASSERT(sizeof(VQ4_OpenStruct) == 60, "VQ4_OpenStruct is 60 bytes");
NYX_STATIC_ASSERT(offsetof(VQ4_OpenStruct, config_file_name) == 8, "config_file_name at 8");
NYX_STATIC_ASSERT(offsetof(VQ4_OpenStruct, pass_ptr) == 16, "pass_ptr at 16");
NYX_STATIC_ASSERT(offsetof(VQ4_OpenStruct, pass_flags) == 40, "pass_flags at 40");
NYX_STATIC_ASSERT(sizeof(VQ4_SoftROIStruct) == 104, "VQ4_SoftROIStruct is 104 bytes");
NYX_STATIC_ASSERT(offsetof(VQ4_SoftROIStruct, dwMetaLines) == 32, "meta l. at 32");
NYX_STATIC_ASSERT(sizeof(VQ4_ImageParamStruct) == 16, "VQ4_ImageParamStruct is 16 bytes");
NYX_STATIC_ASSERT(sizeof(VQ4_CLTransferParam) == 20, "VQ4_CLTransferParam is 20 bytes");
NYX_STATIC_ASSERT(offsetof(VQ4_CLTransferParam, Transmit) == 16, "Transmit at 16");
NYX_STATIC_ASSERT(sizeof(NYX_EntryPoints) == 160, "20 entry points");

#endif
