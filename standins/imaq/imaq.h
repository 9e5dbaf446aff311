/* The NI-IMAQ functions that vq4_cl_nat uses, as our stand-in libimaq.so
   exports them: interfaces named "img_nyx_<board>::<port>", sessions on them,
   attributes, user look-up tables, IMAQ rings and buffer lists, and the
   acquisition that fills them from the simulated board cameras.
   Every function returns an IMAQ status: 0 success, a negative code
   (0xBFF6xxxx) on failure; imgShowError explains it. */
#ifndef NYX_IMAQ_H
#define NYX_IMAQ_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t INTERFACE_ID;
typedef uint32_t SESSION_ID;
typedef uint32_t BUFLIST_ID;
typedef int32_t IMG_ERR;

/* status codes */
#define IMG_ERR_GOOD              0
#define IMG_ERR_TIMO              ((IMG_ERR)0xBFF60022u) /* no frame within the frame wait */
#define IMG_ERR_NO_USER_LUT       ((IMG_ERR)0xBFF6003Au) /* the board takes no user look-up table */
#define IMG_ERR_ALREADY_OPEN      ((IMG_ERR)0xBFF600BDu) /* interface already open in this process */
#define IMG_ERR_BAD_INTERFACE     ((IMG_ERR)0xBFF60010u) /* no interface of that name */
#define IMG_ERR_BAD_ID            ((IMG_ERR)0xBFF60011u) /* not an open interface, session or list */
#define IMG_ERR_BAD_ATTRIBUTE     ((IMG_ERR)0xBFF60012u) /* unknown attribute or camera attribute */
#define IMG_ERR_BAD_VALUE         ((IMG_ERR)0xBFF60013u) /* value out of range */
#define IMG_ERR_BAD_POINTER       ((IMG_ERR)0xBFF60014u) /* null where an address is needed */
#define IMG_ERR_NO_BUFFERS        ((IMG_ERR)0xBFF60015u) /* no ring or buffer list set up */
#define IMG_ERR_RUNNING           ((IMG_ERR)0xBFF60016u) /* acquisition already running */
#define IMG_ERR_NOT_RUNNING       ((IMG_ERR)0xBFF60017u) /* no acquisition to stop */
#define IMG_ERR_NO_MEMORY         ((IMG_ERR)0xBFF60018u)
#define IMG_ERR_NOT_HELD          ((IMG_ERR)0xBFF60019u) /* no buffer held by an examine */
#define IMG_ERR_BAD_BUFFER_LIST   ((IMG_ERR)0xBFF6001Au) /* list incomplete or its buffers too small */
#define IMG_ERR_INCOMPLETE_FRAME  ((IMG_ERR)0xBFF6001Bu) /* the frame arrived short or too long */

/* attributes (32-bit values) */
#define IMG_ATTR_INTERFACE_TYPE      0x3FF60001u
#define IMG_ATTR_RAMSIZE             0x3FF60005u
#define IMG_ATTR_HORZ_RESOLUTION     0x3FF60009u
#define IMG_ATTR_VERT_RESOLUTION     0x3FF6000Au
#define IMG_ATTR_BITSPERPIXEL        0x3FF60066u
#define IMG_ATTR_ACQWINDOW_WIDTH     0x3FF6006Au
#define IMG_ATTR_ACQWINDOW_HEIGHT    0x3FF6006Bu
#define IMG_ATTR_IMAGES_IN_PROGRESS  0x3FF60076u
#define IMG_ATTR_FRAMEWAIT_MSEC      0x3FF6007Du
#define IMG_ATTR_CLOCK_FREQ          0x3FF600BBu
#define IMG_ATTR_ROWPIXELS           0x3FF600C1u
#define IMG_ATTR_BIN_THRESHOLD_HIGH  0x3FF600C6u
#define IMG_ATTR_ROI_LEFT            0x3FF601A4u
#define IMG_ATTR_ROI_TOP             0x3FF601A5u
#define IMG_ATTR_ROI_WIDTH           0x3FF601A6u
#define IMG_ATTR_ROI_HEIGHT          0x3FF601A7u
#define IMG_ATTR_NUM_PORTS           0x3FF601ADu

/* buffer-list element items and commands */
#define IMG_BUFF_ADDRESS   0x3FF60140u
#define IMG_BUFF_COMMAND   0x3FF60141u
#define IMG_BUFF_SIZE      0x3FF60142u
#define IMG_CMD_NEXT       1u /* go on with the next buffer */
#define IMG_CMD_LOOP       2u /* loop back to the first buffer */

IMG_ERR imgInterfaceOpen(const char* name, INTERFACE_ID* iid);
IMG_ERR imgSessionOpen(INTERFACE_ID iid, SESSION_ID* sid);
IMG_ERR imgClose(uint32_t id, uint32_t freeResources);
IMG_ERR imgGetAttribute(uint32_t id, uint32_t attribute, void* value);
IMG_ERR imgSetAttribute2(uint32_t id, uint32_t attribute, uint64_t value);
IMG_ERR imgSetCameraAttributeString(SESSION_ID sid, const char* attribute, const char* value);
IMG_ERR imgSessionSetUserLUT16bit(SESSION_ID sid, uint32_t bits, const uint16_t* table);
/* text: at least 256 bytes */
IMG_ERR imgShowError(IMG_ERR status, char* text);
IMG_ERR imgSessionAbort(SESSION_ID sid, uint32_t* bufferNumber);
/* The next filled buffer whose number is `wanted` or later, held until
   imgSessionReleaseBuffer (or the next examine). */
IMG_ERR imgSessionExamineBuffer2(SESSION_ID sid, uint32_t wanted, uint32_t* actual, void** address);
IMG_ERR imgSessionReleaseBuffer(SESSION_ID sid);
IMG_ERR imgCreateBufList(uint32_t count, BUFLIST_ID* bid);
/* size 0: the session's frame size */
IMG_ERR imgCreateBuffer(SESSION_ID sid, uint32_t where, uint32_t size, void** address);
IMG_ERR imgSetBufferElement2(BUFLIST_ID bid, uint32_t element, uint32_t item, uint64_t value);
IMG_ERR imgMemLock(BUFLIST_ID bid);
IMG_ERR imgMemUnlock(BUFLIST_ID bid);
IMG_ERR imgSessionConfigure(SESSION_ID sid, BUFLIST_ID bid);
IMG_ERR imgDisposeBuffer(void* address);
IMG_ERR imgDisposeBufList(BUFLIST_ID bid, uint32_t freeResources);
/* IMAQ allocates `count` buffers of the frame size and writes their addresses into table. */
IMG_ERR imgRingSetup(SESSION_ID sid, uint32_t count, void** table, uint32_t skipCount, uint32_t startNow);
IMG_ERR imgSessionAcquire(SESSION_ID sid, uint32_t async, void* callback);
IMG_ERR imgSessionStartAcquisition(SESSION_ID sid);
IMG_ERR imgSessionStopAcquisition(SESSION_ID sid);

#ifdef __cplusplus
}
#endif

#endif
