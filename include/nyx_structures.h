/* Structures that cross the VQ4_Cam interface.

   Callers receive the camera object's address and some copy it whole or read
   it by offset, so every size and offset here is fixed; the static_asserts at
   the end pin them. Natural alignment throughout; NYX_CameraType alone needs
   2-byte packing (a DWORD at an offset of 2 mod 4). Every structure begins
   with its WORD wSize. Never long in here: it is 64-bit on this platform. */
#ifndef NYX_STRUCTURES_H
#define NYX_STRUCTURES_H

#include "nyx_types.h"
#include "vq4_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- open request ------------------------------------------------------ */

typedef struct {
  /* A value below 112 announces a shorter structure: with 28 the caller's memory ends after
     wFlags, and dwParams and pArgs are not there to be read. */
  WORD wSize;                 /*   0: 3 to 112 accepted */
  WORD wInterfaceType;        /*   2: 1..11, 20, or above 0xF000 to scan */
  WORD wCameraNumber;         /*   4: caller's number, at most 64 */
  /* In and out: the port opened replaces the port asked for, so a caller that reuses the structure
     for another open must set it again. */
  WORD wCameraNumAtInterface; /*   6: port; receives the port opened */
  WORD wFlags[10];            /*   8 */
  DWORD dwParams[5];          /*  28: handed to the interface library */
  /* Six 8-byte pointers; 48 is a multiple of 8, so no hidden padding precedes them. With 4-byte
     pointers the structure would shrink to 88 bytes and fail its size assert. */
  void* pArgs[6];             /*  48: [0] name, [1] config file, [5] type-20 library */
  WORD wReserved[8];          /*  96 */
} NYX_OpenStruct;

/* Both flags share one word, so test them with a mask; the value 3 sets the two at once. */
#define NYX_OPENFLAG2_CL_SET       0x0001u /* wFlags[2]: type-20 library is Camera Link */
#define NYX_OPENFLAG2_NO_SCANWIN   0x0002u /* wFlags[2]: no scan window */

/* ---- general family ---------------------------------------------------- */

typedef struct {
  /* Board and device records carry no wSize of their own; the one of the enclosing NYX_CameraType
     covers them. */
  char szName[16];
  WORD wBatch;
  WORD wRev;
  WORD wVariant;
  WORD wReserved[20];
} NYX_HardwareVersion; /* 62 bytes */

typedef struct {
  WORD wCount;
  /* Nothing in a record needs more than 2-byte alignment, so the records follow wCount and each
     other without gaps: 2 + 10 * 62 = 622. There are ten slots whatever wCount says, so a loop
     must stop at 10 too. */
  NYX_HardwareVersion Board[10];
} NYX_HardwareVersions; /* 622 bytes */

typedef struct {
  char szName[16];
  /* Minor lies before major, so the two bytes read as one little-endian WORD have the major number
     in the upper half: major 2, minor 5 gives 0x0205. */
  BYTE bMinor;
  BYTE bMajor;
  WORD wVariant;
  WORD wReserved[22];
} NYX_FirmwareVersion; /* 64 bytes */

typedef struct {
  WORD wCount;
  NYX_FirmwareVersion Device[10];
} NYX_FirmwareVersions; /* 642 bytes */

#pragma pack(push, 2)
typedef struct {
  WORD wSize;                                 /*    0: 1364 */
  WORD wCameraType;                           /*    2 */
  WORD wCameraSubType;                        /*    4 */
  WORD wReserved1;                            /*    6 */
  DWORD dwSerialNumber;                       /*    8 */
  DWORD dwHardwareVersion;                    /*   12 */
  DWORD dwFirmwareVersion;                    /*   16 */
  WORD wCameraInterface;                      /*   20: the camera's own interface code */
  NYX_HardwareVersions strHardwareVersions;   /*   22 */
  NYX_FirmwareVersions strFirmwareVersions;   /*  644 */
  /* Natural alignment would push this to 1288 and the whole structure to 1368 bytes. At 1286 it is
     not 4-byte aligned, so read it through the member, not through a plain DWORD pointer. */
  DWORD dwReserved2;                          /* 1286 */
  BYTE bReserved3[74];                        /* 1290 */
} NYX_CameraType;
#pragma pack(pop)

typedef struct {
  WORD wSize;                 /*    0: 1460 */
  /* A filler that matters: NYX_CameraType is packed to 2 bytes, so without this word it would
     start at offset 2 and its members would all sit 2 bytes too low. */
  WORD wReserved1;            /*    2 */
  NYX_CameraType strCamType;  /*    4 */
  DWORD dwHealthWarnings;     /* 1368 */
  DWORD dwHealthErrors;       /* 1372 */
  DWORD dwHealthStatus;       /* 1376 */
  SHORT sSensorTemp;          /* 1380 */
  SHORT sCameraTemp;          /* 1382 */
  SHORT sPowerTemp;           /* 1384 */
  /* 1386 + 74 = 1460, a multiple of 4: no tail padding arises, and strSensor follows directly in
     NYX_Camera. */
  BYTE bReserved2[74];        /* 1386 */
} NYX_General;

/* ---- description and sensor -------------------------------------------- */

