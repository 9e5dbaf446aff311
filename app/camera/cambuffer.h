// CCamBuffer: one of the two camera buffers of a camera object. The buffer's
// memory and its event belong to the driver that fills it: VQ4_Cam for a VQ4
// camera (kind 3), or the buffer-list driver of a board camera (kind 1 or 2
// first generation and Brevisto, 0x10001 second generation). The driver's
// functions are bound by name from its library when the buffer is made; a
// buffer whose driver lacks a required function stays unbound and every
// operation then answers -1.
#pragma once

#include "nyx_boarddriver.h"
#include "nyx_types.h"

#include <cstdint>

class CCamBuffer {
public:
    static constexpr int kKindSdk = 3;
    static constexpr int kKindSecondGeneration = 0x10001;
    static constexpr int kErrNotBound = -1;
    static constexpr int kErrHasBuffer = -10;

    // driver: the SDK's camera handle or the driver's board handle; module:
    // the loaded driver library (a loader handle); kind as above.
    CCamBuffer(void* driver, void* module, int kind);
    // Frees the driver's buffer (Release).
    ~CCamBuffer();
    CCamBuffer(const CCamBuffer&) = delete;
    CCamBuffer& operator=(const CCamBuffer&) = delete;

    // Binds the functions of the kind; 1 when every required one was found.
    std::uint8_t BindFunctions(void* module);
    // Has the driver allocate a buffer for images of width x height x bits;
    // -10 while the buffer holds one, -1 when not bound, else the driver's result.
    int Allocate(int size, int width, int height, int bits);
    // Gives the driver's buffer back; -1 when not bound.
    int Free();
    // Frees the driver's buffer and closes an event of our own (destruction).
    void Release();
    // Zeroes the usable bytes; -1 without pixels.
    int Clear();
    // Queues the buffer for the next image, or (SDK, with externalPixels)
    // caller memory in its place; -1 when not bound.
    int AddToList(int first, int last, void* externalPixels, std::size_t externalBytes = 0);
    // Takes the camera's queued buffers back; -1 when not bound.
    int RemoveFromList();
    // The driver's status of the buffer; -1 when not bound.
    int GetStatus(void* out1, void* out2, int size);
    void ResetEvent();

    void* pPixels = nullptr;     // memory as the driver mapped or allocated it
    void* pExtPixels = nullptr;  // caller memory queued last (SDK)
    HANDLE hEvent = nullptr;     // set by the driver when the buffer is filled
    int iWidth = 0;
    int iHeight = 0;
    int iBits = 0;
    int iAlignUpper = 0;
    int iKind = 0;
    int iBufNr = -1;
    void* pDriver = nullptr;
    int iReqSize = 0;
    int iUsableSize = 0;
    int iList1 = 0;
    int iList2 = 0;
    int iQueued = 0;
    std::uint8_t bBound = 0;
    std::uint8_t bSecondGen = 0;

private:
    bool isSdk() const { return iKind == kKindSdk; }
    int allocateBoard(int size);
    void closeBoardEvent();

    // VQ4_Cam
    struct SdkFunctions {
        void* allocate = nullptr;
        void* free = nullptr;
        void* addEx = nullptr;
        void* addExtern = nullptr;
        void* remove = nullptr;
        void* status = nullptr;
    } m_sdk;
    // the buffer-list drivers; each generation binds its own set
    struct BoardFunctions {
        PFN_GETSIZES getSizes = nullptr;
        PFN_GETBUFFER_STATUS getStatus = nullptr;
        PFN_ADD_BUFFER_TO_LIST add = nullptr;
        PFN_REMOVE_BUFFER_FROM_LIST remove = nullptr;
        PFN_ALLOCATE_BUFFER allocate = nullptr;
        PFN_FREE_BUFFER free = nullptr;
        PFN_SETBUFFER_EVENT setEvent = nullptr;
        PFN_MAP_BUFFER map = nullptr;
        PFN_MAP_BUFFER_EX mapEx = nullptr;  // first generation only, optional
        PFN_UNMAP_BUFFER unmap = nullptr;
    } m_first, m_second;
    BoardFunctions& board() { return bSecondGen ? m_second : m_first; }
};
