/*
 * Serves one request that another program left in a shared memory block. The handler copies the
 * block, classifies the copy, and then either answers by itself or hands the command bytes to the
 * camera's slot. Index and lengths come from the copy alone, so the values that were checked are
 * the values used. Reply data goes into the block ahead of the tag that announces it. The result
 * is 1 when served, 0 when nothing was carried out, otherwise an error code.
 */
#include "frame/remotecommand.h"

#include "camera/kambase.h"
#include "drivers/board/kamslot.h"
#include "frame/mainframe.h"
#include "os/shm.h"
#include "services/logfile.h"
#include "services/registryvalues.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace {

std::function<void(RemoteCommandBlock*)>& copiedHook() {
    static std::function<void(RemoteCommandBlock*)> hook;
    return hook;
}

void logRequest(const RemoteCommandBlock& copy, long long result, const char* what) {
    unsigned code = 0;
    // Malformed requests are logged too, so the length is tested before the bytes are read. The
    // low byte comes first: 0x10, 0x01 is logged as 0x0110.
    if (copy.commandLength >= 2 && copy.commandLength <= VELMORA_REMOTE_AREA_SIZE)
        code = static_cast<unsigned>(copy.command[0] | (copy.command[1] << 8));
    char line[200];
    std::snprintf(line, sizeof line, "Remote command: camera %u, code 0x%04X, length %u, reply length %u: %s, result %lld\n",
                  copy.cameraIndex, code, copy.commandLength, copy.replyLength, what, result);
    g_LogFile.WriteText(line);
}

}  // namespace

bool RemoteControlEnabled() {
    DWORD on = 0;
    unsigned size = sizeof on;
    // A stored value of another size counts as off, whatever its bytes are.
    if (ReadRegistryValue("Velmora", "RemoteControl", &on, &size, nyx::os::HKEY_CURRENT_USER) != 0 ||
        size != sizeof on)
        return false;
    return on == 1;
}

RemoteRequestKind ClassifyRemoteRequest(const RemoteCommandBlock& copy, int numSlots) {
    if (copy.tag != VELMORA_REMOTE_REQUEST_TAG) return RemoteRequestKind::NoRequest;
    // Comes before the range check below, because a count query names no slot and would not have
    // to pass it.
    if (copy.cameraIndex == VELMORA_REMOTE_COUNT_QUERY) return RemoteRequestKind::CountQuery;
    // A negative count becomes 0, so each index is refused; a count above kSlots is cut to kSlots,
    // because OnRemoteCommand uses the accepted index on the slot arrays.
    const int inUse = numSlots < 0 ? 0 : (numSlots > MainFrameState::kSlots ? MainFrameState::kSlots : numSlots);
    if (copy.cameraIndex >= inUse || copy.commandLength > VELMORA_REMOTE_AREA_SIZE ||
        copy.replyLength > VELMORA_REMOTE_AREA_SIZE)
        return RemoteRequestKind::Malformed;
    return RemoteRequestKind::Telegram;
}

void SetRemoteBlockCopiedHook(std::function<void(RemoteCommandBlock* shared)> hook) {
    copiedHook() = std::move(hook);
}

LRESULT CMainFrame::OnRemoteCommand(WPARAM, LPARAM) {
    if (!camerasInitialised) return 0;
    const auto shm = nyx::os::SharedMemory::openExisting(VELMORA_REMOTE_BLOCK_NAME);
    RemoteCommandBlock copy{};
    if (!shm) {
        logRequest(copy, 0, "no mailbox block");
        return 0;
    }
    if (shm->size() < sizeof(RemoteCommandBlock)) {
        logRequest(copy, kRemoteWrongParameter, "mailbox block too small");
        return kRemoteWrongParameter;
    }
    // One copy: the other program may change the block at any time from here on.
    auto* shared = static_cast<RemoteCommandBlock*>(shm->data());
    std::memcpy(&copy, shared, sizeof copy);
    if (copiedHook()) copiedHook()(shared);

    auto writeTag = [shared](std::uint32_t tag) { std::memcpy(&shared->tag, &tag, sizeof tag); };
    LRESULT result = 0;
    switch (ClassifyRemoteRequest(copy, numSlots)) {
    case RemoteRequestKind::NoRequest:
        writeTag(VELMORA_REMOTE_REPLY_NO_REQUEST);
        logRequest(copy, 0, "no request tag");
        return 0;
    case RemoteRequestKind::CountQuery: {
        // The demo camera occupies a slot, so numSlots is 1 there; the caller is told 0 and gets a
        // tag of its own for it.
        const std::uint16_t count = demoMode ? 0 : static_cast<std::uint16_t>(numSlots);
        std::memcpy(&shared->slotCount, &count, sizeof count);
        writeTag(demoMode ? VELMORA_REMOTE_REPLY_DEMO : VELMORA_REMOTE_REPLY_COUNT);
        logRequest(copy, 1, "slot count");
        return 1;
    }
    case RemoteRequestKind::Malformed:
        writeTag(VELMORA_REMOTE_REPLY_FAILED);
        logRequest(copy, kRemoteWrongParameter, "refused: wrong parameter");
        return kRemoteWrongParameter;
    case RemoteRequestKind::Telegram: break;
    }

    const int camera = copy.cameraIndex;
    CKamSlot* slot = camSlots[camera];
    // The demo camera ends here as well: the scan leaves its camPresent at 0.
    if (!slot || !camPresent[camera] || !camEnabled[camera]) {
        logRequest(copy, 0, "no camera in the slot");
        return 0;  // the request stays for a camera that may come
    }
    if ((slot->GetCamType() & 0xFF) != KAM_VQ4) {
        // Board cameras take no telegrams: an empty reply, never a stale one.
        const std::uint16_t none = 0;
        std::memcpy(&shared->replyLength, &none, sizeof none);
        std::memset(shared->reply, 0, sizeof shared->reply);
        writeTag(VELMORA_REMOTE_REPLY_FAILED);
        logRequest(copy, kRemoteNotSupported, "not supported by the camera");
        return kRemoteNotSupported;
    }
    std::uint8_t reply[VELMORA_REMOTE_AREA_SIZE] = {};
    // Both lengths were limited to the area size by ClassifyRemoteRequest. The camera fills a
    // local buffer, so after a failed call the reply area of the block is as it was and only the
    // tag changes.
    const int r = slot->ControlCommandCall(copy.command, copy.commandLength, reply, copy.replyLength);
    if (r == 0) {
        std::memcpy(shared->reply, reply, copy.replyLength);
        writeTag(VELMORA_REMOTE_REPLY_DONE);
        result = 1;
        logRequest(copy, result, "done");
    } else {
        writeTag(VELMORA_REMOTE_REPLY_FAILED);
        // Widened as a signed value: a code with the top bit set, such as 0xA0104001, stays
        // negative in the result.
        result = static_cast<LRESULT>(static_cast<std::int32_t>(r));
        logRequest(copy, result, "camera call failed");
    }
    return result;
}