typedef struct {
  WORD wSize;                     /*   0: 436 */
  WORD wSensorTypeDESC;           /*   2: bit 0 colour sensor */
  WORD wSensorSubTypeDESC;        /*   4 */
  WORD wMaxWidthStdDESC;          /*   6 */
  WORD wMaxHeightStdDESC;         /*   8 */
  WORD wMaxWidthExtDESC;          /*  10 */
  WORD wMaxHeightExtDESC;         /*  12 */
  WORD wDynResDESC;               /*  14 */
  WORD wMaxBinHorzDESC;           /*  16 */
  WORD wBinHorzSteppingDESC;      /*  18 */
  WORD wMaxBinVertDESC;           /*  20 */
  WORD wBinVertSteppingDESC;      /*  22 */
  WORD wRoiHorzStepDESC;          /*  24 */
  WORD wRoiVertStepDESC;          /*  26 */
  WORD wNumADCsDESC;              /*  28 */
  WORD wMinRoiWidthDESC;          /*  30 */
  /* The 16 WORDs above fill exactly 32 bytes, which puts this first DWORD on a 4-byte boundary.
     One WORD more or less up there would make the compiler insert padding. */
  DWORD dwPixelRateDESC[4];       /*  32: Hz */
  DWORD dwReserved1[20];          /*  48 */
  /* A value of 46 stands for 0.46 e/count. */
  WORD wConvFactDESC[4];          /* 128: hundredths of e/count */
  SHORT sCoolingSetpointsDESC[10];/* 136 */
  WORD wReserved2[8];             /* 156 */
  WORD wSoftRoiHorzStepDESC;      /* 172 */
  WORD wSoftRoiVertStepDESC;      /* 174 */
  WORD wIRSensitivityDESC;        /* 176 */
  WORD wMinRoiHeightDESC;         /* 178 */
  /* The minimum and the step are in other units than the maximum. A DWORD of nanoseconds ends at
     about 4.29 s, so convert to 64 bits before comparing: a maximum of 10 s is 10000 in its field,
     but 10,000,000,000 ns. */
  DWORD dwMinDelayDESC;           /* 180: ns */
  DWORD dwMaxDelayDESC;           /* 184: ms */
  DWORD dwDelayStepDESC;          /* 188: ns */
  DWORD dwMinExposureDESC;        /* 192: ns */
  DWORD dwMaxExposureDESC;        /* 196: ms */
  DWORD dwExposureStepDESC;       /* 200: ns */
  /* The IR set has its own minima and maxima for delay and exposure, but no step fields. */
  DWORD dwMinDelayIRDESC;         /* 204: ns */
  DWORD dwMaxDelayIRDESC;         /* 208: ms */
  DWORD dwMinExposureIRDESC;      /* 212: ns */
  DWORD dwMaxExposureIRDESC;      /* 216: ms */
  WORD wCameraValue1DESC;         /* 220 */
  WORD wDoubleImageDESC;          /* 222 */
  SHORT sMinCoolSetDESC;          /* 224 */
  SHORT sMaxCoolSetDESC;          /* 226 */
  SHORT sDefaultCoolSetDESC;      /* 228 */
  WORD wPowerDownModeDESC;        /* 230 */
  WORD wOffsetRegulationDESC;     /* 232 */
  WORD wCameraValue2DESC;         /* 234 */
  WORD wCameraValue3DESC;         /* 236 */
  WORD wCameraValue4DESC;         /* 238 */
  WORD wReserved3;                /* 240 */
  /* sCoolingSetpointsDESC has room for 10 values, so an index taken from this count must stay
     below 10. */
  WORD wNumCoolingSetpointsDESC;  /* 242 */
  /* Test single bits with the NYX_CAPS masks, not the whole word: 0x00004001 means noise filter
     and metadata together. */
  DWORD dwGeneralCapsDESC1;       /* 244 */
  DWORD dwCameraValue5DESC;       /* 248 */
  DWORD dwCameraValue6DESC;       /* 252 */
  DWORD dwCameraValue7DESC;       /* 256 */
  WORD wReserved4[88];            /* 260 */
} NYX_Description;

/* bits of dwGeneralCapsDESC1 */
#define NYX_CAPS_NOISE_FILTER         0x00000001u
#define NYX_CAPS_TIMESTAMP_MODE3      0x00000008u
#define NYX_CAPS_RECORD_STOP          0x00000020u
#define NYX_CAPS_HOT_PIXEL_CORRECTION 0x00000040u
/* Named for an absence, unlike its neighbours: a test for a recorder has to find this bit clear. */
#define NYX_CAPS_NO_RECORDER          0x00001000u
#define NYX_CAPS_METADATA             0x00004000u
#define NYX_CAPS_CDI_MODE             0x00010000u
#define NYX_CAPS_EXT_ACQUIRE          0x00200000u
#define NYX_CAPS_ROI_VERT_SYMM        0x00800000u
#define NYX_CAPS_ROI_HORZ_SYMM        0x01000000u
#define NYX_CAPS_COOLING_SETPOINTS    0x02000000u
#define NYX_CAPS_HW_IO_SIGNALS        0x40000000u
/* Bit 31: the masked value turns negative when held in a signed INT, so test it for being nonzero,
   not for being greater than 0. */
#define NYX_CAPS_DESCRIPTION2         0x80000000u

typedef struct {
  WORD wSize;              /*  0: 296 */
  /* The compiler would leave these 2 bytes before the DWORD table anyway; as a named member they
     are cleared and copied with the rest. */
  WORD wReserved1;         /*  2 */
  DWORD dwValuesDESC2[16]; /*  4 */
  BYTE bReserved2[228];    /* 68 */
} NYX_Description2;

typedef struct {
  WORD wSize;                  /*   0: 200 */
  WORD wReserved1;             /*   2 */
  /* Four names of 25 bytes make exactly 100, so the WORDs behind them start on the even offset 104
     without padding. A terminated name has at most 24 characters. */
  char szSignalName[4][25];    /*   4 */
  WORD wSignalDefinitions;     /* 104 */
  WORD wSignalTypes;           /* 106 */
  WORD wSignalPolarity;        /* 108 */
  WORD wSignalFilter;          /* 110 */
  DWORD dwReserved2[22];       /* 112 */
} NYX_SignalDescriptor;

/* Sizes the descriptor table here and the signal table in NYX_Timing alike. Raising it by 1 would
   add 200 bytes to the one and 60 to the other, and shift what lies behind them in NYX_Camera. */
#define NYX_MAX_SIGNALS 20

typedef struct {
  WORD wSize;                                  /*    0: 6100 */
  WORD wNumOfSignals;                          /*    2 */
  NYX_SignalDescriptor strSingleSignalDesc[NYX_MAX_SIGNALS]; /* 4 */
  /* Starts at 4 + 20 * 200 = 4004 and fills the structure up to 6100. */
  BYTE bReserved[2096];                        /* 4004 */
} NYX_SignalDescriptors;

