/* VQ4_Cam: the camera SDK's exported functions.

   The camera handle that NYX_OpenCamera(Ex) hands out is the address of the
   camera object (NYX_Camera); every other function takes it first and checks
   it against the list of open cameras before touching it. Every function
   returns an NYX_ErrorCode (nyx_err.h) except NYX_GetErrorText. */
#ifndef VQ4_CAM_H
#define VQ4_CAM_H

#include "nyx_types.h"
#include "nyx_err.h"
#include "nyx_telegram.h"
#include "vq4_interface.h"
#include "nyx_structures.h"

#if defined(__GNUC__)
/* The attribute puts the functions into the library's dynamic symbol table even when it is built
   with -fvisibility=hidden. Clang defines __GNUC__ as well and takes this branch. For other
   compilers the macro expands to nothing, so the declarations below stay valid C and C++ either
   way. */
#define NYX_SDK_API __attribute__((visibility("default")))
#else
#define NYX_SDK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- open, close, library ---------------------------------------------- */
NYX_SDK_API NYX_ErrorCode NYX_OpenCamera(HANDLE* ph, WORD wCameraNumber);
/* Takes the address of the caller's handle variable, because the handle is a result here; the
   functions that work on an open camera take it by value. HANDLE is void*, so passing &h where h
   is meant compiles without a diagnostic, and only the check against the open list can notice it.
   C linkage rules out overloading, which is why the variant needs a name of its own. */
NYX_SDK_API NYX_ErrorCode NYX_OpenCameraEx(HANDLE* ph, NYX_OpenStruct* strOpenStruct);
/* Receives a copy of the handle, so it cannot clear the caller's variable. That variable still
   holds the old object address after the call, and the caller has to reset it itself. */
NYX_SDK_API NYX_ErrorCode NYX_CloseCamera(HANDLE ph);
/* Takes no handle, so it addresses the library and not one camera. The void matters in a header
   that C also reads: before C23, empty parentheses would leave the arguments unchecked. */
NYX_SDK_API NYX_ErrorCode NYX_ResetLib(void);
/* Also without a handle, so it can be called with no camera open. Both arguments are WORD, and
   swapping them compiles silently; the interface type comes first. */
NYX_SDK_API NYX_ErrorCode NYX_EnableInterface(WORD wInterfaceType, WORD wEnable);
/* Raw telegram exchange: the request and the reply lie in separate buffers, each with its own
   size. size_out is passed by value, so it states the room in buf_out and cannot bring back how
   much was filled; a caller that needs the reply's length has to find it in the reply itself. */
NYX_SDK_API NYX_ErrorCode NYX_ControlCommandCall(HANDLE ph, void* buf_in, UINT size_in,
                                                 void* buf_out, UINT size_out);

/* ---- logging and error texts ------------------------------------------- */
/* 0 start the log, 1 stop it when no camera is open, 2 flush (thread mode).
   Further arguments are not read. */
NYX_SDK_API NYX_ErrorCode NYX_LogFile(DWORD dwCommand, ...);
/* Fills text with one line describing the code; a length below 40 leaves it untouched. */
NYX_SDK_API void NYX_GetErrorText(DWORD dwError, char* pszErrorString, DWORD dwErrorStringLength);

/* ---- general family ------------------------------------------------------ */
NYX_SDK_API NYX_ErrorCode NYX_GetGeneral(HANDLE ph, NYX_General* strGeneral);
/* Results come back through the pointer, while the return value carries only the error code. Test
   the code before reading the structure; the other getters follow the same pattern. */
NYX_SDK_API NYX_ErrorCode NYX_GetCameraType(HANDLE ph, NYX_CameraType* strCamType);
/* Two kinds of error meet here. The return value tells whether the query itself worked, while
   dwErr is one of the three words the query delivers, so a successful return does not mean that
   dwErr is 0. */
NYX_SDK_API NYX_ErrorCode NYX_GetCameraHealthStatus(HANDLE ph, DWORD* dwWarn, DWORD* dwErr,
                                                    DWORD* dwStatus);
/* SHORT is signed, so readings below zero fit, from -32768 to 32767. Copying one into a WORD would
   turn -5 into 65531. */
NYX_SDK_API NYX_ErrorCode NYX_GetTemperature(HANDLE ph, SHORT* sSensorTemp, SHORT* sCameraTemp,
                                             SHORT* sPowerTemp);
/* The length is a WORD, so a larger value is cut to its low 16 bits before the function sees it:
   65540 arrives as 4. Keep the buffer size at 65535 or less. */
NYX_SDK_API NYX_ErrorCode NYX_GetCameraName(HANDLE ph, char* szCameraName, WORD wSZCameraNameLen);
/* wDeviceBlock goes in by value and one structure comes out, so information spread over several
   blocks takes one call for each block. */
NYX_SDK_API NYX_ErrorCode NYX_GetFirmwareInfo(HANDLE ph, WORD wDeviceBlock,
                                              NYX_FirmwareVersions* strFirmwareVersions);
/* The text can come back only through buf_in, despite that name: it is the one data pointer in the
   list, and the return value is the error code. size_in gives the buffer's size, at most 65535. */
NYX_SDK_API NYX_ErrorCode NYX_GetInfoString(HANDLE ph, DWORD dwInfoType, char* buf_in,
                                            WORD size_in);
/* Type and length are pointers here but plain values in NYX_SetCameraSetup. To write back what was
   read, pass the variables themselves and not their addresses; dwSetup is a pointer in both
   because it stands for a run of DWORDs. */
