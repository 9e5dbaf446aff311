// The slot's dispatch by KamType, shared by the files of CKamSlot.
#pragma once

#include "drivers/board/kamlorva.h"
#include "drivers/board/kamqorum.h"
#include "drivers/board/kamslot.h"
#include "drivers/vq4/kamvq4.h"

// Hands the typed pointer of a Lorva or Qorum slot to board, that of a VQ4 slot to vq4, and casts
// the result to R. An empty slot or another type yields missing.
template <class R, class B, class V> R CKamSlot::perClass(R missing, B&& board, V&& vq4) {
    if (!m_active) return missing;
    switch (m_kamType) {
    case KAM_LORVA:
        return static_cast<R>(board(m_lorva));
    case KAM_QORUM:
        return static_cast<R>(board(m_qorum));
    case KAM_VQ4:
        return static_cast<R>(vq4(m_vq4));
    default:
        return missing;
    }
}

// An empty slot or a type outside these three calls nothing, unreported.
template <class B, class V> void CKamSlot::perClassDo(B&& board, V&& vq4) {
    if (!m_active) return;
    if (m_kamType == KAM_LORVA) board(m_lorva);
    if (m_kamType == KAM_QORUM) board(m_qorum);
    if (m_kamType == KAM_VQ4) vq4(m_vq4);
}