typedef struct {
  WORD wSize;                          /*    0: 8000 */
  WORD wReserved1;                     /*    2 */
  /* At offset 4 in NYX_Sensor552 as well, so the description can be read without telling the two
     layouts apart. */
  NYX_Description strDescription;      /*    4 */
  NYX_Description2 strDescription2;    /*  440 */
  BYTE bReserved2[1024];               /*  736 */
  /* From here to wNoiseFilterMode the settings keep the order they have in NYX_Sensor552, each
     1320 bytes further on: 1760 against 440 at the start, 1792 against 472 at the end. A field
     inserted in just one of the two breaks that constant distance. */
  WORD wSensorFormat;                  /* 1760 */
  WORD wRoiX0;                         /* 1762 */
  WORD wRoiY0;                         /* 1764 */
  WORD wRoiX1;                         /* 1766 */
  WORD wRoiY1;                         /* 1768 */
  WORD wBinHorz;                       /* 1770 */
  WORD wBinVert;                       /* 1772 */
  WORD wReserved3;                     /* 1774 */
  DWORD dwPixelRate;                   /* 1776 */
  WORD wConvFact;                      /* 1780 */
  WORD wDoubleImage;                   /* 1782 */
  WORD wADCOperation;                  /* 1784 */
  WORD wIRSensitivity;                 /* 1786 */
  SHORT sCoolSet;                      /* 1788 */
  WORD wOffsetRegulation;              /* 1790 */
  WORD wNoiseFilterMode;               /* 1792 */
  WORD wReserved4;                     /* 1794 */
  WORD wDSNUAdjustMode;                /* 1796 */
  WORD wCDIMode;                       /* 1798 */
  BYTE bReserved5[72];                 /* 1800 */
  /* Starts at 1872, the value of NYX_SENSOR_SIZE_1872: a structure of that size ends right before
     this table, so nothing from here on may be written into it. */
  NYX_SignalDescriptors strSignalDesc; /* 1872 */
  BYTE bReserved6[28];                 /* 7972 */
} NYX_Sensor;

/* The oldest accepted NYX_Sensor layout (wSize 552): settings packed behind
   the description, no second description. */
typedef struct {
  /* Look at this before touching the settings: offset 440 is wSensorFormat in this layout, but the
     beginning of strDescription2 in NYX_Sensor. */
  WORD wSize;                      /*   0: 552 */
  WORD wReserved1;                 /*   2 */
  NYX_Description strDescription;  /*   4 */
  WORD wSensorFormat;              /* 440 */
  WORD wRoiX0;                     /* 442 */
  WORD wRoiY0;                     /* 444 */
  WORD wRoiX1;                     /* 446 */
  WORD wRoiY1;                     /* 448 */
  WORD wBinHorz;                   /* 450 */
  WORD wBinVert;                   /* 452 */
  WORD wReserved2;                 /* 454 */
  DWORD dwPixelRate;               /* 456 */
  WORD wConvFact;                  /* 460 */
  WORD wDoubleImage;               /* 462 */
  WORD wADCOperation;              /* 464 */
  WORD wIRSensitivity;             /* 466 */
  SHORT sCoolSet;                  /* 468 */
  WORD wOffsetRegulation;          /* 470 */
  WORD wNoiseFilterMode;           /* 472 */
  /* 474 + 78 = 552. The DSNU and CDI modes and the signal table have no place in this layout. */
  BYTE bReserved3[78];             /* 474 */
} NYX_Sensor552;

#define NYX_SENSOR_SIZE_552   552
#define NYX_SENSOR_SIZE_1872  1872

/* ---- timing and hardware I/O ------------------------------------------- */

typedef struct {
  WORD wSize;               /*  0: 60 */
  WORD wSignalNum;          /*  2 */
  WORD wEnable;             /*  4 */
  WORD wType;               /*  6 */
  WORD wPolarity;           /*  8 */
  WORD wFilter;             /* 10 */
  WORD wSelector;           /* 12 */
  /* The eighth WORD rounds the first group to 16 bytes, so the DWORD arrays start aligned. */
  WORD wReserved1;          /* 14 */
  DWORD dwParameter[4];     /* 16 */
  DWORD dwFunctionality[4]; /* 32 */
  DWORD dwReserved2[3];     /* 48 */
} NYX_Signal;

#define HW_IO_SIGNAL_TIMING_MAX_VALUE 16

typedef struct {
  WORD wSize;                      /*    0: 2352 */
  /* One unit for the whole delay table, as the next field is for the exposure table: changing it
     rescales all 16 entries at once. An entry of 10 is 10 ms with time base 2 and 10 us with 1. */
  WORD wTimeBaseDelay;             /*    2 */
  WORD wTimeBaseExposure;          /*    4 */
  WORD wReserved1[5];              /*    6 */
  DWORD dwDelayTable[16];          /*   16 */
  DWORD dwReserved2[114];          /*   80 */
  DWORD dwExposureTable[16];       /*  536 */
  /* 600 + 112 * 4 = 1048, where the trigger settings begin; anything placed in this reserve must
     shorten it by the same number of bytes. */
  DWORD dwReserved3[112];          /*  600 */
  WORD wTriggerMode;               /* 1048 */
  WORD wForceTrigger;              /* 1050 */
  WORD wCameraBusyStatus;          /* 1052 */
  WORD wPowerDownMode;             /* 1054 */
  DWORD dwPowerDownTime;           /* 1056 */
  WORD wExpTrigSignalStatus;       /* 1060 */
  WORD wFPSExposureMode;           /* 1062 */
  DWORD dwFPSExposureTime;         /* 1064 */
  WORD wModulationMode;            /* 1068 */
  WORD wCameraSynchMode;           /* 1070 */
  DWORD dwPeriodicalTime;          /* 1072 */
  WORD wTimebasePeriodical;        /* 1076 */
  /* Brings the next DWORD to 1080, a multiple of 4. */
  WORD wReserved4;                 /* 1078 */
  DWORD dwNumberOfExposures;       /* 1080 */
  DWORD dwMonitorOffset;           /* 1084 */
  /* Takes 20 * 60 = 1200 bytes, from 1088 to 2288. A change in the size of NYX_Signal counts
     twenty times here. */
  NYX_Signal strSignal[NYX_MAX_SIGNALS]; /* 1088 */
  WORD wFrameRateStatus;           /* 2288 */
  WORD wFrameRateMode;             /* 2290 */
  DWORD dwFrameRate;               /* 2292 */
  DWORD dwFrameRateExposure;       /* 2296 */
  WORD wTimingControlMode;         /* 2300 */
  WORD wFastTimingMode;            /* 2302 */
  WORD wReserved5[24];             /* 2304 */
} NYX_Timing;