NYX_SDK_API NYX_ErrorCode NYX_GetCameraSetup(HANDLE ph, WORD* wType, DWORD* dwSetup, WORD* wLen);
NYX_SDK_API NYX_ErrorCode NYX_SetCameraSetup(HANDLE ph, WORD wType, DWORD* dwSetup, WORD wLen);
NYX_SDK_API NYX_ErrorCode NYX_GetPowerSaveMode(HANDLE ph, WORD* wMode, WORD* wValue2);
NYX_SDK_API NYX_ErrorCode NYX_SetPowerSaveMode(HANDLE ph, WORD wMode, WORD wValue2);
/* The first three values have a pointer each; the rest share the array wValues, whose size is
   wNumValues. The array must have room for that many WORDs, so 4 entries need 8 bytes. */
NYX_SDK_API NYX_ErrorCode NYX_GetBatteryStatus(HANDLE ph, WORD* wValue1, WORD* wValue2,
                                               WORD* wValue3, WORD* wValues, WORD wNumValues);
NYX_SDK_API NYX_ErrorCode NYX_InitiateSelftestProcedure(HANDLE ph);
NYX_SDK_API NYX_ErrorCode NYX_RebootCamera(HANDLE ph);
NYX_SDK_API NYX_ErrorCode NYX_ResetSettingsToDefault(HANDLE ph);
/* Moves a single byte per call, so reading 16 bytes takes 16 calls with rising addresses. The WORD
   address limits the reach to 0..65535. */
NYX_SDK_API NYX_ErrorCode NYX_ReadHeadEEProm(HANDLE ph, WORD wAddress, BYTE* bData);
/* bData is a value here and a pointer in the read function. Only its low 8 bits survive the call:
   0x1FF would be written as 0xFF. */
NYX_SDK_API NYX_ErrorCode NYX_WriteHeadEEProm(HANDLE ph, WORD wAddress, BYTE bData);

/* ---- image buffers ------------------------------------------------------- */
NYX_SDK_API NYX_ErrorCode NYX_AllocateBuffer(HANDLE ph, SHORT* sBufNr, DWORD size, WORD** wBuf,
                                             HANDLE* hEvent);
/* Takes the buffer number by value, whereas NYX_AllocateBuffer takes its address. The caller's
   copies of the number, the data pointer and the event handle are not changed by this call and
   should be dropped with the buffer. */
NYX_SDK_API NYX_ErrorCode NYX_FreeBuffer(HANDLE ph, SHORT sBufNr);
/* Looks up by number what NYX_AllocateBuffer delivers through the same two pointer types. wBuf
   receives an address of 16-bit units, so index 10 lies 20 bytes into the data. */
NYX_SDK_API NYX_ErrorCode NYX_GetBuffer(HANDLE ph, SHORT sBufNr, WORD** wBuf, HANDLE* hEvent);
/* Delivers two separate status words, one named for the DLL and one for the driver. Neither is the
   return code, which reports only on the query. */
NYX_SDK_API NYX_ErrorCode NYX_GetBufferStatus(HANDLE ph, SHORT sBufNr, DWORD* dwStatusDll,
                                              DWORD* dwStatusDrv);
NYX_SDK_API NYX_ErrorCode NYX_AddBuffer(HANDLE ph, DWORD dw1stImage, DWORD dwLastImage,
                                        SHORT sBufNr);
/* Adds the width, height and bits per pixel to the arguments of NYX_AddBuffer, so here the caller
   states the image geometry itself. The size of the buffer is not among the arguments. */
NYX_SDK_API NYX_ErrorCode NYX_AddBufferEx(HANDLE ph, DWORD dw1stImage, DWORD dwLastImage,
                                          SHORT sBufNr, WORD wXRes, WORD wYRes,
                                          WORD wBitPerPixel);
/* Works without a buffer number: the caller passes its own memory, length, event and status word
   in place of a buffer from NYX_AllocateBuffer. dwLen is the only statement about the size of
   pBuffer, because void* carries none. */
NYX_SDK_API NYX_ErrorCode NYX_AddBufferExtern(HANDLE ph, HANDLE hEvent, WORD wActSeg,
                                              DWORD dw1stImage, DWORD dwLastImage, DWORD dwSynch,
                                              void* pBuffer, DWORD dwLen, DWORD* dwStatus);
/* Has no buffer number, so a single buffer cannot be singled out; the same holds for
   NYX_CancelImages. */
NYX_SDK_API NYX_ErrorCode NYX_RemoveBuffer(HANDLE ph);
NYX_SDK_API NYX_ErrorCode NYX_CancelImages(HANDLE ph);
NYX_SDK_API NYX_ErrorCode NYX_GetPendingBuffer(HANDLE ph, int* count);
/* bl is a bare pointer, so nr_of_buffer has to agree with the number of list entries behind it;
   the compiler cannot compare the two. Both the count and the timeout are signed int, so a
   negative value passes the compiler. */
NYX_SDK_API NYX_ErrorCode NYX_WaitforBuffer(HANDLE ph, int nr_of_buffer, NYX_Buflist* bl,
                                            int timeout);
NYX_SDK_API NYX_ErrorCode NYX_GetAPIManagement(HANDLE ph, WORD* wFlags,
                                               NYX_APIManagement* strApiManager);

/* ---- image reads and metadata ------------------------------------------- */
NYX_SDK_API NYX_ErrorCode NYX_GetImage(HANDLE ph, WORD wSegment, DWORD dw1stImage,
                                       DWORD dwLastImage, SHORT sBufNr);
