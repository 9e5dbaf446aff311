/* The remote-control mailbox of Velmora: the block another program of the
   same user fills with a camera telegram before it rings the running
   instance, and the tags both sides write. The block is the named shared
   memory "VELMORA_CONTROL_CMD", created by the other program; Velmora only
   opens it. Little-endian, packed, 4110 bytes. */
#ifndef VELMORA_REMOTE_H
#define VELMORA_REMOTE_H

#include <stddef.h>
#include <stdint.h>

#define VELMORA_REMOTE_BLOCK_NAME "VELMORA_CONTROL_CMD"
#define VELMORA_REMOTE_AREA_SIZE 2048u
/* camera index of a request that asks for the number of camera slots */
#define VELMORA_REMOTE_COUNT_QUERY 0xFFFFu

#pragma pack(push, 1)
typedef struct RemoteCommandBlock {
    uint16_t unused;            /* +0    not used */
    uint16_t slotCount;         /* +2    Velmora: slots in use, 0 with the demo camera */
    uint16_t cameraIndex;       /* +4    caller: slot 0..7, or VELMORA_REMOTE_COUNT_QUERY */
    uint16_t commandLength;     /* +6    caller: bytes of command, at most 2048 */
    uint8_t command[2048];      /* +8    caller: the telegram, passed on unchanged */
    uint16_t replyLength;       /* +2056 caller: room for the reply; Velmora: 0 when it gave none */
    uint8_t reply[2048];        /* +2058 Velmora: the camera's reply */
    uint32_t tag;               /* +4106 caller: RequestTag; Velmora: a reply tag */
} RemoteCommandBlock;
#pragma pack(pop)

/* Tags. */
#define VELMORA_REMOTE_REQUEST_TAG 0x5652513Fu    /* a request waits */
#define VELMORA_REMOTE_REPLY_NO_REQUEST 0x56525230u /* no request tag: nothing done */
#define VELMORA_REMOTE_REPLY_COUNT 0x56525231u    /* slotCount written, cameras run */
#define VELMORA_REMOTE_REPLY_DEMO 0x56525232u     /* slotCount 0 written, demo camera */
#define VELMORA_REMOTE_REPLY_DONE 0x56525233u     /* the camera took the telegram; reply filled */
#define VELMORA_REMOTE_REPLY_FAILED 0x56525234u   /* refused or failed; the result is the error code */

#ifdef __cplusplus
static_assert(sizeof(RemoteCommandBlock) == 4110, "mailbox size");
static_assert(offsetof(RemoteCommandBlock, unused) == 0, "layout");
static_assert(offsetof(RemoteCommandBlock, slotCount) == 2, "layout");
static_assert(offsetof(RemoteCommandBlock, cameraIndex) == 4, "layout");
static_assert(offsetof(RemoteCommandBlock, commandLength) == 6, "layout");
static_assert(offsetof(RemoteCommandBlock, command) == 8, "layout");
static_assert(offsetof(RemoteCommandBlock, replyLength) == 2056, "layout");
static_assert(offsetof(RemoteCommandBlock, reply) == 2058, "layout");
static_assert(offsetof(RemoteCommandBlock, tag) == 4106, "layout");
#else
_Static_assert(sizeof(RemoteCommandBlock) == 4110, "mailbox size");
_Static_assert(offsetof(RemoteCommandBlock, tag) == 4106, "layout");
#endif

#endif
