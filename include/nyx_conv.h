/* The display conversion libraries NYX_Conv and NYX_CDlg: the parameter
   block of a converter, its sub-blocks and the entry points, as the program
   binds them by name. All integers little-endian.

   Conversion model of our NYX_Conv (what the program and the tests rely on):
   - A stored 16-bit value v becomes the data value x = v >> (16 - bits) when
     the sensor flags have bit 1 (aligned to the upper bits), else x = v.
   - Display mapping of x: t = (x - min) / (max - min), clamped to 0..1;
     contrast c (-100..100) scales around the middle: t = 0.5 + (t - 0.5) *
     2^(c / 50), clamped again; gamma g (hundredths): out = 255 * t^(100 / g),
     rounded (65535 * ... for the 16-bit colour output).
   - Mode word: bit 0 set = not flipped (image row 0 is the top row of the
     bottom-up bitmap), bit 1 = mirrored (columns reversed); the other bits
     are ignored.
   - Colour mosaic pattern p (0..3): red sits where (x & 1) == (p & 1) and
     (y & 1) == (p >> 1), blue where both parities differ, green elsewhere.
     Colour conversion: bilinear demosaic, white-point gains, colour matrix,
     saturation s (-100..100: chroma scaled by 1 + s / 100), vibrance
     (chroma of weakly coloured pixels raised more), then the display mapping
     per channel; bitmaps in B, G, R order.
   - White-point model: gains that neutralise a black-body illuminant of
     temperature T (kelvin): channel gain = I(6500) / I(T) for red and blue,
     with I the black-body radiance at 610 nm (red), 550 nm (green) and
     465 nm (blue) relative to green; tint k (-100..100) multiplies the green
     gain by 2^(-k / 200). 6500 K with tint 0 gives gains 1, 1, 1.
     NYX_GetMaxLimit reports the gains scaled so that the smallest is 1.
   - Pseudo-colour table file (NYX_LoadPseudoLut), 768 values 0..255:
     format 0 binary, 256 times r, g, b (768 bytes); format 1 binary, 256 r
     values, then 256 g, then 256 b; format 2 text, the r g b triples;
     format 3 text, the 256 r, 256 g, 256 b values. Text values are separated
     by blanks, tabs or line ends; '#' starts a comment up to the line end.
   - White-balance flags: bits 0..1 mode bits, bits 8..9 the colour pattern,
     0x1000 and 16 x interpolation as the program passes them. */
#ifndef NYX_CONV_H
#define NYX_CONV_H

#include "nyx_types.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ConvertDisplay {
    WORD wSize; /* 264 */
    WORD wReserved;
    INT iReserved;
    INT iMin;
    INT iMax;
    INT iColorTemp; /* kelvin */
    INT iTint;
    INT iSaturation;
    INT iVibrance;
    INT iContrast;
    INT iGamma; /* hundredths, 100 linear */
    BYTE bRest[224];
} ConvertDisplay;

typedef struct ConvertBayer {
    WORD wSize; /* 256 */
    BYTE bData[254];
} ConvertBayer;

typedef struct ConvertFilter {
    WORD wSize; /* 256 */
    BYTE bData[254];
} ConvertFilter;

#define CONV_SENSOR_COLOR 0x1
#define CONV_SENSOR_UPPER 0x2

typedef struct ConvertSensorInfo {
    WORD wSize; /* 264 */
    WORD wReserved;
    INT iReserved;
    INT iBitDepth;
    INT iFlags; /* CONV_SENSOR_COLOR, CONV_SENSOR_UPPER */
    INT iSensorParam;
    INT iReserved2;
    double dColorMatrix[9]; /* row by row */
    INT iCamIndex;
    BYTE bRest[164];
} ConvertSensorInfo;

typedef struct ConvertParams {
    WORD wSize; /* 1296 */
    BYTE bReserved[6];
    ConvertDisplay stDisplay;
    ConvertBayer stBayer;
    ConvertFilter stFilter;
    ConvertSensorInfo stSensor;
    /* 1048: the library's own. 1056: the colour options word (int32
       demosaic method, 0 bilinear, 1 nearest; int32 reserved), copied by
       the program from one converter to another. */
    BYTE bLibrary[8];
    INT iDemosaic;
    INT iOptionReserved;
    BYTE bLibraryRest[232];
} ConvertParams;

#ifdef __cplusplus
static_assert(sizeof(ConvertDisplay) == 264, "display sub-block");
static_assert(offsetof(ConvertDisplay, iMin) == 8 && offsetof(ConvertDisplay, iGamma) == 36, "display");
static_assert(sizeof(ConvertBayer) == 256 && sizeof(ConvertFilter) == 256, "bayer, filter");
static_assert(sizeof(ConvertSensorInfo) == 264, "sensor sub-block");
static_assert(offsetof(ConvertSensorInfo, dColorMatrix) == 24 && offsetof(ConvertSensorInfo, iCamIndex) == 96,
              "sensor");
