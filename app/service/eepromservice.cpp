#include "service/eepromservice.h"

#include "drivers/vq4/kamvq4.h"
#include "service/eedialog.h"

#include <memory>

namespace nyx::service {

void InstallEEPromService() {
    CKamVQ4::EEPromDialogHook = [](CKamVQ4& camera) {
        // no parent window; the camera object knows its dialog while it runs
        auto dialog = std::make_unique<CEDialog>(nullptr, CEDialog::IDD, &camera);
        void* const before = camera.EEPromDialog;
        camera.EEPromDialog = dialog.get();
        dialog->doModal();
        camera.EEPromDialog = before;
    };
}

}  // namespace nyx::service