/* Value n has 10^(9 - 3n) units in a second: 1,000,000,000 for 0, 1,000,000 for 1 and 1,000 for 2. */
#define NYX_TIMEBASE_NS 0
#define NYX_TIMEBASE_US 1
#define NYX_TIMEBASE_MS 2

typedef struct {
  WORD wSize;              /*  0: 80 */
  WORD wReserved1;         /*  2 */
  DWORD dwTimingValues[8]; /*  4: in the order the camera sends them */
  BYTE bReserved2[44];     /* 36 */
} NYX_ImageTiming;

/* ---- storage and recording --------------------------------------------- */

typedef struct {
  WORD wSize;              /*   0: 188 */
  WORD wReserved1;         /*   2 */
  /* Counted in pages, not bytes. Multiply by the page size in 64 bits: 4,194,304 pages of 1,280
     make 5,368,709,120, which wraps in a DWORD. */
  DWORD dwRamSize;         /*   4: pages */
  WORD wPageSize;          /*   8 */
  WORD wReserved2;         /*  10 */
  DWORD dwRamSegSize[4];   /*  12: pages */
  DWORD dwReserved3[20];   /*  28 */
  /* Counts from 1, while dwRamSegSize and the strSegment table of NYX_Image are indexed from 0:
     active segment 3 is entry 2. A value of 0 would index before the array. */
  WORD wActSeg;            /* 108: 1..4 */
  WORD wReserved4[39];     /* 110 */
} NYX_Storage;

typedef struct {
  WORD wSize;                   /*  0: 100 */
  WORD wStorageMode;            /*  2 */
  WORD wRecSubmode;             /*  4 */
  WORD wRecState;               /*  6 */
  WORD wAcquMode;               /*  8 */
  WORD wAcquEnableStatus;       /* 10 */
  /* The single bytes of the clock come in pairs, day with month and minute with second, so the
     WORDs for year, hour and time stamp mode stay on even offsets. */
  BYTE ucDay;                   /* 12 */
  BYTE ucMonth;                 /* 13 */
  WORD wYear;                   /* 14 */
  WORD wHour;                   /* 16 */
  BYTE ucMin;                   /* 18 */
  BYTE ucSec;                   /* 19 */
  WORD wTimeStampMode;          /* 20 */
  WORD wRecordStopEventMode;    /* 22 */
  DWORD dwRecordStopDelayImages;/* 24 */
  WORD wMetaDataMode;           /* 28 */
  /* At one byte per pixel, a record of 58 bytes takes up 58 pixels, which is 116 bytes of a 16-bit
     image. */
  WORD wMetaDataSize;           /* 30: bytes (one per pixel) */
  WORD wMetaDataVersion;        /* 32 */
  WORD wReserved1;              /* 34 */
  DWORD dwAcquModeExNumberImages; /* 36 */
  DWORD dwAcquModeExReserved[4];  /* 40 */
  WORD wReserved2[22];          /* 56 */
} NYX_Recording;

/* ---- image family: segments, colour, metadata --------------------------- */

typedef struct {
  WORD wSize;              /*  0: 108 */
  WORD wXRes;              /*  2 */
  WORD wYRes;              /*  4 */
  WORD wBinHorz;           /*  6 */
  WORD wBinVert;           /*  8 */
  WORD wRoiX0;             /* 10 */
  WORD wRoiY0;             /* 12 */
  WORD wRoiX1;             /* 14 */
  WORD wRoiY1;             /* 16 */
  /* Nine WORDs end at 18; this tenth one puts the image counters on a 4-byte boundary. */
  WORD wReserved1;         /* 18 */
  DWORD dwImageCount;      /* 20 */
  DWORD dwImageCapacity;   /* 24 */
  WORD wSoftRoiX0;         /* 28 */
  WORD wSoftRoiY0;         /* 30 */
  WORD wSoftRoiX1;         /* 32 */
  WORD wSoftRoiY1;         /* 34 */
  WORD wSoftRoiWidth;      /* 36 */
  WORD wSoftRoiHeight;     /* 38 */
  WORD wSoftRoiDouble;     /* 40 */
  BYTE bReserved2[66];     /* 42 */
} NYX_Segment;

#define NYX_COLOR_VALUES 14

typedef struct {
  WORD wSize;                          /*  0: 216 */
  /* With WORDs and bytes alone this structure aligns to 2. It lands on 1948 in NYX_Image because
     the reserve before it ends there: 436 + 1512. */
  WORD wColorValues[NYX_COLOR_VALUES]; /*  2: camera's colour settings, carried unchanged */
  BYTE bReserved[186];                 /* 30 */
} NYX_ColorSet;

typedef struct {
  WORD wSize;                   /*    0: 2244 */
  WORD wReserved1;              /*    2 */
  /* Entry 0 is segment 1, so subtract 1 from wActSeg to index here. The table ends at 4 + 4 * 108
     = 436. */
  NYX_Segment strSegment[4];    /*    4: segments 1 to 4 */
  BYTE bReserved2[1512];        /*  436 */
  NYX_ColorSet strColorSet;     /* 1948 */
  WORD wBitAlignment;           /* 2164: 0 MSB, 1 LSB */
  WORD wHotPixelMode;           /* 2166 */
  BYTE bReserved3[76];          /* 2168 */
} NYX_Image;

