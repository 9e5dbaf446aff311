/*
 * Binds conversion and dialog functions by name and moves one set of display settings between the
 * registry, a converter and a dialog. ConvertSettings keeps two blocks: the registry calls,
 * Validate and ReadFromConverter work on stRead, while ApplyToConverter, the dialog calls and
 * LimitRange work on stApplied. Loading from the registry therefore ends with Validate and then
 * Commit. BindFunctions has to come before the converter and dialog calls. ColorSettings is a flat
 * record of similar values that is compared by field and copied as bytes.
 */
#include "camera/convertsettings.h"

#include "os/library.h"
#include "controls/monitorrect.h"
#include "services/registryvalues.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// The target is overwritten even when the name is missing, so a failed lookup leaves null and not
// a pointer from an earlier library.
template <class F>
bool BindName(void* library, const char* name, F& out) {
    out = reinterpret_cast<F>(nyx::os::librarySymbol(library, name));
    return out != nullptr;
}

int ConvertFunctions::BindConversion(void* library) {
    // The chain stops at the first missing name and the pointers after it keep what they held, so
    // on an error the set must not be used as a whole.
    const bool ok = BindName(library, "NYX_ConvertCreate", ConvertCreate) &&
                    BindName(library, "NYX_ConvertDelete", ConvertDelete) &&
                    BindName(library, "NYX_ConvertGet", ConvertGet) &&
                    BindName(library, "NYX_ConvertSetDisplay", ConvertSetDisplay) &&
                    BindName(library, "NYX_ConvertSetBayer", ConvertSetBayer) &&
                    BindName(library, "NYX_ConvertSetFilter", ConvertSetFilter) &&
                    BindName(library, "NYX_ConvertSetSensorInfo", ConvertSetSensorInfo) &&
                    BindName(library, "NYX_LoadPseudoLut", LoadPseudoLut) &&
                    BindName(library, "NYX_Convert16TO8", Convert16TO8) &&
                    BindName(library, "NYX_Convert16TO24", Convert16TO24) &&
                    BindName(library, "NYX_Convert16TOCOL", Convert16TOCOL) &&
                    BindName(library, "NYX_Convert16TOPSEUDO", Convert16TOPSEUDO) &&
                    BindName(library, "NYX_Convert16TOCOL16", Convert16TOCOL16) &&
                    BindName(library, "NYX_GetWhiteBalance", GetWhiteBalance) &&
                    BindName(library, "NYX_GetColorValues", GetColorValues);
    return ok ? 0 : KAM_ERR_CONV_NAME;
}

int ConvertFunctions::BindDialog(void* library) {
    const bool ok = BindName(library, "NYX_OpenConvertDialog", OpenConvertDialog) &&
                    BindName(library, "NYX_CloseConvertDialog", CloseConvertDialog) &&
                    BindName(library, "NYX_GetStatusConvertDialog", GetStatusConvertDialog) &&
                    BindName(library, "NYX_SetConvertDialog", SetConvertDialog) &&
                    BindName(library, "NYX_GetConvertDialog", GetConvertDialog) &&
                    BindName(library, "NYX_SetDataToDialog", SetDataToDialog);
    return ok ? 0 : KAM_ERR_CONV_NAME;
}

namespace {

// The nested blocks need their own sizes besides the outer one, because ApplyToConverter hands
// them to the library one at a time.
void setSizes(ConvertParams& p) {
    p.wSize = sizeof(ConvertParams);
    p.stDisplay.wSize = sizeof(ConvertDisplay);
    p.stBayer.wSize = sizeof(ConvertBayer);
    p.stFilter.wSize = sizeof(ConvertFilter);
    p.stSensor.wSize = sizeof(ConvertSensorInfo);
}

// A REG_DWORD value, or the default when it is missing or of another size.
std::int32_t readDword(const char* subkey, const char* format, int half, const char* kind, std::int32_t def) {
    char name[64];
    // Half 1 in colour turns "Min %d%s" into "Min 1Col", so each half keeps separate values for
    // colour and black-and-white.
    std::snprintf(name, sizeof name, format, half, kind);
    std::int32_t value = 0;
    unsigned size = sizeof value;
    if (ReadRegistryValue(subkey, name, &value, &size, nyx::os::HKEY_CURRENT_USER) != 0 || size != sizeof value)
        return def;
    return value;
}

void writeDword(const char* subkey, const char* format, int half, const char* kind, std::int32_t value) {
    char name[64];
    std::snprintf(name, sizeof name, format, half, kind);
    WriteRegistryValue(subkey, name, nyx::os::REG_DWORD, &value, sizeof value, nyx::os::HKEY_CURRENT_USER);
}

// An outlier goes back to the default, not to the nearest bound: a gamma of 300 becomes 100, not
// 250.
void resetOutside(std::int32_t& v, int lo, int hi, int def) {
    if (v < lo || v > hi) v = def;
}

}  // namespace

ConvertSettings::ConvertSettings() {
    // Clearing comes before setSizes, since it would wipe the size fields.
    std::memset(&stRead, 0, sizeof stRead);
    std::memset(&stApplied, 0, sizeof stApplied);
    setSizes(stRead);
    setSizes(stApplied);
}

