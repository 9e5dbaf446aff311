/* Compiled as C: the layout a C caller sees must be the one the camera
   object has (sizes and offsets of the camera object's table). */
#include "camera_layout.h"

#include "vq4_cam.h"

#include <stddef.h>

/* Tabulates the sizes and member offsets of the camera structures as a C compiler sees them, each
   next to the fixed number it must equal. ENTRY pairs a label with the two values and casts both
   to unsigned long, so sizeof and offsetof results and plain literals fit the same fields. The
   values are compile-time constants and nothing is compared here: nyx_c_layout hands the table to
   the C++ test, which checks actual against expected and prints the label when they differ. The
   measuring has to stay in a C file, since in C++ it would show the C++ layout instead. */
#define ENTRY(name, actual, expected) {name, (unsigned long)(actual), (unsigned long)(expected)}

/* The first entry must stay the size of NYX_Camera, because the C++ test reads index 0 for its own
   size comparison, and the table must keep more than 60 entries. Offsets of nested members still
   count from the start of NYX_Camera; the one for pArgs counts from NYX_OpenStruct. Rows check
   each other: strGeneral at 4 plus its 1460 bytes gives strSensor at 1464, and 1464 plus 8000
   gives strTiming at 9464. The 8 bytes from hInterface at 14360 to wConnState at 14368 leave room
   for a 64-bit handle. */
