// Hooks the EEPROM service dialog into the VQ4 camera class: after this,
// CKamVQ4::OpenEEPromDialog(1) runs CEDialog modally for that camera (the
// camera class itself stays free of widgets).
#pragma once

namespace nyx::service {

void InstallEEPromService();

}  // namespace nyx::service