int ConvertSettings::BindFunctions(void* convLibrary, void* dialogLibrary) {
    if (!convLibrary) return KAM_ERR_CONV_NAME;
    const bool ok = BindName(convLibrary, "NYX_ConvertGet", pConvertGet) &&
                    BindName(convLibrary, "NYX_ConvertSetDisplay", pSetDisplay) &&
                    BindName(convLibrary, "NYX_ConvertSetBayer", pSetBayer) &&
                    BindName(convLibrary, "NYX_ConvertSetFilter", pSetFilter) &&
                    BindName(convLibrary, "NYX_ConvertSetSensorInfo", pSetSensorInfo) &&
                    BindName(convLibrary, "NYX_GetMaxLimit", pGetMaxLimit);
    if (!ok) return KAM_ERR_CONV_NAME;
    // Cleared first, so that binding again without a dialog library leaves no old pointers;
    // GetFromDialog and SetToDialog then do nothing and answer 0.
    pSetDialog = nullptr;
    pGetDialog = nullptr;
    if (!dialogLibrary) return 0;
    const bool dlg = BindName(dialogLibrary, "NYX_SetConvertDialog", pSetDialog) &&
                     BindName(dialogLibrary, "NYX_GetConvertDialog", pGetDialog);
    return dlg ? 0 : KAM_ERR_CONV_NAME;
}

int ConvertSettings::LoadFromRegistry(const char* subkey, int half, int colour) {
    const char* kind = colour ? "Col" : "BW";
    ConvertDisplay& d = stRead.stDisplay;
    d.iMin = readDword(subkey, "Min %d%s", half, kind, 0);
    d.iMax = readDword(subkey, "Max %d%s", half, kind, iMaxValue);
    d.iContrast = readDword(subkey, "Contrast %d%s", half, kind, 0);
    // The default 0 lies outside the 40 to 250 that Validate accepts, so a missing gamma ends up
    // as 100.
    d.iGamma = readDword(subkey, "Gamma %d%s", half, kind, 0);
    // For black-and-white the four colour fields keep what stRead already held; a colour
    // temperature still 0 from the constructor becomes 6500 in Validate.
    if (colour) {
        d.iColorTemp = readDword(subkey, "Temp %d%s", half, kind, 6500);
        d.iTint = readDword(subkey, "Tint %d%s", half, kind, 0);
        d.iSaturation = readDword(subkey, "Saturation %d%s", half, kind, 0);
        d.iVibrance = readDword(subkey, "Vibrance %d%s", half, kind, 0);
    }
    LutPosX = readDword(subkey, "LutPosX %d%s", half, kind, 0);
    LutPosY = readDword(subkey, "LutPosY %d%s", half, kind, 0);
    // Registry values can be edited by hand, so they are brought into range before Commit.
    Validate();
    Commit();
    return 0;
}

int ConvertSettings::SaveToRegistry(const char* subkey, int half, int colour) {
    // Corrects stRead in place, so saving can change the values held as well as those written.
    // What GetFromDialog has put into stApplied is not looked at here.
    Validate();
    const char* kind = colour ? "Col" : "BW";
    const ConvertDisplay& d = stRead.stDisplay;
    writeDword(subkey, "Contrast %d%s", half, kind, d.iContrast);
    writeDword(subkey, "Gamma %d%s", half, kind, d.iGamma);
    writeDword(subkey, "Min %d%s", half, kind, d.iMin);
    writeDword(subkey, "Max %d%s", half, kind, d.iMax);
    if (colour) {
        writeDword(subkey, "Temp %d%s", half, kind, d.iColorTemp);
        writeDword(subkey, "Tint %d%s", half, kind, d.iTint);
        writeDword(subkey, "Saturation %d%s", half, kind, d.iSaturation);
        writeDword(subkey, "Vibrance %d%s", half, kind, d.iVibrance);
    }
    writeDword(subkey, "LutPosX %d%s", half, kind, LutPosX);
    writeDword(subkey, "LutPosY %d%s", half, kind, LutPosY);
    return 0;
}

void ConvertSettings::Validate() {
    ConvertDisplay& d = stRead.stDisplay;
    // With iMaxValue 4095, a minimum of 5000 becomes 0 and a maximum of 5000 becomes 4095: a bad
    // limit opens the range on its side.
    if (d.iMin > iMaxValue || d.iMin < 0) d.iMin = 0;
    if (d.iMax > iMaxValue || d.iMax < 0) d.iMax = iMaxValue;
    // Equal limits would leave an empty range, so they are moved one apart: 500 and 500 become 499
    // and 500, while 0 and 0 become 0 and 1, as the minimum must not turn negative.
    if (d.iMin == d.iMax) {
        if (d.iMin != 0)
            d.iMin = d.iMax - 1;
        else
            d.iMax = 1;
    }
    resetOutside(d.iContrast, -100, 100, 0);
    resetOutside(d.iTint, -100, 100, 0);
    resetOutside(d.iSaturation, -100, 100, 0);
    resetOutside(d.iVibrance, -100, 100, 0);
    resetOutside(d.iGamma, 40, 250, 100);
    resetOutside(d.iColorTemp, 1000, 20000, 6500);
    // Keep the dialog on the desktop. Without a GUI there are no monitors
    // to keep it on, and the position stays as it is.
    if (g_DesktopRect.right() > g_DesktopRect.left() && g_DesktopRect.bottom() > g_DesktopRect.top())
        g_DesktopRect.ClampPosition(LutPosX, LutPosY, 200, 200);
}