/* Names the segment as well as the geometry, which NYX_AddBufferEx does not. Segment, resolution
   and bit depth are all WORDs, so only their order keeps them apart. */
NYX_SDK_API NYX_ErrorCode NYX_GetImageEx(HANDLE ph, WORD wSegment, DWORD dw1stImage,
                                         DWORD dwLastImage, SHORT sBufNr, WORD wXRes, WORD wYRes,
                                         WORD wBitPerPixel);
/* Refers to an image by buffer number, not by image number, so the caller must still know which
   buffer the image went into. */
NYX_SDK_API NYX_ErrorCode NYX_GetMetaData(HANDLE ph, SHORT sBufNr, NYX_MetaData* pMetaData);
NYX_SDK_API NYX_ErrorCode NYX_GetMetaDataMode(HANDLE ph, WORD* wMetaDataMode, WORD* wMetaDataSize,
                                              WORD* wMetaDataVersion);
/* Only the mode is a plain value. Size and version stay pointers even in the setter, so the caller
   needs variables for both and can receive values in them from the same call. */
NYX_SDK_API NYX_ErrorCode NYX_SetMetaDataMode(HANDLE ph, WORD wMetaDataMode, WORD* wMetaDataSize,
                                              WORD* wMetaDataVersion);

/* ---- software ROI and image parameters ---------------------------------- */
#define NYX_SOFTROI_ON           0x0001u
/* A separate bit from NYX_SOFTROI_ON, so the two combine with a bitwise or: 0x0001 | 0x0100 gives
   0x0101. Both fit the WORD wSoftROIFlags. */
#define NYX_SOFTROI_KEEP_LIVE    0x0100u
/* Flag for a DWORD argument such as dwFlags of NYX_SetImageParameters. Unlike the ROI flags it has
   no NYX_ prefix, so an including program must not use the name for something else. */
#define READ_FROM_SEGMENTS       0x00000001u
/* Occupies the next bit, so setting both flags gives 3 and each can still be tested by itself. */
#define READ_WHILE_RECORDING     0x00000002u
NYX_SDK_API NYX_ErrorCode NYX_EnableSoftROI(HANDLE ph, WORD wSoftROIFlags, void* param, int ilen);
NYX_SDK_API NYX_ErrorCode NYX_SetImageParameters(HANDLE ph, WORD wXRes, WORD wYRes, DWORD dwFlags,
                                                 void* param, int ilen);
/* Takes the same width and height as NYX_SetImageParameters, but has no flags, so
   READ_FROM_SEGMENTS and READ_WHILE_RECORDING cannot be passed here. */
NYX_SDK_API NYX_ErrorCode NYX_CamLinkSetImageParameters(HANDLE ph, WORD wXRes, WORD wYRes);

/* ---- interface and transfer --------------------------------------------- */
NYX_SDK_API NYX_ErrorCode NYX_GetTransferParameter(HANDLE ph, void* buffer, int ilen);
/* The void pointer accepts a structure of any type, so the compiler does not notice a wrong one.
   ilen is the only size information that travels with it; take it with sizeof from the very
   structure that is passed. */
NYX_SDK_API NYX_ErrorCode NYX_SetTransferParameter(HANDLE ph, void* buffer, int ilen);
NYX_SDK_API NYX_ErrorCode NYX_SetTransferParametersAuto(HANDLE ph, void* buffer, int ilen);
NYX_SDK_API NYX_ErrorCode NYX_GetImageTransferMode(HANDLE ph, NYX_ImageTransferModeParam* param,
                                                   int ilen);
/* The parameter type is fixed here, unlike the void* of NYX_SetTransferParameter, yet the length
   is still passed. Use sizeof of the structure and not of the pointer, which would give 8 on a
   64-bit system. */
NYX_SDK_API NYX_ErrorCode NYX_SetImageTransferMode(HANDLE ph, NYX_ImageTransferModeParam* param,
                                                   int ilen);
NYX_SDK_API NYX_ErrorCode NYX_CheckDeviceAvailability(HANDLE ph, WORD wNum);
NYX_SDK_API NYX_ErrorCode NYX_GetDeviceStatus(HANDLE ph, WORD wNum, DWORD* dwStatus,
                                              WORD wStatusLen);
NYX_SDK_API NYX_ErrorCode NYX_SetTimeouts(HANDLE ph, void* buf_in, unsigned int size_in);
/* Each part of the address has a byte of its own, so the byte order of the machine plays no role.
   Do not pass one DWORD's address four times; every part needs its own target. */
NYX_SDK_API NYX_ErrorCode NYX_GetGigEIPAddress(HANDLE ph, BYTE* bIPAddr0, BYTE* bIPAddr1,
                                               BYTE* bIPAddr2, BYTE* bIPAddr3);
/* Has a dwFlags argument ahead of the address bytes that the getter does not return, so a read
   address alone is not enough to repeat an earlier set call. */
NYX_SDK_API NYX_ErrorCode NYX_SetGigEIPAddress(HANDLE ph, DWORD dwFlags, BYTE bIPAddr0,
                                               BYTE bIPAddr1, BYTE bIPAddr2, BYTE bIPAddr3);

/* ---- segments, hot pixels, colour, bit alignment, output format --------- */
NYX_SDK_API NYX_ErrorCode NYX_GetSegmentStruct(HANDLE ph, WORD wSegment, NYX_Segment* strSegment);
/* Eight WORD pointers in a row look alike to the compiler, so a swapped pair goes unnoticed. They
   run in pairs of horizontal then vertical: resolution, binning, first ROI corner, second ROI
   corner. */