static_assert(sizeof(ConvertParams) == 1296, "parameter block");
static_assert(offsetof(ConvertParams, stDisplay) == 8 && offsetof(ConvertParams, stBayer) == 272 &&
                  offsetof(ConvertParams, stFilter) == 528 && offsetof(ConvertParams, stSensor) == 784 &&
                  offsetof(ConvertParams, iDemosaic) == 1056,
              "parameter block offsets");
#endif

/* Converter types of NYX_ConvertCreate. */
#define CONV_TYPE_BW 1
#define CONV_TYPE_COLOR 2
#define CONV_TYPE_PSEUDO 3
#define CONV_TYPE_COLOR16 4

/* White-balance flags. */
#define CONV_WB_MODE_MASK 0x3
#define CONV_WB_PATTERN_SHIFT 8
#define CONV_WB_PATTERN_MASK 0x300

/* Results. */
#define CONV_OK 0
#define CONV_ERR_ARGUMENT ((INT)0xA0200001u)
#define CONV_ERR_MEMORY ((INT)0xA0200002u)
#define CONV_ERR_FILE ((INT)0xA0200003u)

/* NYX_Conv */
typedef INT (*PFN_NYX_ConvertCreate)(void** converter, const ConvertSensorInfo* sensor, INT type);
typedef INT (*PFN_NYX_ConvertDelete)(void* converter);
typedef INT (*PFN_NYX_ConvertGet)(void* converter, ConvertParams* params);
typedef INT (*PFN_NYX_ConvertSetDisplay)(void* converter, const ConvertDisplay* display);
typedef INT (*PFN_NYX_ConvertSetBayer)(void* converter, const ConvertBayer* bayer);
typedef INT (*PFN_NYX_ConvertSetFilter)(void* converter, const ConvertFilter* filter);
typedef INT (*PFN_NYX_ConvertSetSensorInfo)(void* converter, const ConvertSensorInfo* sensor);
typedef INT (*PFN_NYX_LoadPseudoLut)(void* converter, INT format, const char* fileName);
typedef INT (*PFN_NYX_Convert16TO8)(void* converter, INT mode, INT zero, INT width, INT height, const WORD* source,
                                    BYTE* destination);
typedef INT (*PFN_NYX_Convert16TO24)(void* converter, INT mode, INT zero, INT width, INT height,
                                     const WORD* source, BYTE* destination);
typedef INT (*PFN_NYX_Convert16TOCOL)(void* converter, INT mode, INT pattern, INT width, INT height,
                                      const WORD* source, BYTE* destination);
typedef INT (*PFN_NYX_Convert16TOPSEUDO)(void* converter, INT mode, INT pattern, INT width, INT height,
                                         const WORD* source, BYTE* destination);
typedef INT (*PFN_NYX_Convert16TOCOL16)(void* converter, INT mode, INT pattern, INT width, INT height,
                                        const WORD* source, WORD* destination);
typedef INT (*PFN_NYX_GetWhiteBalance)(void* converter, INT* colorTemp, INT* tint, INT flags, INT width,
                                       INT height, const WORD* image, INT x0, INT y0, INT x1, INT y1);
typedef INT (*PFN_NYX_GetColorValues)(float* colorTemp, float* tint, INT red, INT green, INT blue);
typedef INT (*PFN_NYX_GetMaxLimit)(float* red, float* green, float* blue, float colorTemp, float tint, INT bits);

/* NYX_CDlg */
typedef INT (*PFN_NYX_OpenConvertDialog)(void** dialog, HWND parent, const char* title, UINT message,
                                         void* converter, INT x, INT y);
typedef INT (*PFN_NYX_CloseConvertDialog)(void* dialog);
typedef INT (*PFN_NYX_GetStatusConvertDialog)(void* dialog, INT* status, INT* second);
typedef INT (*PFN_NYX_SetConvertDialog)(void* dialog, void* params);
typedef INT (*PFN_NYX_GetConvertDialog)(void* dialog, void* params);
typedef INT (*PFN_NYX_SetDataToDialog)(void* dialog, INT width, INT height, const WORD* image, const BYTE* display);

/* What a conversion dialog tells its parent with its message (the message's
   record, carried by value): event 1 the dialog was closed, 2 it reports its
   position (x, y), 16 the colour dialog asks for an automatic colour balance,
   any other value: the conversion values changed. */
enum { CONV_NOTIFY_CHANGED = 0, CONV_NOTIFY_CLOSED = 1, CONV_NOTIFY_POSITION = 2, CONV_NOTIFY_AUTO_BALANCE = 16 };
typedef struct ConvertDialogNotify {
    WORD event;
    WORD reserved[7];
    INT x;
    INT y;
} ConvertDialogNotify;

#ifdef __cplusplus
}
static_assert(sizeof(ConvertDialogNotify) == 24 && offsetof(ConvertDialogNotify, x) == 16, "notification record");
#endif

#endif
