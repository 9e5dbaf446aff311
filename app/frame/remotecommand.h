// The remote-control mailbox as the frame serves it: another program of the
// same user fills the block "VELMORA_CONTROL_CMD" and rings the instance over
// its local socket (see instancechannel.h). The service is off unless the
// registry value "RemoteControl" is 1. The frame copies the block once,
// checks the copy and works only on it; it writes back the slot count, the
// reply and the tag. Every request is logged.
#pragma once

#include "velmora_remote.h"

#include <cstdint>
#include <functional>

// Error codes the mailbox answers in place of a camera's.
inline constexpr std::int32_t kRemoteWrongParameter = static_cast<std::int32_t>(0xA0104001u);  // malformed request
inline constexpr std::int32_t kRemoteNotSupported = static_cast<std::int32_t>(0x80104006u);    // board camera

// The registry value "RemoteControl" is 1 (missing or any other value: off).
bool RemoteControlEnabled();

// What a copied request asks for, checked against the slots in use.
enum class RemoteRequestKind { NoRequest, CountQuery, Telegram, Malformed };
RemoteRequestKind ClassifyRemoteRequest(const RemoteCommandBlock& copy, int numSlots);

// Seam: runs right after the block was copied, with the shared block itself
// (for checks that later changes of the block do not reach the camera).
void SetRemoteBlockCopiedHook(std::function<void(RemoteCommandBlock* shared)> hook);