#define NYX_METADATA_RECORD_SIZE 58
/* Covers the top two bits of wVersion: version 2 reads 0xC002 once marked. Mask with 0x3FFF to get
   the number back before comparing versions. */
#define NYX_METADATA_VERSION_MARK 0xC000u

typedef struct {
  /* 58 is no multiple of 4; that works because no member is wider than a WORD. A DWORD among them
     would round the size up to 60. */
  WORD wSize;      /* 0: caller sets 58 */
  WORD wVersion;   /* 2: top two bits 0xC000 after extraction */
  BYTE bData[54];  /* 4: camera data, carried unchanged */
} NYX_MetaData;

/* ---- buffers and API management ---------------------------------------- */

typedef struct {
  WORD wSize;           /*  0: 104 */
  WORD wReserved1;      /*  2 */
  DWORD dwStatusDll;    /*  4 */
  /* The 8 bytes before it are a full pointer's width, so the handle is aligned without padding, as
     wBuf is at 32. */
  HANDLE hEvent;        /*  8 */
  DWORD dwReserved2;    /* 16 */
  DWORD dwBufferSize;   /* 20 */
  DWORD dwStatusDrv;    /* 24 */
  DWORD dwImageSize;    /* 28 */
  WORD* wBuf;           /* 32 */
  BYTE bReserved3[64];  /* 40 */
} NYX_APIBuffer;

/* bits of NYX_APIBuffer.dwStatusDll */
#define NYX_BUFFER_ALLOCATED     0x80000000u
/* These flags combine, so test them with a mask: 0xC0008000 is a buffer that is allocated, owns
   its event and has the event set. */
#define NYX_BUFFER_EVENT_OWNED   0x40000000u
#define NYX_BUFFER_EXTERNAL      0x20000000u
#define NYX_BUFFER_EVENT_SET     0x00008000u

/* Fixes the table at 16 * 104 = 1664 bytes; 184 + 1664 = 1848 is where bReserved3 has to start. A
   larger number needs that much less reserve behind it. */
#define NYX_MAX_BUFFERS 16

typedef struct {
  WORD wSize;                            /*    0: 3184 */
  WORD wCameraNum;                       /*    2 */
  /* Fills the gap that the 8-byte alignment of hInterface would open after two WORDs. */
  BYTE bReserved1[4];                    /*    4 */
  HANDLE hInterface;                     /*    8 */
  WORD wConnState;                       /*   16 */
  WORD wAPIFlags;                        /*   18: bit 0 software ROI */
  BYTE bReserved2[4];                    /*   20 */
  /* Declared in vq4_interface.h. It has the 160 bytes from 24 to 184, so adding an entry point
     there moves strNYXBuf and trips its offset assert. */
  NYX_EntryPoints strEntryPoints;        /*   24 */
  NYX_APIBuffer strNYXBuf[NYX_MAX_BUFFERS]; /* 184 */
  BYTE bReserved3[1248];                 /* 1848 */
  /* Signed, in spite of the w in its name. */
  SHORT wBufferCount;                    /* 3096 */
  WORD wCameraNumAtInterface;            /* 3098 */
  WORD wInterfaceType;                   /* 3100 */
  WORD wIfImageWidth;                    /* 3102 */
  WORD wIfImageHeight;                   /* 3104 */
  WORD wReserved4;                       /* 3106 */
  /* Five DWORDs are the 20 bytes up to 3128; wReserved4 before them makes 3108 a multiple of 4. */
  DWORD dwTransferParams[5];             /* 3108: last transfer parameter block, 20 bytes */
  WORD wTransferMode;                    /* 3128 */
  WORD wSoftRoiX0;                       /* 3130 */
  WORD wSoftRoiY0;                       /* 3132 */
  WORD wSoftRoiX1;                       /* 3134 */
  WORD wSoftRoiY1;                       /* 3136 */
  WORD wScale1;                          /* 3138 */
  WORD wScale2;                          /* 3140 */
  WORD wTxWidth;                         /* 3142 */
  WORD wTxHeight;                        /* 3144 */
  /* 3146 + 38 = 3184, a multiple of 8, as the handles and pointers inside demand; a reserve of
     another length could bring tail padding. */
  BYTE bReserved5[38];                   /* 3146 */
} NYX_APIManagement;

/* bits of NYX_APIManagement.wConnState */
#define NYX_CONN_OPENED     0x0001u
/* A bit of its own, not the opposite of connected: 0x0005 is opened and connected, 0x0007 has this
   bit as well. Test each by mask. */
#define NYX_CONN_LOST       0x0002u
#define NYX_CONN_CONNECTED  0x0004u
/* Belongs to wAPIFlags. Its value equals NYX_CONN_OPENED, so testing it on wConnState by mistake
   compiles and gives a plausible answer. */
#define NYX_APIFLAG_SOFTROI 0x0001u

/* One entry of a caller's wait list for NYX_WaitforBuffer: 12 bytes. */
typedef struct {
  /* The caller fills this in and finds the outcome in the two status words after the wait, as the
     grab example does with a list of one. */
  SHORT sBufNr;
  WORD wReserved;
  /* An image has arrived when NYX_BUFFER_EVENT_SET is set here and dwStatusDrv is 0; either one
     alone is not enough, and the grab example tests both. */
  DWORD dwStatusDll;
  DWORD dwStatusDrv;
} NYX_Buflist;

/* Caller's structure for the image transfer mode: at most 48 bytes. */
typedef struct {
  /* States how much of the structure the caller really has. With 8 it ends after wImageHeight, so
     the fields from wTxWidth on must not be read from it. */
  WORD wSize;          /*  0: 1..48 */
  WORD wMode;          /*  2 */
  WORD wImageWidth;    /*  4 */
  WORD wImageHeight;   /*  6 */
  WORD wTxWidth;       /*  8 */
  WORD wTxHeight;      /* 10 */
  WORD wScale1;        /* 12 */
  WORD wScale2;        /* 14 */
  BYTE bReserved[32];  /* 16: passed on unchanged */
} NYX_ImageTransferModeParam;

