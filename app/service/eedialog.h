// The EEPROM service dialog of one VQ4 camera (template 179): the head
// EEPROM's 512 bytes read into an image, shown and edited in the hex view,
// written back byte by byte (only bytes that differ from what the camera is
// known to hold), verified against the camera, exchanged with .bin files and
// edited field by field in the input mask.
//
// Every access goes through the camera object's bound NYX_ReadHeadEEProm /
// NYX_WriteHeadEEProm on its handle, one byte per call, and every result is
// looked at: a read that fails stops Read and leaves image, reference copy
// and view as they were; a write that fails keeps the reference byte (so the
// next Write tries it again) and is reported with its address.
#pragma once

#include "service/eepromimage.h"

#include "qt/dialog.h"

#include <cstdint>
#include <string>
#include <vector>

class CKamVQ4;

namespace nyx::service {

class CHexEdit;

class CEDialog : public qt::Dialog {
    Q_OBJECT
public:
    enum { IDD = 179 };
    CEDialog(QWidget* parent, int templateId, CKamVQ4* camera);
    ~CEDialog() override;

    // The SDK result of one byte's exchange (0 on success).
    std::uint32_t ReadByte(int address, std::uint8_t* value);
    std::uint32_t WriteByte(int address, std::uint8_t value);

    void OnRead();
    void OnWrite();
    void OnReadFile();
    void OnWriteFile();
    void OnVerify();
    void OnInputMask();

    CHexEdit* hexView() const { return hex_; }
    const EepromImage& image() const { return image_; }
    const EepromImage& reference() const { return reference_; }

protected:
    bool onInitDialog() override;
    void doDataExchange(qt::DataExchange& dx) override;

private:
    void busy(bool on);
    void showView();
    // Runs the file dialog; the chosen path with its remembered folder
    // updated, or empty (cancelled, or a type other than .bin).
    std::string chooseBinFile(bool save);
    std::string errorText(std::uint32_t code) const;

    CHexEdit* hex_ = nullptr;
    CKamVQ4* camera_;
    EepromImage image_{};
    EepromImage reference_{};
};

// Box captions and texts of the dialog.
inline constexpr const char* kEEPromCaption = "Velmora";

}  // namespace nyx::service
