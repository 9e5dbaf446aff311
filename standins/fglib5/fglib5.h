/* The microEnable grabber runtime as vq4_cl_me4 uses it: our stand-in's C
   interface (libfglib5.so), functions exported by name. Boards come from the
   simulation file (sim/grabber_link.h); an applet is a named parameter set
   with a model of what it does to the cable's lines.

   Results: handles and addresses are null on failure; integer results are
   negative on failure (the last error number and text of the handle, or of
   the runtime for a null handle, say why), except where a function says
   otherwise. */
#ifndef NYX_FGLIB5_H
#define NYX_FGLIB5_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Fg_Struct Fg_Struct;   /* a loaded applet on one board */
typedef struct Fg_Mem Fg_Mem;         /* a memory head or block */
typedef int64_t frameindex_t;

/* Standard grabber parameters (Fg_setParameter / Fg_getParameter). */
#define FG_LINEPERIOD          96     /* double */
#define FG_REVNR               99     /* double, read only */
#define FG_WIDTH              100
#define FG_HEIGHT             200
#define FG_XOFFSET            300
#define FG_YOFFSET            400
#define FG_TIMEOUT            600
#define FG_FORMAT             700     /* 1 16-bit grabber pixels, 3 8-bit */
#define FG_CAMSTATUS         2000     /* read only: 1 camera clocks the link, 0 none */
#define FG_CAMSTATUS_EXTENDED 2050    /* read only */
#define FG_PIXELDEPTH        4000     /* read only */
#define FG_BITALIGNMENT      4010     /* 0 right, 1 left */
#define FG_TRIGGERMODE       8100
#define FG_LINEEXPOSURE     10030     /* double */
#define FG_CAMERA_LINK_CAMTYP 11011
#define FG_APPLET_ID        24010     /* read only */
#define FG_APPLET_VERSION   24020     /* read only */
#define FG_APPLET_REVISION  24030     /* read only */
#define FG_HAP_FILE         24108     /* read only, text of up to 200 bytes */
/* Per image (Fg_getParameterEx with a picture number). */
#define FG_TRANSFER_LEN      5210     /* bytes the grabber received for the image */
#define FG_IMAGE_TAG        22000     /* camera image number of the frame */

/* Value types of Fg_setParameterWithType / Fg_getParameterWithType. */
#define FG_PARAM_TYPE_INT32_T   1
#define FG_PARAM_TYPE_UINT32_T  2
#define FG_PARAM_TYPE_STRUCT_FIELDPARAMACCESS 0x1000

/* A field (array) parameter: element type, first index, count, elements. */
typedef struct {
  int vtype;            /* FG_PARAM_TYPE_INT32_T */
  uint32_t index;
  uint32_t count;
  void* p_int32_t;      /* count int32 elements */
} FieldParameterAccess;

/* Acquisition modes of Fg_AcquireEx. */
#define ACQ_STANDARD  1   /* ring: the oldest buffer is overwritten */
#define ACQ_BLOCK     2   /* a filled buffer stays blocked until unblocked */

/* Status ids of Fg_getStatus(Ex). */
#define NUMBER_OF_GRABBED_IMAGES  10
#define NUMBER_OF_LOST_IMAGES     20
#define NUMBER_OF_BLOCK_LOST_IMAGES 30
#define NUMBER_OF_BLOCKED_IMAGES  40
#define NUMBER_OF_ACT_IMAGE       50
#define NUMBER_OF_LAST_IMAGE      60
#define NUMBER_OF_NEXT_IMAGE      70
#define NUMBER_OF_IMAGES_IN_PROGRESS 80
/* Status ids of Fg_setStatus(Ex). */
#define FG_UNBLOCK      0x200   /* data = picture number */
#define FG_UNBLOCK_ALL  0x220   /* data = buffer count */

/* Image selectors of Fg_getImage(Ex). */
#define SEL_ACT_IMAGE   200
#define SEL_NEXT_IMAGE  220

/* Error numbers. */
#define FG_OK                    0
#define FG_ERROR               (-1)
#define FG_NO_BOARD           (-2001)
#define FG_BOARD_BUSY         (-2002)
#define FG_APPLET_NOT_FOUND   (-2010)
#define FG_APPLET_NOT_LOADABLE (-2011)
#define FG_INVALID_PARAMETER  (-2070)
#define FG_INVALID_VALUE      (-2071)
#define FG_INVALID_PORT       (-2072)
#define FG_NOT_ENOUGH_MEMORY  (-2080)
#define FG_INVALID_MEMORY     (-2081)
#define FG_ALREADY_STARTED    (-2090)
#define FG_TIMEOUT_ERR        (-2120)
#define FG_INVALID_PICTURE    (-2130)
#define FG_TRANSFER_NOT_ACTIVE (-3010)

