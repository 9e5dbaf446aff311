// CKamSlot: creating the camera objects, their open stages, close, reopen
// and removal.
#include "drivers/board/kamslot_dispatch.h"

#include "os/event.h"
#include "os/handles.h"

#include <cstdio>
#include <new>

namespace {
constexpr int kLogBit = 0x2; // the board drivers' log configuration before their open
} // namespace

CKamSlot::~CKamSlot() {
    delete m_lorva;
    m_lorva = nullptr;
    delete m_qorum;
    m_qorum = nullptr;
    delete m_vq4;
    m_vq4 = nullptr;
    m_active = nullptr;
}

// The main frame takes any non-zero answer for "no camera here"; a camera
// object that cannot be allocated is one.
int CKamSlot::OpenVQ4(int board, int index, int openFlags) {
    if (!m_vq4) {
        try {
            m_vq4 = new CKamVQ4(static_cast<DWORD>(openFlags));
        } catch (const std::bad_alloc&) {
            return KAM_ERR_NO_MEMORY;
        }
    }
    m_openFlags = openFlags;
    const int r = m_vq4->PreInit(board, index);
    if (r != 0) {
        delete m_vq4;
        m_vq4 = nullptr;
        m_active = nullptr;
        return r;
    }
    m_board = board;
    m_index = index;
    m_removed = 0;
    m_kamType = m_vq4->GetCamType();
    std::snprintf(m_family, sizeof m_family, "%s", "nyx.camera");
    m_active = m_vq4;
    return 0;
}

int CKamSlot::OpenLorva(int board, int index, int openFlags) {
    m_openFlags = openFlags;
    if (m_demo) {
        // The demo camera runs without a board: whatever its first stage
        // says, the slot keeps it.
        if (!m_lorva) return 0;
        if (openFlags & kLogBit) {
            m_kamType = KAM_LORVA;
            SetLogging(static_cast<DWORD>(openFlags));
        }
        m_lorva->bDemo = 1;
        m_lorva->PreInit(board, index);
        return 0;
    }
    if (!m_lorva) {
        try {
            m_lorva = new CKamLorva();
        } catch (const std::bad_alloc&) {
            return KAM_ERR_NO_MEMORY;
        }
    }
    m_active = m_lorva;
    if (openFlags & kLogBit) {
        // The driver's log configuration is in place before it is bound.
        m_kamType = KAM_LORVA;
        SetLogging(static_cast<DWORD>(openFlags));
        m_active = m_lorva;
    }
    const int r = m_lorva->PreInit(board, index);
    if (r != 0) {
        m_active = nullptr;
        delete m_lorva;
        m_lorva = nullptr;
        return r;
    }
    m_board = board;
    m_index = index;
    m_removed = 0;
    m_kamType = m_lorva->GetCamType();
    std::snprintf(m_family, sizeof m_family, "%s", "Lorvanta");
    return 0;
}

int CKamSlot::OpenQorum(int board, int index, int openFlags) {
    if (!m_qorum) {
        try {
            m_qorum = new CKamQorum();
        } catch (const std::bad_alloc&) {
            return KAM_ERR_NO_MEMORY;
        }
    }
    m_openFlags = openFlags;
    m_active = m_qorum;
    if (openFlags & kLogBit) {
        m_kamType = KAM_QORUM;
        SetLogging(static_cast<DWORD>(openFlags));
        m_active = m_qorum;
    }
    const int r = m_qorum->PreInit(board, index);
    if (r != 0) {
        m_active = nullptr;
        delete m_qorum;
        m_qorum = nullptr;
        return r;
    }
    m_board = board;
    m_index = index;
    m_removed = 0;
    m_kamType = m_qorum->GetCamType();
    std::snprintf(m_family, sizeof m_family, "%s", "Brevisto");
    return 0;
}

void CKamSlot::OpenDemo(std::uint8_t demo, int width, int height, int color, int doubleImage, int bits,
                        int alignUpper) {
    m_demo = demo;
    if (demo != 1) return;
    // One camera object per slot: a demo camera replaces an earlier one.
    delete m_lorva;
    m_lorva = nullptr;
    try {
        m_lorva = new CKamLorva();
    } catch (const std::bad_alloc&) {
        m_active = nullptr;
        return;
    }
    m_lorva->SetImageFormat(demo, width, height, color, doubleImage, bits, alignUpper);
    m_kamType = m_lorva->GetCamType();
    m_active = m_lorva;
}

int CKamSlot::Init(int mode) {
    if (empty()) return KAM_ERR_NO_CAMERA;
    m_initMode = mode;
    return perClass(KAM_ERR_NO_CAMERA, [&](auto* c) { return c->Init(mode); });
}

int CKamSlot::Reopen() {
    int r = 0;
    switch (m_kamType) {
    case KAM_LORVA:
        r = OpenLorva(m_board, m_index, m_openFlags);
        break;
    case KAM_QORUM:
        r = OpenQorum(m_board, m_index, m_openFlags);
        break;
    case KAM_VQ4:
        r = OpenVQ4(m_board, m_index, m_openFlags);
        break;
    default:
        break;
    }
    if (r != 0) return r;
    return Init(m_initMode);
}

int CKamSlot::CloseCam() {
    return perClass(KAM_ERR_NO_CAMERA, [](auto* c) { return c->CloseCam(); });
}

int CKamSlot::SetLogging(DWORD flags) {
    return perClass(KAM_ERR_NO_CAMERA, [&](auto* c) { return c->SetLogging(flags); });
}

// The run flag goes first and the thread is woken after it: a thread that
// waits for the display during playback then finds its run ended and reports
// it, instead of playing one more image and waiting again.
void CKamSlot::SetRemoved() {
    m_removed = 1;
    if (m_active && m_kamType == KAM_VQ4 && m_vq4) {
        CKamBase* camera = m_vq4;
        camera->bRunning = 0;
        if (camera->bReplay && camera->hBufEvent[0]) nyx_SetEvent(camera->hBufEvent[0]);
        if (camera->pThread) camera->hWakeEvent->set();
        // No stop reaches a removed camera: its run ends here, and a
        // recording keeps what its PC recorder holds.
        m_vq4->EndLostRun();
    }
}
