// The display conversion's records: the entry points bound from the
// conversion libraries, the parameter record the program keeps per converter
// (read-back and applied copy, registry persistence, validation) and the
// colour settings block the VQ4 camera exchanges with the camera.
#pragma once

#include "nyx_conv.h"

#include <cstdint>

// Result of a binding that found a library but not one of its names, and of a
// missing library.
constexpr std::int32_t KAM_ERR_CONV_NAME = static_cast<std::int32_t>(0x80104003u);
constexpr std::int32_t KAM_ERR_CONV_LIBRARY = static_cast<std::int32_t>(0x80104004u);

// The 21 entry points of NYX_Conv (15) and NYX_CDlg (6), in binding order.
struct ConvertFunctions {
    PFN_NYX_ConvertCreate ConvertCreate = nullptr;
    PFN_NYX_ConvertDelete ConvertDelete = nullptr;
    PFN_NYX_ConvertGet ConvertGet = nullptr;
    PFN_NYX_ConvertSetDisplay ConvertSetDisplay = nullptr;
    PFN_NYX_ConvertSetBayer ConvertSetBayer = nullptr;
    PFN_NYX_ConvertSetFilter ConvertSetFilter = nullptr;
    PFN_NYX_ConvertSetSensorInfo ConvertSetSensorInfo = nullptr;
    PFN_NYX_LoadPseudoLut LoadPseudoLut = nullptr;
    PFN_NYX_Convert16TO8 Convert16TO8 = nullptr;
    PFN_NYX_Convert16TO24 Convert16TO24 = nullptr;
    PFN_NYX_Convert16TOCOL Convert16TOCOL = nullptr;
    PFN_NYX_Convert16TOPSEUDO Convert16TOPSEUDO = nullptr;
    PFN_NYX_Convert16TOCOL16 Convert16TOCOL16 = nullptr;
    PFN_NYX_GetWhiteBalance GetWhiteBalance = nullptr;
    PFN_NYX_GetColorValues GetColorValues = nullptr;
    PFN_NYX_OpenConvertDialog OpenConvertDialog = nullptr;
    PFN_NYX_CloseConvertDialog CloseConvertDialog = nullptr;
    PFN_NYX_GetStatusConvertDialog GetStatusConvertDialog = nullptr;
    PFN_NYX_SetConvertDialog SetConvertDialog = nullptr;
    PFN_NYX_GetConvertDialog GetConvertDialog = nullptr;
    PFN_NYX_SetDataToDialog SetDataToDialog = nullptr;

    // Binds the 15 conversion names; KAM_ERR_CONV_NAME when one is missing.
    int BindConversion(void* library);
    // Binds the six dialog names; KAM_ERR_CONV_NAME when one is missing.
    int BindDialog(void* library);
};

// One converter's record.
class ConvertSettings {
public:
    ConvertSettings();

    void SetMaxValue(int value) { iMaxValue = value; }
    int GetMaxValue() const { return iMaxValue; }
    int BindFunctions(void* convLibrary, void* dialogLibrary);
    // Values under "Software\NYX\<subkey>" of HKEY_CURRENT_USER.
    int LoadFromRegistry(const char* subkey, int half, int colour);
    int SaveToRegistry(const char* subkey, int half, int colour);
    void Validate();
    void Commit() { stApplied = stRead; }
    int ReadFromConverter(void* converter);
    int ApplyToConverter(void* converter);
    int GetFromDialog(void* dialog);
    int SetToDialog(void* dialog);
    void LimitRange(int minimum, int maximum, bool colourLimit);

    ConvertParams stRead{};     // read-back copy
    ConvertParams stApplied{};  // what the program sends
    std::int32_t LutPosX = -1;
    std::int32_t LutPosY = -1;
    std::int32_t iMaxValue = 0;

    PFN_NYX_ConvertGet pConvertGet = nullptr;
    PFN_NYX_ConvertSetDisplay pSetDisplay = nullptr;
    PFN_NYX_ConvertSetBayer pSetBayer = nullptr;
    PFN_NYX_ConvertSetFilter pSetFilter = nullptr;
    PFN_NYX_ConvertSetSensorInfo pSetSensorInfo = nullptr;
    PFN_NYX_SetConvertDialog pSetDialog = nullptr;
    PFN_NYX_GetConvertDialog pGetDialog = nullptr;
    PFN_NYX_GetMaxLimit pGetMaxLimit = nullptr;
};

// The camera's colour settings block (216 bytes).
struct ColorSettings {
    WORD wSize;
    SHORT sSaturation;   // 2
    SHORT sVibrance;     // 4
    WORD wColorTemp;     // 6
    SHORT sTint;         // 8
    WORD wValue10, wValue12, wValue14;
    SHORT sContrast;     // 16
    WORD wGamma;         // 18
    WORD wValue20, wValue22;
    WORD wMin;           // 24
    WORD wMax;           // 26
    WORD wValue28;
    BYTE bRest[186];

    void Init();
    int IsDifferent(int contrast, int saturation, int tint, int vibrance, int colorTemp, int gamma, int maximum,
                    int minimum) const;
    void CopyTo(ColorSettings& other) const;
    void CopyFrom(const ColorSettings& other);
};
static_assert(sizeof(ColorSettings) == 216);
static_assert(offsetof(ColorSettings, sContrast) == 16 && offsetof(ColorSettings, wMin) == 24 &&
              offsetof(ColorSettings, wValue28) == 28);