/* ---- the camera object -------------------------------------------------- */

#define NYX_CAMERA_REVISION 102

/* The sub-structures lie end to end, each starting where the one before stops: 4 + 1460 = 1464, +
   8000 = 9464, + 2352 = 11816, + 188 = 12004, + 100 = 12104, + 2244 = 14348. A size change in one
   moves the rest. */
typedef struct {
  WORD wSize;                       /*     0: 17616 */
  WORD wRevision;                   /*     2: 102 */
  NYX_General strGeneral;           /*     4 */
  NYX_Sensor strSensor;             /*  1464 */
  NYX_Timing strTiming;             /*  9464 */
  NYX_Storage strStorage;           /* 11816 */
  NYX_Recording strRecording;       /* 12004 */
  NYX_Image strImage;               /* 12104 */
  /* strImage ends at 14348, which is 4 short of a multiple of 8; strAPIManager holds handles and
     pointers and needs 14352. */
  BYTE bReserved1[4];               /* 14348 */
  NYX_APIManagement strAPIManager;  /* 14352 */
  /* 17536 + 80 = 17616, again a multiple of 8, so the size holds no hidden tail. */
  BYTE bReserved2[80];              /* 17536 */
} NYX_Camera;

#ifdef __cplusplus
}
#endif

/* ---- pinned sizes and offsets ------------------------------------------ */
#define NYX_ASSERT_SIZE(t, n) NYX_STATIC_ASSERT(sizeof(t) == (n), #t " size")
/* The member may be a path such as strGeneral.strCamType: offsetof takes it whole, and the #
   operator puts it into the message, so a failing assert names the exact field. */
#define NYX_ASSERT_OFFSET(t, m, n) NYX_STATIC_ASSERT(offsetof(t, m) == (n), #t "." #m " offset")

NYX_ASSERT_SIZE(NYX_OpenStruct, 112);
NYX_ASSERT_OFFSET(NYX_OpenStruct, wFlags, 8);
NYX_ASSERT_OFFSET(NYX_OpenStruct, dwParams, 28);
NYX_ASSERT_OFFSET(NYX_OpenStruct, pArgs, 48);
NYX_ASSERT_OFFSET(NYX_OpenStruct, wReserved, 96);

NYX_ASSERT_SIZE(NYX_HardwareVersion, 62);
NYX_ASSERT_SIZE(NYX_HardwareVersions, 622);
NYX_ASSERT_SIZE(NYX_FirmwareVersion, 64);
NYX_ASSERT_SIZE(NYX_FirmwareVersions, 642);
NYX_ASSERT_SIZE(NYX_CameraType, 1364);
NYX_ASSERT_OFFSET(NYX_CameraType, dwSerialNumber, 8);
NYX_ASSERT_OFFSET(NYX_CameraType, wCameraInterface, 20);
NYX_ASSERT_OFFSET(NYX_CameraType, strHardwareVersions, 22);
NYX_ASSERT_OFFSET(NYX_CameraType, strFirmwareVersions, 644);
/* The assert that catches a lost 2-byte packing: with natural alignment this offset would be 1288. */
NYX_ASSERT_OFFSET(NYX_CameraType, dwReserved2, 1286);
NYX_ASSERT_SIZE(NYX_General, 1460);
NYX_ASSERT_OFFSET(NYX_General, strCamType, 4);
NYX_ASSERT_OFFSET(NYX_General, dwHealthWarnings, 1368);
NYX_ASSERT_OFFSET(NYX_General, dwHealthStatus, 1376);
NYX_ASSERT_OFFSET(NYX_General, sSensorTemp, 1380);
NYX_ASSERT_OFFSET(NYX_General, sPowerTemp, 1384);

NYX_ASSERT_SIZE(NYX_Description, 436);
/* The last WORD before the DWORDs. Pinned with the next line, it shows on which side of the
   boundary a field was added. */
NYX_ASSERT_OFFSET(NYX_Description, wMinRoiWidthDESC, 30);
NYX_ASSERT_OFFSET(NYX_Description, dwPixelRateDESC, 32);
NYX_ASSERT_OFFSET(NYX_Description, wConvFactDESC, 128);
NYX_ASSERT_OFFSET(NYX_Description, sCoolingSetpointsDESC, 136);
NYX_ASSERT_OFFSET(NYX_Description, wSoftRoiHorzStepDESC, 172);
NYX_ASSERT_OFFSET(NYX_Description, wMinRoiHeightDESC, 178);
NYX_ASSERT_OFFSET(NYX_Description, dwMinDelayDESC, 180);
NYX_ASSERT_OFFSET(NYX_Description, dwMaxExposureIRDESC, 216);
NYX_ASSERT_OFFSET(NYX_Description, wCameraValue1DESC, 220);
NYX_ASSERT_OFFSET(NYX_Description, sMinCoolSetDESC, 224);
NYX_ASSERT_OFFSET(NYX_Description, wNumCoolingSetpointsDESC, 242);
NYX_ASSERT_OFFSET(NYX_Description, dwGeneralCapsDESC1, 244);
NYX_ASSERT_OFFSET(NYX_Description, dwCameraValue7DESC, 256);
/* The reserve begins here, so a new field may take its place as long as the array shrinks to match
   and the size stays 436. */
NYX_ASSERT_OFFSET(NYX_Description, wReserved4, 260);
NYX_ASSERT_SIZE(NYX_Description2, 296);
NYX_ASSERT_OFFSET(NYX_Description2, dwValuesDESC2, 4);
NYX_ASSERT_OFFSET(NYX_Description2, bReserved2, 68);