NYX_SDK_API NYX_ErrorCode NYX_GetSegmentImageSettings(HANDLE ph, WORD wSegment, WORD* wXRes,
                                                      WORD* wYRes, WORD* wBinHorz, WORD* wBinVert,
                                                      WORD* wRoiX0, WORD* wRoiY0, WORD* wRoiX1,
                                                      WORD* wRoiY1);
NYX_SDK_API NYX_ErrorCode NYX_GetNumberOfImagesInSegment(HANDLE ph, WORD wSegment,
                                                         DWORD* dwImageCount,
                                                         DWORD* dwImageCapacity);
NYX_SDK_API NYX_ErrorCode NYX_GetImageStruct(HANDLE ph, NYX_Image* strImage);
NYX_SDK_API NYX_ErrorCode NYX_GetBitAlignment(HANDLE ph, WORD* wBitAlignment);
NYX_SDK_API NYX_ErrorCode NYX_SetBitAlignment(HANDLE ph, WORD wBitAlignment);
NYX_SDK_API NYX_ErrorCode NYX_GetHotPixelCorrectionMode(HANDLE ph, WORD* wHotPixelMode);
NYX_SDK_API NYX_ErrorCode NYX_SetHotPixelCorrectionMode(HANDLE ph, WORD wHotPixelMode);
/* X and Y are parallel arrays that share one wArraySize: with 100, each needs room for 100 WORDs,
   or 200 bytes. wNumValid and wNumMax come back separately, so do not take the array size for the
   number of entries found. */
NYX_SDK_API NYX_ErrorCode NYX_ReadHotPixelList(HANDLE ph, WORD wListNo, WORD wArraySize,
                                               WORD* wNumValid, WORD* wNumMax, WORD* wHotPixX,
                                               WORD* wHotPixY);
/* Entry i of wHotPixX belongs to entry i of wHotPixY, so both arrays must hold at least wNumValid
   entries and be sorted or filtered together. */
NYX_SDK_API NYX_ErrorCode NYX_WriteHotPixelList(HANDLE ph, WORD wListNo, WORD wNumValid,
                                                WORD* wHotPixX, WORD* wHotPixY);
/* The two DWORDs have no named constants in this header; the caller has to supply both along with
   the list number. */
NYX_SDK_API NYX_ErrorCode NYX_ClearHotPixelList(HANDLE ph, WORD wListNo, DWORD dwMagic1,
                                                DWORD dwMagic2);
NYX_SDK_API NYX_ErrorCode NYX_DoWhiteBalance(HANDLE ph, WORD wMode, WORD* wParam, WORD wParamLen);
NYX_SDK_API NYX_ErrorCode NYX_GetColorSettings(HANDLE ph, NYX_ColorSet* strColorSet);
NYX_SDK_API NYX_ErrorCode NYX_SetColorSettings(HANDLE ph, NYX_ColorSet* strColorSet);
NYX_SDK_API NYX_ErrorCode NYX_GetInterfaceOutputFormat(HANDLE ph, WORD* wDestInterface,
                                                       WORD* wFormat, WORD* wReserved1,
                                                       WORD* wReserved2);
/* The destination interface is a value here, but NYX_GetInterfaceOutputFormat takes its address,
   as it does for the format and the two reserved words. */
NYX_SDK_API NYX_ErrorCode NYX_SetInterfaceOutputFormat(HANDLE ph, WORD wDestInterface,
                                                       WORD wFormat, WORD wReserved1,
                                                       WORD wReserved2);
/* The range limits and the start position are DWORDs, as is the position from
   NYX_GetPlayPositionHDSDI, so they can be compared without narrowing. Segment, interface, mode
   and speed come first as four WORDs in that order. */
NYX_SDK_API NYX_ErrorCode NYX_PlayImagesFromSegmentHDSDI(HANDLE ph, WORD wSegment,
                                                         WORD wInterface, WORD wMode,
                                                         WORD wSpeed, DWORD dwRangeLow,
                                                         DWORD dwRangeHigh, DWORD dwStartPos);
NYX_SDK_API NYX_ErrorCode NYX_GetPlayPositionHDSDI(HANDLE ph, WORD* wStatus, DWORD* dwPlayPosition);

/* ---- FLIM ----------------------------------------------------------------- */
NYX_SDK_API NYX_ErrorCode NYX_GetFlimModulationParameter(HANDLE ph, WORD* wValue1, WORD* wValue2,
                                                         WORD* wValue3, WORD* wValue4);
NYX_SDK_API NYX_ErrorCode NYX_SetFlimModulationParameter(HANDLE ph, WORD wValue1, WORD wValue2,
                                                         WORD wValue3, WORD wValue4);
/* Delivers six values while NYX_SetFlimPhaseSequenceParameter accepts four, so a full read cannot
   be handed straight back to the setter. */
NYX_SDK_API NYX_ErrorCode NYX_GetFlimPhaseSequenceParameter(HANDLE ph, WORD* wValue1,
                                                            WORD* wValue2, WORD* wValue3,
                                                            WORD* wValue4, WORD* wValue5,
                                                            WORD* wValue6);
NYX_SDK_API NYX_ErrorCode NYX_SetFlimPhaseSequenceParameter(HANDLE ph, WORD wValue1, WORD wValue2,
                                                            WORD wValue3, WORD wValue4);
NYX_SDK_API NYX_ErrorCode NYX_GetFlimImageProcessingFlow(HANDLE ph, WORD* wValue1, WORD* wValue2,
                                                         WORD* wValue3, WORD* wValue4,
                                                         WORD* wValue5, WORD* wValue6,
                                                         WORD* wValue7, WORD* wValue8,
                                                         WORD* wValue9, WORD* wValue10);