/* Runtime and boards. */
const char* Fg_getSWVersion(void);            /* "a.b.c" */
int Fg_getBoardType(int boardIndex);          /* negative: no board at this index */
int Fg_getLastErrorNumber(Fg_Struct* fg);     /* fg may be null */
const char* Fg_getLastErrorDescription(Fg_Struct* fg);

/* Applets. */
Fg_Struct* Fg_Init(const char* appletFile, unsigned int boardIndex);
Fg_Struct* Fg_InitConfig(const char* configFile, unsigned int boardIndex);
int Fg_FreeGrabber(Fg_Struct* fg);

/* Parameters. */
int Fg_setParameter(Fg_Struct* fg, int id, const void* value, unsigned int dma);
int Fg_getParameter(Fg_Struct* fg, int id, void* value, unsigned int dma);
int Fg_getParameterEx(Fg_Struct* fg, int id, void* value, unsigned int dma, Fg_Mem* mem, frameindex_t picture);
int Fg_getParameterIdByName(Fg_Struct* fg, const char* name);
int Fg_setParameterWithType(Fg_Struct* fg, int id, const void* value, unsigned int dma, int type);
int Fg_getParameterWithType(Fg_Struct* fg, int id, void* value, unsigned int dma, int type);

/* Memory. */
Fg_Mem* Fg_AllocMemHead(Fg_Struct* fg, size_t totalBytes, frameindex_t count);
int Fg_AddMem(Fg_Struct* fg, void* buffer, size_t bytes, frameindex_t index, Fg_Mem* head);
int Fg_DelMem(Fg_Struct* fg, Fg_Mem* head, frameindex_t index);
int Fg_FreeMemHead(Fg_Struct* fg, Fg_Mem* head);
Fg_Mem* Fg_AllocMemEx(Fg_Struct* fg, size_t totalBytes, frameindex_t count);
int Fg_FreeMemEx(Fg_Struct* fg, Fg_Mem* mem);
void* Fg_AllocMem(Fg_Struct* fg, size_t totalBytes, frameindex_t count, unsigned int dma);
int Fg_FreeMem(Fg_Struct* fg, unsigned int dma);

/* Acquisition (count -1 = no limit). Without a memory argument the call uses
   the channel's Fg_AllocMem memory. */
int Fg_Acquire(Fg_Struct* fg, unsigned int dma, frameindex_t count);
int Fg_AcquireEx(Fg_Struct* fg, unsigned int dma, frameindex_t count, int mode, Fg_Mem* mem);
int Fg_stopAcquire(Fg_Struct* fg, unsigned int dma);
int Fg_stopAcquireEx(Fg_Struct* fg, unsigned int dma, Fg_Mem* mem, int flags);
/* Waits until picture `picture` has arrived; the last picture number or negative. */
frameindex_t Fg_getLastPicNumberBlocking(Fg_Struct* fg, frameindex_t picture, unsigned int dma, int timeoutSeconds);
frameindex_t Fg_getLastPicNumberBlockingEx(Fg_Struct* fg, frameindex_t picture, unsigned int dma, int timeoutSeconds, Fg_Mem* mem);
/* The next picture not yet handed out (1, 2, ...); 0 or negative on time-out. */
frameindex_t Fg_getImage(Fg_Struct* fg, int selector, frameindex_t picture, unsigned int dma, unsigned int timeoutSeconds);
frameindex_t Fg_getImageEx(Fg_Struct* fg, int selector, frameindex_t picture, unsigned int dma, unsigned int timeoutSeconds, Fg_Mem* mem);
void* Fg_getImagePtr(Fg_Struct* fg, frameindex_t picture, unsigned int dma);
void* Fg_getImagePtrEx(Fg_Struct* fg, frameindex_t picture, unsigned int dma, Fg_Mem* mem);
frameindex_t Fg_getStatus(Fg_Struct* fg, int id, frameindex_t picture, unsigned int dma);
frameindex_t Fg_getStatusEx(Fg_Struct* fg, int id, frameindex_t picture, unsigned int dma, Fg_Mem* mem);
int Fg_setStatus(Fg_Struct* fg, int id, frameindex_t data, unsigned int dma);
int Fg_setStatusEx(Fg_Struct* fg, int id, frameindex_t data, unsigned int dma, Fg_Mem* mem);

#ifdef __cplusplus
}
#endif

#endif