NYX_ASSERT_SIZE(NYX_SignalDescriptor, 200);
NYX_ASSERT_OFFSET(NYX_SignalDescriptor, szSignalName, 4);
NYX_ASSERT_OFFSET(NYX_SignalDescriptor, wSignalDefinitions, 104);
NYX_ASSERT_OFFSET(NYX_SignalDescriptor, wSignalFilter, 110);
NYX_ASSERT_OFFSET(NYX_SignalDescriptor, dwReserved2, 112);
NYX_ASSERT_SIZE(NYX_SignalDescriptors, 6100);
NYX_ASSERT_OFFSET(NYX_SignalDescriptors, strSingleSignalDesc, 4);
NYX_ASSERT_SIZE(NYX_Sensor, 8000);
NYX_ASSERT_OFFSET(NYX_Sensor, strDescription, 4);
NYX_ASSERT_OFFSET(NYX_Sensor, strDescription2, 440);
NYX_ASSERT_OFFSET(NYX_Sensor, wSensorFormat, 1760);
NYX_ASSERT_OFFSET(NYX_Sensor, wRoiX0, 1762);
NYX_ASSERT_OFFSET(NYX_Sensor, dwPixelRate, 1776);
NYX_ASSERT_OFFSET(NYX_Sensor, sCoolSet, 1788);
NYX_ASSERT_OFFSET(NYX_Sensor, wNoiseFilterMode, 1792);
NYX_ASSERT_OFFSET(NYX_Sensor, wDSNUAdjustMode, 1796);
NYX_ASSERT_OFFSET(NYX_Sensor, wCDIMode, 1798);
/* Must stay equal to NYX_SENSOR_SIZE_1872, since that size means everything before this table. */
NYX_ASSERT_OFFSET(NYX_Sensor, strSignalDesc, 1872);
NYX_ASSERT_OFFSET(NYX_Sensor, bReserved6, 7972);
NYX_ASSERT_SIZE(NYX_Sensor552, 552);
NYX_ASSERT_OFFSET(NYX_Sensor552, wSensorFormat, 440);
NYX_ASSERT_OFFSET(NYX_Sensor552, dwPixelRate, 456);
/* Minus the 1792 of NYX_Sensor this gives the same distance of 1320 as wSensorFormat does; keep
   the three pairs in step. */
NYX_ASSERT_OFFSET(NYX_Sensor552, wNoiseFilterMode, 472);

NYX_ASSERT_SIZE(NYX_Signal, 60);
NYX_ASSERT_OFFSET(NYX_Signal, wSelector, 12);
NYX_ASSERT_OFFSET(NYX_Signal, dwParameter, 16);
NYX_ASSERT_OFFSET(NYX_Signal, dwFunctionality, 32);
NYX_ASSERT_SIZE(NYX_Timing, 2352);
NYX_ASSERT_OFFSET(NYX_Timing, dwDelayTable, 16);
NYX_ASSERT_OFFSET(NYX_Timing, dwExposureTable, 536);
NYX_ASSERT_OFFSET(NYX_Timing, wTriggerMode, 1048);
NYX_ASSERT_OFFSET(NYX_Timing, dwPowerDownTime, 1056);
NYX_ASSERT_OFFSET(NYX_Timing, wFPSExposureMode, 1062);
NYX_ASSERT_OFFSET(NYX_Timing, dwFPSExposureTime, 1064);
NYX_ASSERT_OFFSET(NYX_Timing, dwPeriodicalTime, 1072);
NYX_ASSERT_OFFSET(NYX_Timing, dwMonitorOffset, 1084);
NYX_ASSERT_OFFSET(NYX_Timing, strSignal, 1088);
NYX_ASSERT_OFFSET(NYX_Timing, wFrameRateStatus, 2288);
NYX_ASSERT_OFFSET(NYX_Timing, dwFrameRate, 2292);
NYX_ASSERT_OFFSET(NYX_Timing, wTimingControlMode, 2300);
NYX_ASSERT_OFFSET(NYX_Timing, wFastTimingMode, 2302);
/* Two fields may trade places between pinned neighbours without any assert failing, for example
   wTriggerMode's followers up to 1056; their offset comments have to be kept right by hand. */
NYX_ASSERT_OFFSET(NYX_Timing, wReserved5, 2304);
NYX_ASSERT_SIZE(NYX_ImageTiming, 80);
NYX_ASSERT_OFFSET(NYX_ImageTiming, dwTimingValues, 4);

NYX_ASSERT_SIZE(NYX_Storage, 188);
NYX_ASSERT_OFFSET(NYX_Storage, dwRamSize, 4);
NYX_ASSERT_OFFSET(NYX_Storage, wPageSize, 8);
NYX_ASSERT_OFFSET(NYX_Storage, dwRamSegSize, 12);
NYX_ASSERT_OFFSET(NYX_Storage, wActSeg, 108);
NYX_ASSERT_SIZE(NYX_Recording, 100);
NYX_ASSERT_OFFSET(NYX_Recording, ucDay, 12);
NYX_ASSERT_OFFSET(NYX_Recording, ucMonth, 13);
NYX_ASSERT_OFFSET(NYX_Recording, wYear, 14);
NYX_ASSERT_OFFSET(NYX_Recording, ucSec, 19);
NYX_ASSERT_OFFSET(NYX_Recording, dwRecordStopDelayImages, 24);
NYX_ASSERT_OFFSET(NYX_Recording, wMetaDataMode, 28);
NYX_ASSERT_OFFSET(NYX_Recording, dwAcquModeExNumberImages, 36);
NYX_ASSERT_OFFSET(NYX_Recording, dwAcquModeExReserved, 40);
NYX_ASSERT_OFFSET(NYX_Recording, wReserved2, 56);