/* Ten WORDs passed by position, in the same numbering as the getter's pointers. Changing one means
   reading all ten first, since the call has no way to leave a value out. */
NYX_SDK_API NYX_ErrorCode NYX_SetFlimImageProcessingFlow(HANDLE ph, WORD wValue1, WORD wValue2,
                                                         WORD wValue3, WORD wValue4,
                                                         WORD wValue5, WORD wValue6,
                                                         WORD wValue7, WORD wValue8,
                                                         WORD wValue9, WORD wValue10);
NYX_SDK_API NYX_ErrorCode NYX_GetFlimMasterModulationFrequency(HANDLE ph, DWORD* dwFrequency);
NYX_SDK_API NYX_ErrorCode NYX_SetFlimMasterModulationFrequency(HANDLE ph, DWORD dwFrequency);
NYX_SDK_API NYX_ErrorCode NYX_GetFlimRelativePhase(HANDLE ph, DWORD* dwPhaseMilliDeg);
/* Taking the unit from the parameter name, a full turn is 360000, which is too large for a WORD.
   The type is unsigned, so a negative phase has to be turned into its positive equivalent first:
   -90000 becomes 270000. */
NYX_SDK_API NYX_ErrorCode NYX_SetFlimRelativePhase(HANDLE ph, DWORD dwPhaseMilliDeg);

/* ---- description and sensor structure ----------------------------------- */
NYX_SDK_API NYX_ErrorCode NYX_GetCameraDescription(HANDLE ph, NYX_Description* strDescription);
/* wType 0: NYX_Description, 1: NYX_Description2 */
NYX_SDK_API NYX_ErrorCode NYX_GetCameraDescriptionEx(HANDLE ph, void* strDescription, WORD wType);
NYX_SDK_API NYX_ErrorCode NYX_GetSensorStruct(HANDLE ph, NYX_Sensor* strSensor);
/* Takes the complete structure, so fill all of it before the call, for instance from
   NYX_GetSensorStruct, even if a single field is to change. The pointer is not const, so do not
   count on the contents staying as they were. */
NYX_SDK_API NYX_ErrorCode NYX_SetSensorStruct(HANDLE ph, NYX_Sensor* strSensor);
NYX_SDK_API NYX_ErrorCode NYX_GetSizes(HANDLE ph, WORD* wXResAct, WORD* wYResAct, WORD* wXResMax,
                                       WORD* wYResMax);

/* ---- sensor settings ------------------------------------------------------ */
NYX_SDK_API NYX_ErrorCode NYX_GetSensorFormat(HANDLE ph, WORD* wSensor);
NYX_SDK_API NYX_ErrorCode NYX_SetSensorFormat(HANDLE ph, WORD wSensor);
NYX_SDK_API NYX_ErrorCode NYX_GetROI(HANDLE ph, WORD* wRoiX0, WORD* wRoiY0, WORD* wRoiX1,
                                     WORD* wRoiY1);
/* The corners go in as X0, Y0, X1, Y1, not as an origin with a width and height. */
NYX_SDK_API NYX_ErrorCode NYX_SetROI(HANDLE ph, WORD wRoiX0, WORD wRoiY0, WORD wRoiX1,
                                     WORD wRoiY1);
NYX_SDK_API NYX_ErrorCode NYX_GetBinning(HANDLE ph, WORD* wBinHorz, WORD* wBinVert);
NYX_SDK_API NYX_ErrorCode NYX_SetBinning(HANDLE ph, WORD wBinHorz, WORD wBinVert);
NYX_SDK_API NYX_ErrorCode NYX_GetPixelRate(HANDLE ph, DWORD* dwPixelRate);
NYX_SDK_API NYX_ErrorCode NYX_SetPixelRate(HANDLE ph, DWORD dwPixelRate);
NYX_SDK_API NYX_ErrorCode NYX_GetConversionFactor(HANDLE ph, WORD* wConvFact);
NYX_SDK_API NYX_ErrorCode NYX_SetConversionFactor(HANDLE ph, WORD wConvFact);
NYX_SDK_API NYX_ErrorCode NYX_GetDoubleImageMode(HANDLE ph, WORD* wDoubleImage);
NYX_SDK_API NYX_ErrorCode NYX_SetDoubleImageMode(HANDLE ph, WORD wDoubleImage);
NYX_SDK_API NYX_ErrorCode NYX_GetADCOperation(HANDLE ph, WORD* wADCOperation);
NYX_SDK_API NYX_ErrorCode NYX_SetADCOperation(HANDLE ph, WORD wADCOperation);
NYX_SDK_API NYX_ErrorCode NYX_GetIRSensitivity(HANDLE ph, WORD* wIR);
NYX_SDK_API NYX_ErrorCode NYX_SetIRSensitivity(HANDLE ph, WORD wIR);
NYX_SDK_API NYX_ErrorCode NYX_GetCoolingSetpointTemperature(HANDLE ph, SHORT* sCoolSet);
/* Signed like the readings of NYX_GetTemperature, so a set point below zero is passed as a plain
   negative number. */
NYX_SDK_API NYX_ErrorCode NYX_SetCoolingSetpointTemperature(HANDLE ph, SHORT sCoolSet);
/* wNumSetPoints is a pointer and the only count in the call; no further argument states the room
   behind sCoolSetpoints. */
NYX_SDK_API NYX_ErrorCode NYX_GetCoolingSetpoints(HANDLE ph, WORD wBlockID, WORD* wNumSetPoints,
                                                  SHORT* sCoolSetpoints);