static const LayoutEntry kEntries[] = {
    ENTRY("sizeof NYX_Camera", sizeof(NYX_Camera), 17616),
    ENTRY("wRevision", offsetof(NYX_Camera, wRevision), 2),
    ENTRY("strGeneral", offsetof(NYX_Camera, strGeneral), 4),
    ENTRY("sizeof NYX_General", sizeof(NYX_General), 1460),
    ENTRY("strCamType", offsetof(NYX_Camera, strGeneral.strCamType), 8),
    ENTRY("sizeof NYX_CameraType", sizeof(NYX_CameraType), 1364),
    ENTRY("camera type word", offsetof(NYX_Camera, strGeneral.strCamType.wCameraType), 10),
    ENTRY("serial number", offsetof(NYX_Camera, strGeneral.strCamType.dwSerialNumber), 16),
    ENTRY("sensor temperature", offsetof(NYX_Camera, strGeneral.sSensorTemp), 1384),
    ENTRY("power temperature", offsetof(NYX_Camera, strGeneral.sPowerTemp), 1388),
    ENTRY("strSensor", offsetof(NYX_Camera, strSensor), 1464),
    ENTRY("sizeof NYX_Sensor", sizeof(NYX_Sensor), 8000),
    ENTRY("strDescription", offsetof(NYX_Camera, strSensor.strDescription), 1468),
    ENTRY("sizeof NYX_Description", sizeof(NYX_Description), 436),
    ENTRY("pixel rates", offsetof(NYX_Camera, strSensor.strDescription.dwPixelRateDESC), 1500),
    ENTRY("conversion factors", offsetof(NYX_Camera, strSensor.strDescription.wConvFactDESC), 1596),
    ENTRY("minimum delay", offsetof(NYX_Camera, strSensor.strDescription.dwMinDelayDESC), 1648),
    ENTRY("minimum IR delay", offsetof(NYX_Camera, strSensor.strDescription.dwMinDelayIRDESC), 1672),
    ENTRY("camera value 1", offsetof(NYX_Camera, strSensor.strDescription.wCameraValue1DESC), 1688),
    ENTRY("cooling minimum", offsetof(NYX_Camera, strSensor.strDescription.sMinCoolSetDESC), 1692),
    ENTRY("strDescription2", offsetof(NYX_Camera, strSensor.strDescription2), 1904),
    ENTRY("sizeof NYX_Description2", sizeof(NYX_Description2), 296),
    ENTRY("sensor ROI", offsetof(NYX_Camera, strSensor.wRoiX0), 3226),
    ENTRY("pixel rate", offsetof(NYX_Camera, strSensor.dwPixelRate), 3240),
    ENTRY("cooling set point", offsetof(NYX_Camera, strSensor.sCoolSet), 3252),
    ENTRY("signal description block", offsetof(NYX_Camera, strSensor.strSignalDesc), 3336),
    ENTRY("first signal descriptor", offsetof(NYX_Camera, strSensor.strSignalDesc.strSingleSignalDesc), 3340),
    ENTRY("sizeof NYX_SignalDescriptors", sizeof(NYX_SignalDescriptors), 6100),
    ENTRY("sizeof NYX_SignalDescriptor", sizeof(NYX_SignalDescriptor), 200),
    ENTRY("strTiming", offsetof(NYX_Camera, strTiming), 9464),
    ENTRY("sizeof NYX_Timing", sizeof(NYX_Timing), 2352),
    ENTRY("first exposure", offsetof(NYX_Camera, strTiming.dwExposureTable), 10000),
    ENTRY("fps exposure mode", offsetof(NYX_Camera, strTiming.wFPSExposureMode), 10526),
    ENTRY("signal records", offsetof(NYX_Camera, strTiming.strSignal), 10552),
    ENTRY("sizeof NYX_Signal", sizeof(NYX_Signal), 60),
    ENTRY("frame rate", offsetof(NYX_Camera, strTiming.dwFrameRate), 11756),
    ENTRY("timing control word", offsetof(NYX_Camera, strTiming.wTimingControlMode), 11764),
    ENTRY("strStorage", offsetof(NYX_Camera, strStorage), 11816),
    ENTRY("sizeof NYX_Storage", sizeof(NYX_Storage), 188),
    ENTRY("segment sizes", offsetof(NYX_Camera, strStorage.dwRamSegSize), 11828),
    ENTRY("active segment", offsetof(NYX_Camera, strStorage.wActSeg), 11924),
    ENTRY("strRecording", offsetof(NYX_Camera, strRecording), 12004),
    ENTRY("sizeof NYX_Recording", sizeof(NYX_Recording), 100),
    ENTRY("strImage", offsetof(NYX_Camera, strImage), 12104),
    ENTRY("sizeof NYX_Image", sizeof(NYX_Image), 2244),
    ENTRY("segment 1", offsetof(NYX_Camera, strImage.strSegment[0]), 12108),
    ENTRY("segment 2", offsetof(NYX_Camera, strImage.strSegment[1]), 12216),
    ENTRY("segment 3", offsetof(NYX_Camera, strImage.strSegment[2]), 12324),
    ENTRY("segment 4", offsetof(NYX_Camera, strImage.strSegment[3]), 12432),
    ENTRY("sizeof NYX_Segment", sizeof(NYX_Segment), 108),
    ENTRY("strColorSet", offsetof(NYX_Camera, strImage.strColorSet), 14052),
    ENTRY("sizeof NYX_ColorSet", sizeof(NYX_ColorSet), 216),
    ENTRY("reserved before API management", offsetof(NYX_Camera, bReserved1), 14348),
    ENTRY("strAPIManager", offsetof(NYX_Camera, strAPIManager), 14352),
    ENTRY("sizeof NYX_APIManagement", sizeof(NYX_APIManagement), 3184),
    ENTRY("wCameraNum", offsetof(NYX_Camera, strAPIManager.wCameraNum), 14354),
    ENTRY("hInterface", offsetof(NYX_Camera, strAPIManager.hInterface), 14360),
    ENTRY("wConnState", offsetof(NYX_Camera, strAPIManager.wConnState), 14368),
    ENTRY("wAPIFlags", offsetof(NYX_Camera, strAPIManager.wAPIFlags), 14370),
    ENTRY("entry points", offsetof(NYX_Camera, strAPIManager.strEntryPoints), 14376),
    ENTRY("strNYXBuf", offsetof(NYX_Camera, strAPIManager.strNYXBuf), 14536),
    ENTRY("sizeof NYX_APIBuffer", sizeof(NYX_APIBuffer), 104),
    ENTRY("wBufferCount", offsetof(NYX_Camera, strAPIManager.wBufferCount), 17448),
    ENTRY("wCameraNumAtInterface", offsetof(NYX_Camera, strAPIManager.wCameraNumAtInterface), 17450),
    ENTRY("wInterfaceType", offsetof(NYX_Camera, strAPIManager.wInterfaceType), 17452),
    ENTRY("transfer parameter copy", offsetof(NYX_Camera, strAPIManager.dwTransferParams), 17460),
    ENTRY("reserved tail", offsetof(NYX_Camera, bReserved2), 17536),
    ENTRY("sizeof NYX_OpenStruct", sizeof(NYX_OpenStruct), 112),
    ENTRY("NYX_OpenStruct pArgs", offsetof(NYX_OpenStruct, pArgs), 48),
    ENTRY("sizeof VQ4_OpenStruct", sizeof(VQ4_OpenStruct), 60),
    ENTRY("sizeof NYX_Buflist", sizeof(NYX_Buflist), 12),
    ENTRY("sizeof NYX_MetaData", sizeof(NYX_MetaData), 58),
};

/* Writes through count without a null check, so the caller must pass a valid pointer. The count is
   the byte size of the table divided by that of one entry, so a row added to kEntries is picked up
   with no number to update. The division works here because kEntries is still an array in this
   file; the caller gets a plain pointer and cannot work out the length itself. */
const LayoutEntry* nyx_c_layout(size_t* count) {
    *count = sizeof kEntries / sizeof kEntries[0];
    /* The table has static storage: the pointer stays valid for the whole run and the caller must
       not free it. */
    return kEntries;
}