NYX_ASSERT_SIZE(NYX_Segment, 108);
NYX_ASSERT_OFFSET(NYX_Segment, dwImageCount, 20);
NYX_ASSERT_OFFSET(NYX_Segment, dwImageCapacity, 24);
NYX_ASSERT_OFFSET(NYX_Segment, wSoftRoiX0, 28);
NYX_ASSERT_OFFSET(NYX_Segment, wSoftRoiWidth, 36);
NYX_ASSERT_OFFSET(NYX_Segment, wSoftRoiDouble, 40);
NYX_ASSERT_SIZE(NYX_ColorSet, 216);
NYX_ASSERT_SIZE(NYX_Image, 2244);
NYX_ASSERT_OFFSET(NYX_Image, strSegment, 4);
NYX_ASSERT_OFFSET(NYX_Image, bReserved2, 436);
NYX_ASSERT_OFFSET(NYX_Image, strColorSet, 1948);
NYX_ASSERT_OFFSET(NYX_Image, wBitAlignment, 2164);
NYX_ASSERT_OFFSET(NYX_Image, wHotPixelMode, 2166);
/* Has to agree with NYX_METADATA_RECORD_SIZE, the 58 a caller puts into wSize. */
NYX_ASSERT_SIZE(NYX_MetaData, 58);

NYX_ASSERT_SIZE(NYX_APIBuffer, 104);
NYX_ASSERT_OFFSET(NYX_APIBuffer, dwStatusDll, 4);
NYX_ASSERT_OFFSET(NYX_APIBuffer, hEvent, 8);
NYX_ASSERT_OFFSET(NYX_APIBuffer, dwBufferSize, 20);
NYX_ASSERT_OFFSET(NYX_APIBuffer, dwStatusDrv, 24);
NYX_ASSERT_OFFSET(NYX_APIBuffer, dwImageSize, 28);
NYX_ASSERT_OFFSET(NYX_APIBuffer, wBuf, 32);
NYX_ASSERT_SIZE(NYX_APIManagement, 3184);
NYX_ASSERT_OFFSET(NYX_APIManagement, wCameraNum, 2);
NYX_ASSERT_OFFSET(NYX_APIManagement, hInterface, 8);
NYX_ASSERT_OFFSET(NYX_APIManagement, wConnState, 16);
NYX_ASSERT_OFFSET(NYX_APIManagement, wAPIFlags, 18);
NYX_ASSERT_OFFSET(NYX_APIManagement, strEntryPoints, 24);
/* Depends on NYX_EntryPoints as well, so a failure here can come from an edit in vq4_interface.h. */
NYX_ASSERT_OFFSET(NYX_APIManagement, strNYXBuf, 184);
NYX_ASSERT_OFFSET(NYX_APIManagement, bReserved3, 1848);
NYX_ASSERT_OFFSET(NYX_APIManagement, wBufferCount, 3096);
NYX_ASSERT_OFFSET(NYX_APIManagement, wCameraNumAtInterface, 3098);
NYX_ASSERT_OFFSET(NYX_APIManagement, wInterfaceType, 3100);
NYX_ASSERT_OFFSET(NYX_APIManagement, wIfImageWidth, 3102);
NYX_ASSERT_OFFSET(NYX_APIManagement, wIfImageHeight, 3104);
NYX_ASSERT_OFFSET(NYX_APIManagement, dwTransferParams, 3108);
NYX_ASSERT_OFFSET(NYX_APIManagement, wTransferMode, 3128);
NYX_ASSERT_OFFSET(NYX_APIManagement, wSoftRoiX0, 3130);
NYX_ASSERT_OFFSET(NYX_APIManagement, wScale1, 3138);
NYX_ASSERT_OFFSET(NYX_APIManagement, wTxWidth, 3142);
NYX_ASSERT_OFFSET(NYX_APIManagement, bReserved5, 3146);
NYX_ASSERT_SIZE(NYX_Buflist, 12);
NYX_ASSERT_SIZE(NYX_ImageTransferModeParam, 48);

NYX_ASSERT_SIZE(NYX_Camera, 17616);
NYX_ASSERT_OFFSET(NYX_Camera, wRevision, 2);
NYX_ASSERT_OFFSET(NYX_Camera, strGeneral, 4);
/* From here on offsets count from the start of the camera object, for callers who read it by
   address: 4 of strGeneral plus 4 inside NYX_General give 8. */
NYX_ASSERT_OFFSET(NYX_Camera, strGeneral.strCamType, 8);
NYX_ASSERT_OFFSET(NYX_Camera, strSensor, 1464);
NYX_ASSERT_OFFSET(NYX_Camera, strSensor.strDescription, 1468);
NYX_ASSERT_OFFSET(NYX_Camera, strSensor.strDescription2, 1904);
NYX_ASSERT_OFFSET(NYX_Camera, strSensor.strSignalDesc, 3336);
/* Three levels add up: 1464 for strSensor, 1872 for strSignalDesc and 4 for the table make 3340.
   Signal n begins at 3340 + 200 * n, so signal 2 is at 3740. */
NYX_ASSERT_OFFSET(NYX_Camera, strSensor.strSignalDesc.strSingleSignalDesc, 3340);
NYX_ASSERT_OFFSET(NYX_Camera, strTiming, 9464);
NYX_ASSERT_OFFSET(NYX_Camera, strTiming.strSignal, 10552);
NYX_ASSERT_OFFSET(NYX_Camera, strStorage, 11816);
NYX_ASSERT_OFFSET(NYX_Camera, strRecording, 12004);
NYX_ASSERT_OFFSET(NYX_Camera, strImage, 12104);
NYX_ASSERT_OFFSET(NYX_Camera, strImage.strSegment, 12108);
NYX_ASSERT_OFFSET(NYX_Camera, strImage.strColorSet, 14052);
NYX_ASSERT_OFFSET(NYX_Camera, bReserved1, 14348);
NYX_ASSERT_OFFSET(NYX_Camera, strAPIManager, 14352);
/* 14352 + 184 = 14536; buffer n begins 104 * n bytes further, so buffer 3 is at 14848. */
NYX_ASSERT_OFFSET(NYX_Camera, strAPIManager.strNYXBuf, 14536);
NYX_ASSERT_OFFSET(NYX_Camera, strAPIManager.wBufferCount, 17448);
NYX_ASSERT_OFFSET(NYX_Camera, strAPIManager.dwTransferParams, 17460);
NYX_ASSERT_OFFSET(NYX_Camera, bReserved2, 17536);

#endif