NYX_SDK_API NYX_ErrorCode NYX_GetOffsetMode(HANDLE ph, WORD* wOffsetRegulation);
NYX_SDK_API NYX_ErrorCode NYX_SetOffsetMode(HANDLE ph, WORD wOffsetRegulation);
NYX_SDK_API NYX_ErrorCode NYX_GetNoiseFilterMode(HANDLE ph, WORD* wNoiseFilterMode);
NYX_SDK_API NYX_ErrorCode NYX_SetNoiseFilterMode(HANDLE ph, WORD wNoiseFilterMode);
NYX_SDK_API NYX_ErrorCode NYX_GetCDIMode(HANDLE ph, WORD* wParam);
NYX_SDK_API NYX_ErrorCode NYX_SetCDIMode(HANDLE ph, WORD wParam);
NYX_SDK_API NYX_ErrorCode NYX_GetDSNUAdjustMode(HANDLE ph, WORD* wDSNUAdjustMode, WORD* wReserved);
NYX_SDK_API NYX_ErrorCode NYX_SetDSNUAdjustMode(HANDLE ph, WORD wDSNUAdjustMode, WORD wReserved);
NYX_SDK_API NYX_ErrorCode NYX_InitDSNUAdjustment(HANDLE ph, WORD wDSNUAdjustMode, WORD wReserved);
NYX_SDK_API NYX_ErrorCode NYX_GetLookupTableInfo(HANDLE ph, WORD wLUTNum, WORD* wNumberOfLuts,
                                                 char* Description, WORD wDescLen,
                                                 WORD* wIdentifier, BYTE* bInputWidth,
                                                 BYTE* bOutputWidth, WORD* wFormat);
NYX_SDK_API NYX_ErrorCode NYX_GetActiveLookupTable(HANDLE ph, WORD* wIdentifier, WORD* wParameter);
/* The setter takes pointers just like the getter, so constants cannot be passed directly; put the
   values into variables first. */
NYX_SDK_API NYX_ErrorCode NYX_SetActiveLookupTable(HANDLE ph, WORD* wIdentifier, WORD* wParameter);
/* Format, length and packet number are all passed by address, beside the table bytes. A WORD
   length cannot exceed 65535. */
NYX_SDK_API NYX_ErrorCode NYX_LoadLookupTable(HANDLE ph, WORD* wIdentifier, WORD* wPacketNum,
                                              WORD* wFormat, WORD* wLength, BYTE* bData);
NYX_SDK_API NYX_ErrorCode NYX_GetBayerMultiplier(HANDLE ph, WORD* wMode, WORD* wMul);
/* wMul has no length beside it, so the number of multipliers is a fixed agreement between caller
   and library that the compiler cannot check. */
NYX_SDK_API NYX_ErrorCode NYX_SetBayerMultiplier(HANDLE ph, WORD wMode, WORD* wMul);
/* The only signature here with a floating-point type. No size is passed, so the caller must know
   how many doubles are written and provide them all. */
NYX_SDK_API NYX_ErrorCode NYX_GetColorCorrectionMatrix(HANDLE ph, double* Matrix);

/* ---- timing settings ------------------------------------------------------ */
NYX_SDK_API NYX_ErrorCode NYX_GetDelayExposureTime(HANDLE ph, DWORD* dwDelay, DWORD* dwExposure,
                                                   WORD* wTimeBaseDelay, WORD* wTimeBaseExposure);
NYX_SDK_API NYX_ErrorCode NYX_SetDelayExposureTime(HANDLE ph, DWORD dwDelay, DWORD dwExposure,
                                                   WORD wTimeBaseDelay, WORD wTimeBaseExposure);
/* One wCount covers both arrays: with 3, dwDelay and dwExposure each need room for 3 DWORDs, or 12
   bytes. The time bases are single WORDs that apply to their whole column. */
NYX_SDK_API NYX_ErrorCode NYX_GetDelayExposureTimeTable(HANDLE ph, DWORD* dwDelay,
                                                        DWORD* dwExposure, WORD* wTimeBaseDelay,
                                                        WORD* wTimeBaseExposure, WORD wCount);
/* Each time base is one value for the whole table, so entries of different magnitude must be
   converted to a common unit before the call. */
NYX_SDK_API NYX_ErrorCode NYX_SetDelayExposureTimeTable(HANDLE ph, DWORD* dwDelay,
                                                        DWORD* dwExposure, WORD wTimeBaseDelay,
                                                        WORD wTimeBaseExposure, WORD wCount);
NYX_SDK_API NYX_ErrorCode NYX_GetTriggerMode(HANDLE ph, WORD* wTriggerMode);
NYX_SDK_API NYX_ErrorCode NYX_SetTriggerMode(HANDLE ph, WORD wTriggerMode);
/* Whether a trigger was released is reported in wTriggered, apart from the return code, so a call
   without error still needs that word checked. */
