// The EEPROM service dialog over a real camera object: CKamVQ4 bound to
// VQ4_Cam, a simulated camera behind the USB 3.0 stand-in, the dialog run by
// CKamVQ4::OpenEEPromDialog(1) with the user's steps scripted inside it, and
// the EEPROM telegrams the camera received.
#pragma once

#include "drivers/vq4/kamvq4.h"
#include "gui_fixture.h"
#include "service/eedialog.h"
#include "service/hexedit.h"
#include "sim/simulation.h"

#include <QPushButton>
#include <QTest>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace eetest {

// One EEPROM telegram the camera received.
struct Access {
    bool write;
    int address;
    int value;  // the byte written (writes)
    bool operator==(const Access&) const = default;
};

// Saves a grab where a person can look at it (NYX_SCREENSHOT_DIR, when set).
void keepGrab(const QImage& img, const std::string& name);
// 512 bytes, different at every address of a line, with flags and the
// cooling start as a camera head holds them.
std::vector<std::uint8_t> eepromPattern(int seed);
// Clicks a button of a dialog by id, as a user does.
void click(nyx::qt::Dialog& d, int id);
// Puts the hex view's caret on a byte's high nibble (keys from the top).
void caretTo(nyx::service::CHexEdit& hex, int address);
// Types a byte as two nibbles at the caret.
void typeByte(nyx::service::CHexEdit& hex, std::uint8_t value);
std::vector<std::uint8_t> viewBytes(const nyx::service::CEDialog& d);

class EEDialogTest : public nyx::qt::testing::GuiTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the dialog through the camera object with the user's steps.
    void run(const std::function<void(nyx::service::CEDialog&)>& steps);
    // The EEPROM telegrams since the last call.
    std::vector<Access> accesses();
    std::vector<std::uint8_t> cameraBytes() const { return sim->eeprom(); }

    std::unique_ptr<CKamVQ4> cam;
    std::shared_ptr<nyx::sim::Camera> sim;
};

}  // namespace eetest