// Fills stRead alone; stApplied, which the dialog and the setters use, stays as it was.
int ConvertSettings::ReadFromConverter(void* converter) {
    if (!pConvertGet || !converter) return KAM_ERR_CONV_NAME;
    return pConvertGet(converter, &stRead);
}

int ConvertSettings::ApplyToConverter(void* converter) {
    if (!pSetDisplay || !converter) return KAM_ERR_CONV_NAME;
    // The first error ends the sequence and is returned; blocks sent before it stay set in the
    // converter.
    int r = pSetDisplay(converter, &stApplied.stDisplay);
    if (r == 0) r = pSetBayer(converter, &stApplied.stBayer);
    if (r == 0) r = pSetFilter(converter, &stApplied.stFilter);
    if (r == 0) r = pSetSensorInfo(converter, &stApplied.stSensor);
    return r;
}

// Without a bound dialog this counts as success and stApplied keeps its values.
int ConvertSettings::GetFromDialog(void* dialog) {
    if (!pGetDialog) return 0;
    return pGetDialog(dialog, &stApplied);
}

int ConvertSettings::SetToDialog(void* dialog) {
    if (!pSetDialog) return 0;
    return pSetDialog(dialog, &stApplied);
}

void ConvertSettings::LimitRange(int minimum, int maximum, bool colourLimit) {
    ConvertDisplay& d = stApplied.stDisplay;
    d.iMin = minimum;
    d.iMax = maximum;
    // The clamp keeps the shift below valid and gives a cleared sensor block, with depth 0, one
    // bit. A depth of 12 makes full 4095.
    const int bits = std::clamp(stApplied.stSensor.iBitDepth, 1, 16);
    const int full = (1 << bits) - 1;
    if (colourLimit && pGetMaxLimit) {
        float r = 1.0f, g = 1.0f, b = 1.0f;
        pGetMaxLimit(&r, &g, &b, static_cast<float>(d.iColorTemp), static_cast<float>(d.iTint), bits);
        const float hi = std::max({r, g, b});
        const float lo = std::min({r, g, b});
        // Skips the colour limits when no factor is positive, which also avoids dividing by zero.
        if (hi > 0.0f) {
            // With full 4095 and factors 2.0, 1.0 and 0.5, maxLimit is 2047 and minLimit is 1023
            // (0.5 x 4095 / 2.0, cut down). The largest factor times 2047 gives 4094, still within
            // full scale.
            const int maxLimit = static_cast<int>(static_cast<float>(full) / hi);
            const int minLimit = static_cast<int>(lo * static_cast<float>(full) / hi);
            if (d.iMax > maxLimit) d.iMax = maxLimit;
            if (d.iMin > minLimit) d.iMin = minLimit;
        }
    }
    if (d.iMin < 1) d.iMin = 1;
    if (d.iMax > full) d.iMax = full;
    // Runs last because the steps above can push the maximum below the minimum: 3000 and 2047
    // become 2046 and 2047. Equal limits stay equal here, unlike in Validate.
    if (d.iMin > d.iMax) d.iMin = d.iMax - 1;
}

// ---- ColorSettings -------------------------------------------------------

void ColorSettings::Init() {
    // Overwrites the whole object as raw bytes, so the class must stay free of virtual functions
    // and of members with constructors. The size is set afterwards for the same reason as in
    // ConvertSettings.
    std::memset(this, 0, sizeof *this);
    wSize = sizeof(ColorSettings);
}

// The maximum comes before the minimum in the arguments; as all are int, a swap would compile and
// report a difference. wSize is not compared.
int ColorSettings::IsDifferent(int contrast, int saturation, int tint, int vibrance, int colorTemp, int gamma,
                               int maximum, int minimum) const {
    return (contrast != sContrast || saturation != sSaturation || tint != sTint || vibrance != sVibrance ||
            colorTemp != wColorTemp || gamma != wGamma || maximum != wMax || minimum != wMin)
               ? 1
               : 0;
}

void ColorSettings::CopyTo(ColorSettings& other) const {
    // The copy starts behind the two bytes of the size field and covers a fixed 28 bytes, so a
    // member added beyond them would not be copied. The target's size is set here, so it needs no
    // Init first.
    std::memcpy(reinterpret_cast<BYTE*>(&other) + 2, reinterpret_cast<const BYTE*>(this) + 2, 28);
    other.wSize = sizeof(ColorSettings);
}

void ColorSettings::CopyFrom(const ColorSettings& other) {
    // Leaves this record's own wSize alone, so Init must have set it before.
    std::memcpy(reinterpret_cast<BYTE*>(this) + 2, reinterpret_cast<const BYTE*>(&other) + 2, 28);
}