NYX_SDK_API NYX_ErrorCode NYX_ForceTrigger(HANDLE ph, WORD* wTriggered);
NYX_SDK_API NYX_ErrorCode NYX_GetCameraBusyStatus(HANDLE ph, WORD* wCameraBusyState);
NYX_SDK_API NYX_ErrorCode NYX_GetPowerDownMode(HANDLE ph, WORD* wPowerDownMode);
NYX_SDK_API NYX_ErrorCode NYX_SetPowerDownMode(HANDLE ph, WORD wPowerDownMode);
NYX_SDK_API NYX_ErrorCode NYX_GetUserPowerDownTime(HANDLE ph, DWORD* dwPowerDownTime);
NYX_SDK_API NYX_ErrorCode NYX_SetUserPowerDownTime(HANDLE ph, DWORD dwPowerDownTime);
NYX_SDK_API NYX_ErrorCode NYX_GetExpTrigSignalStatus(HANDLE ph, WORD* wExpTrgSignal);
/* Seconds and nanoseconds are split because a DWORD of nanoseconds ends at about 4.29 s. Combine
   them in 64 bits, widening before the multiplication: 5 s and 20 ns make 5000000020, which no
   longer fits 32 bits. */
NYX_SDK_API NYX_ErrorCode NYX_GetCOCRuntime(HANDLE ph, DWORD* dwTime_s, DWORD* dwTime_ns);
NYX_SDK_API NYX_ErrorCode NYX_GetFPSExposureMode(HANDLE ph, WORD* wFPSExposureMode,
                                                 DWORD* dwFPSExposureTime);
/* The exposure time is a pointer in the setter too, so it can be updated by the call; the mode is
   a plain value. */
NYX_SDK_API NYX_ErrorCode NYX_SetFPSExposureMode(HANDLE ph, WORD wFPSExposureMode,
                                                 DWORD* dwFPSExposureTime);
NYX_SDK_API NYX_ErrorCode NYX_GetModulationMode(HANDLE ph, WORD* wModulationMode,
                                                DWORD* dwPeriodicalTime,
                                                WORD* wTimebasePeriodical,
                                                DWORD* dwNumberOfExposures,
                                                DWORD* dwMonitorOffset);
/* The time base follows its period directly, unlike NYX_SetDelayExposureTime, where both time
   bases stand at the end. Integer arguments convert silently, so a mixed-up order would compile. */
NYX_SDK_API NYX_ErrorCode NYX_SetModulationMode(HANDLE ph, WORD wModulationMode,
                                                DWORD dwPeriodicalTime, WORD wTimebasePeriodical,
                                                DWORD dwNumberOfExposures, DWORD dwMonitorOffset);
NYX_SDK_API NYX_ErrorCode NYX_GetFrameRate(HANDLE ph, WORD* wFrameRateStatus, DWORD* dwFrameRate,
                                           DWORD* dwFrameRateExposure);
/* The mode is an input that NYX_GetFrameRate does not return. Status, rate and exposure are
   pointers, so the call can report values back; read the variables again afterwards instead of
   assuming the requested ones. */
NYX_SDK_API NYX_ErrorCode NYX_SetFrameRate(HANDLE ph, WORD* wFrameRateStatus, WORD wFrameRateMode,
                                           DWORD* dwFrameRate, DWORD* dwFrameRateExposure);
NYX_SDK_API NYX_ErrorCode NYX_GetCameraSynchMode(HANDLE ph, WORD* wCameraSynchMode);
NYX_SDK_API NYX_ErrorCode NYX_SetCameraSynchMode(HANDLE ph, WORD wCameraSynchMode);
NYX_SDK_API NYX_ErrorCode NYX_GetFastTimingMode(HANDLE ph, WORD* wFastTimingMode);
NYX_SDK_API NYX_ErrorCode NYX_SetFastTimingMode(HANDLE ph, WORD wFastTimingMode);
NYX_SDK_API NYX_ErrorCode NYX_GetCmosLineTiming(HANDLE ph, WORD* wParameter1, WORD* wParameter2,
                                                DWORD* dwParameter3);
/* The third parameter is a DWORD and the first two are WORDs, so a large value in the wrong place
   loses its upper 16 bits. */
NYX_SDK_API NYX_ErrorCode NYX_SetCmosLineTiming(HANDLE ph, WORD wParameter1, WORD wParameter2,
                                                DWORD dwParameter3);
NYX_SDK_API NYX_ErrorCode NYX_GetCmosLineExposureDelay(HANDLE ph, DWORD* dwParameter1,
                                                       DWORD* dwParameter2);
NYX_SDK_API NYX_ErrorCode NYX_SetCmosLineExposureDelay(HANDLE ph, DWORD dwParameter1,
                                                       DWORD dwParameter2);
NYX_SDK_API NYX_ErrorCode NYX_GetImageTiming(HANDLE ph, NYX_ImageTiming* pstrImageTiming);
NYX_SDK_API NYX_ErrorCode NYX_GetSensorSignalStatus(HANDLE ph, DWORD* dwStatus1, DWORD* dwStatus2,
                                                    DWORD* dwStatus3, DWORD* dwStatus4);
NYX_SDK_API NYX_ErrorCode NYX_GetTimingStruct(HANDLE ph, NYX_Timing* strTiming);
NYX_SDK_API NYX_ErrorCode NYX_SetTimingStruct(HANDLE ph, NYX_Timing* strTiming);

/* ---- hardware I/O signals ------------------------------------------------- */
NYX_SDK_API NYX_ErrorCode NYX_GetHWIOSignalCount(HANDLE ph, WORD* wNumSignals);
/* Describes a signal, while NYX_GetHWIOSignal reads its settings. Only the latter has a matching
   setter, so the descriptor cannot be changed through this interface. */
NYX_SDK_API NYX_ErrorCode NYX_GetHWIOSignalDescriptor(HANDLE ph, WORD wSignalNum,
                                                      NYX_SignalDescriptor* pstrSignal);
NYX_SDK_API NYX_ErrorCode NYX_GetHWIOSignal(HANDLE ph, WORD wSignalNum, NYX_Signal* pstrSignal);
NYX_SDK_API NYX_ErrorCode NYX_SetHWIOSignal(HANDLE ph, WORD wSignalNum, NYX_Signal* pstrSignal);
NYX_SDK_API NYX_ErrorCode NYX_GetHWLEDSignal(HANDLE ph, DWORD* dwParameter);
NYX_SDK_API NYX_ErrorCode NYX_SetHWLEDSignal(HANDLE ph, DWORD dwParameter);

/* ---- recording control ---------------------------------------------------- */
NYX_SDK_API NYX_ErrorCode NYX_ArmCamera(HANDLE ph);
NYX_SDK_API NYX_ErrorCode NYX_GetRecordingState(HANDLE ph, WORD* wRecState);
/* The state is a number and the return value an error code; read the state back with
   NYX_GetRecordingState. */
NYX_SDK_API NYX_ErrorCode NYX_SetRecordingState(HANDLE ph, WORD wRecState);
NYX_SDK_API NYX_ErrorCode NYX_GetStorageMode(HANDLE ph, WORD* wStorageMode);
NYX_SDK_API NYX_ErrorCode NYX_SetStorageMode(HANDLE ph, WORD wStorageMode);
NYX_SDK_API NYX_ErrorCode NYX_GetRecorderSubmode(HANDLE ph, WORD* wRecSubmode);
NYX_SDK_API NYX_ErrorCode NYX_SetRecorderSubmode(HANDLE ph, WORD wRecSubmode);
NYX_SDK_API NYX_ErrorCode NYX_GetAcquireMode(HANDLE ph, WORD* wAcquMode);
NYX_SDK_API NYX_ErrorCode NYX_SetAcquireMode(HANDLE ph, WORD wAcquMode);
NYX_SDK_API NYX_ErrorCode NYX_GetAcquireModeEx(HANDLE ph, WORD* wAcquMode, DWORD* dwNumberImages,
                                               DWORD* dwReserved);
/* Extends NYX_SetAcquireMode with an image count. dwReserved remains a pointer, as in the getter. */
NYX_SDK_API NYX_ErrorCode NYX_SetAcquireModeEx(HANDLE ph, WORD wAcquMode, DWORD dwNumberImages,
                                               DWORD* dwReserved);
NYX_SDK_API NYX_ErrorCode NYX_GetAcqEnblSignalStatus(HANDLE ph, WORD* wAcquEnableState);
NYX_SDK_API NYX_ErrorCode NYX_GetRecordStopEvent(HANDLE ph, WORD* wRecordStopEventMode,
                                                 DWORD* dwRecordStopDelayImages);
NYX_SDK_API NYX_ErrorCode NYX_SetRecordStopEvent(HANDLE ph, WORD wRecordStopEventMode,
                                                 DWORD dwRecordStopDelayImages);
/* the two further arguments are not read; callers pass 0 */
NYX_SDK_API NYX_ErrorCode NYX_StopRecord(HANDLE ph, WORD* wReserved0, DWORD* dwReserved1);
NYX_SDK_API NYX_ErrorCode NYX_GetTimestampMode(HANDLE ph, WORD* wTimeStampMode);
NYX_SDK_API NYX_ErrorCode NYX_SetTimestampMode(HANDLE ph, WORD wTimeStampMode);
/* The argument widths are mixed: the year needs a WORD, since 2024 cut to a byte would be 232, and
   the hour is a WORD too. Day comes before month, and swapping them compiles. There is no argument
   for a time zone or for fractions of a second. */
NYX_SDK_API NYX_ErrorCode NYX_SetDateTime(HANDLE ph, BYTE ucDay, BYTE ucMonth, WORD wYear,
                                          WORD wHour, BYTE ucMin, BYTE ucSec);
NYX_SDK_API NYX_ErrorCode NYX_GetRecordingStruct(HANDLE ph, NYX_Recording* strRecording);
/* Writes from a whole structure like the other struct setters, so start from
   NYX_GetRecordingStruct when only part of it is to change. */
NYX_SDK_API NYX_ErrorCode NYX_SetRecordingStruct(HANDLE ph, NYX_Recording* strRecording);

/* ---- camera memory -------------------------------------------------------- */
NYX_SDK_API NYX_ErrorCode NYX_GetCameraRamSize(HANDLE ph, DWORD* dwRamSize, WORD* wPageSize);
NYX_SDK_API NYX_ErrorCode NYX_GetCameraRamSegmentSize(HANDLE ph, DWORD* dwRamSegSize);
/* Passes the sizes by pointer without a count, so the array must have the length the library
   expects, the same as for NYX_GetCameraRamSegmentSize. */
NYX_SDK_API NYX_ErrorCode NYX_SetCameraRamSegmentSize(HANDLE ph, DWORD* dwRamSegSize);
/* Takes no segment number, so the call itself cannot say which segment is meant;
   NYX_GetActiveRamSegment shows the active one. */
NYX_SDK_API NYX_ErrorCode NYX_ClearRamSegment(HANDLE ph);
NYX_SDK_API NYX_ErrorCode NYX_GetActiveRamSegment(HANDLE ph, WORD* wActSeg);
NYX_SDK_API NYX_ErrorCode NYX_SetActiveRamSegment(HANDLE ph, WORD wActSeg);
NYX_SDK_API NYX_ErrorCode NYX_GetStorageStruct(HANDLE ph, NYX_Storage* strStorage);
NYX_SDK_API NYX_ErrorCode NYX_SetStorageStruct(HANDLE ph, NYX_Storage* strStorage);

#ifdef __cplusplus
}
#endif

#endif
