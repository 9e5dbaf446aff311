// CKamBase: binding of the conversion libraries, creation of the converters
// and the display settings per camera in the registry.
#include "camera/kambase.h"

#include "os/library.h"
#include "services/registryvalues.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <algorithm>

// Binds the conversion and dialog libraries at run time, builds the converters from them and
// carries the display settings between the registry, the settings records and the converters. The
// calls share the function table stConvFn and the converter handles, so their order matters: the
// libraries are bound first, then the converters are created, then the stored settings are loaded
// into them. Saving reads the converters back and so belongs before the release, which deletes
// them and unloads the libraries.
int CKamBase::LoadConvertLibraries() {
    if (!hConvLib) hConvLib = LoadDllLogged("NYX_Conv");
    // A return from here on leaves the handles loaded so far in place; a later call reuses them,
    // and ReleaseConverters frees them.
    if (!hConvLib) return KAM_ERR_CONV_LIBRARY;
    if (stConvFn.BindConversion(hConvLib) != 0) return KAM_ERR_CONV_NAME;
    if (!hConvDlgLib) hConvDlgLib = LoadDllLogged("NYX_CDlg");
    if (!hConvDlgLib) return KAM_ERR_CONV_LIBRARY;
    if (stConvFn.BindDialog(hConvDlgLib) != 0) return KAM_ERR_CONV_NAME;
    for (ConvertSettings* r : {&stConvBW[0], &stConvBW[1], &stConvColor[0], &stConvColor[1]}) {
        if (r->BindFunctions(hConvLib, hConvDlgLib) != 0) return KAM_ERR_CONV_NAME;
    }
    return 0;
}

void CKamBase::ReleaseConverters() {
    // Dialogs and converters are closed through functions inside the libraries, so this has to
    // happen before the table is cleared and the libraries are freed. The null tests let the
    // method run again, or after a load that failed half way.
    if (hConvDlgBW && stConvFn.CloseConvertDialog) stConvFn.CloseConvertDialog(hConvDlgBW);
    if (hConvDlgColor && stConvFn.CloseConvertDialog) stConvFn.CloseConvertDialog(hConvDlgColor);
    hConvDlgBW = hConvDlgColor = nullptr;
    bConvDlgOpenBW = bConvDlgOpenColor = 0;
    // Every converter but the two aliases.
    void** owned[] = {&hConvBW[0], &hConvBW[1], &hConvColor[0], &hConvColor[1], &hConvPseudo[0], &hConvPseudo[1],
                      &hConvColor16};
    for (void** h : owned) {
        if (*h && stConvFn.ConvertDelete) stConvFn.ConvertDelete(*h);
        *h = nullptr;
    }
    // Index 2 held the same handle as index 0, which is deleted by now, so it is only cleared.
    hConvBW[2] = hConvColor[2] = nullptr;
    std::free(pRgb16);
    pRgb16 = nullptr;
    iColor16Width = iColor16Height = 0;
    delete[] pFftInput;
    pFftInput = nullptr;
    // With an empty table, the later tests for a function pointer fail instead of leading to a
    // call into an unloaded library.
    stConvFn = ConvertFunctions{};
    // The settings records keep bindings of their own to the same two libraries, so these go
    // before the unloading too.
    for (ConvertSettings* r : {&stConvBW[0], &stConvBW[1], &stConvColor[0], &stConvColor[1]})
        r->BindFunctions(nullptr, nullptr);
    if (hConvDlgLib) nyx::os::freeLibrary(hConvDlgLib);
    if (hConvLib) nyx::os::freeLibrary(hConvLib);
    hConvDlgLib = hConvLib = nullptr;
    if (hCircleLib) nyx::os::freeLibrary(hCircleLib);
    hCircleLib = nullptr;
}

// The library is loaded at the first call and stays until ReleaseConverters. It works on the raw
// pixels of the current image and needs no converter; the result of the library's function is
// passed on unchanged.
int CKamBase::FindCircles(int value1, int value2, int value3, int value4, int value5, int value6, int value7) {
    using FindCirclesFn = INT (*)(const WORD* pixels, INT width, INT height, INT, INT, INT, INT, INT, INT, INT);
    if (!hCircleLib) hCircleLib = LoadDllLogged("NYX_FC");
    if (!hCircleLib) return KAM_ERR_CONV_LIBRARY;
    const auto find = reinterpret_cast<FindCirclesFn>(nyx::os::librarySymbol(hCircleLib, "NYX_FindCircles"));
    if (!find) return KAM_ERR_CONV_LIBRARY;
    return find(stActImage.pixels, iActWidth, iActHeight, value1, value2, value3, value4, value5, value6, value7);
}

int CKamBase::CreateConverters() {
    if (bDemo) {
        iBitDepth = iFormatBits;
        iAlignUpper = iFormatAlignUpper;
    } else {
        iBitDepth = 12;
        iAlignUpper = 0;
    }
    // The largest pixel value of the depth: 12 bits give 4095, 16 bits give 65535.
    const int full = (1 << iBitDepth) - 1;
    // Converters of an earlier open go first (the two aliases are not owned).
    void** owned[] = {&hConvBW[0],     &hConvBW[1],     &hConvColor[0], &hConvColor[1],
                      &hConvPseudo[0], &hConvPseudo[1], &hConvColor16};
    for (void** h : owned) {
        if (*h && stConvFn.ConvertDelete) stConvFn.ConvertDelete(*h);
        *h = nullptr;
    }
    hConvBW[2] = hConvColor[2] = nullptr;
    // Missing libraries are no error here: the call returns 0 with all converter handles null,
    // which is why the users of the handles test them first.
    if (!bConvAvailable || !stConvFn.ConvertCreate) return 0;

    static const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(dColorMatrix, kIdentity, sizeof dColorMatrix);
    ConvertSensorInfo sensor{};
    sensor.wSize = sizeof sensor;
    sensor.iBitDepth = iBitDepth;
    sensor.iFlags = (iColor > 0 ? CONV_SENSOR_COLOR : 0) | (iAlignUpper == 1 ? CONV_SENSOR_UPPER : 0);
    sensor.iSensorParam = iSensorParam;
    std::memcpy(sensor.dColorMatrix, dColorMatrix, sizeof dColorMatrix);
    sensor.iCamIndex = iCamIndex;

    stConvFn.ConvertCreate(&hConvBW[0], &sensor, CONV_TYPE_BW);
    stConvFn.ConvertCreate(&hConvBW[1], &sensor, CONV_TYPE_BW);
    // An alias, not a third converter: a setting made on index 0 also holds for index 2. Deleting
    // both would delete one converter twice.
    hConvBW[2] = hConvBW[0];
    stConvFn.ConvertCreate(&hConvColor[0], &sensor, CONV_TYPE_COLOR);
    stConvFn.ConvertCreate(&hConvColor[1], &sensor, CONV_TYPE_COLOR);
    hConvColor[2] = hConvColor[0];
    stConvFn.ConvertCreate(&hConvPseudo[0], &sensor, CONV_TYPE_PSEUDO);
    stConvFn.ConvertCreate(&hConvPseudo[1], &sensor, CONV_TYPE_PSEUDO);
    stConvFn.ConvertCreate(&hConvColor16, &sensor, CONV_TYPE_COLOR16);

    std::memset(iConvCheck, 0, sizeof iConvCheck);
    dLastMaxBW[0] = dLastMaxBW[1] = dLastMaxColor[0] = dLastMaxColor[1] = full;
    bConvDlgOpenBW = bConvDlgOpenColor = 0;
    ConvertToHeader(&stActImage);
    return 0;
}

int CKamBase::LoadDisplaySettings(const char* cameraKey, const char* conversionKey) {
    const int full = (1 << iBitDepth) - 1;
    // 5000 doubles set to zero, allocated once and kept over repeated loads; ReleaseConverters
    // frees them with delete[].
    if (!pFftInput) pFftInput = new double[5000]();
    for (int pass = 0; pass < 2; ++pass) {
        const int colour = pass == 0 ? 1 : 0;
        for (int h = 0; h < 2; ++h) {
            ConvertSettings& r = colour ? stConvColor[h] : stConvBW[h];
            void* converter = colour ? hConvColor[h] : hConvBW[h];
            r.stRead.stDisplay.wSize = sizeof(ConvertDisplay);
            r.SetMaxValue(full);
            r.LoadFromRegistry(conversionKey, h, colour);
            // The converter gets the settings only after the registry values are in the record.
            // Without a converter the record is filled all the same, so a later save still has the
            // values.
            if (converter && stConvFn.ConvertSetDisplay) stConvFn.ConvertSetDisplay(converter, &r.stRead.stDisplay);
        }
    }
    // The dialog positions come from the first record of each kind; SaveDisplaySettings writes
    // them to both.
    ptConvDlgBW[0] = stConvBW[0].LutPosX;
    ptConvDlgBW[1] = stConvBW[0].LutPosY;
    ptConvDlgColor[0] = stConvColor[0].LutPosX;
    ptConvDlgColor[1] = stConvColor[0].LutPosY;

    // At most 260 bytes of the description are taken; a longer one is cut.
    std::vector<char> text(261, '\0');
    unsigned size = 260;
    LONG r = ReadRegistryValue(cameraKey, "Description", text.data(), &size, nyx::os::HKEY_CURRENT_USER);
    if (r == static_cast<LONG>(ERROR_MORE_DATA)) {
        // The size now tells what the value needs, so the second read gets a buffer that fits: 300
        // bytes lead to a buffer of 301, whose last byte stays zero as the terminator.
        text.assign(size + 1, '\0');
        r = ReadRegistryValue(cameraKey, "Description", text.data(), &size, nyx::os::HKEY_CURRENT_USER);
    }
    if (r == 0 && size > 0) {
        strComment.assign(text.data(), std::min<std::size_t>(std::strlen(text.data()), 260));
    } else {
        char fallback[32];
        // Also used for an empty description. The index counts from 0, so camera 0 becomes "Camera
        // 1".
        std::snprintf(fallback, sizeof fallback, "Camera %d", iCamIndex + 1);
        strComment = fallback;
    }
    return 0;
}

int CKamBase::SaveDisplaySettings(const char* cameraKey, const char* conversionKey) {
    for (int h = 0; h < 2; ++h) {
        stConvBW[h].LutPosX = ptConvDlgBW[0];
        stConvBW[h].LutPosY = ptConvDlgBW[1];
        stConvColor[h].LutPosX = ptConvDlgColor[0];
        stConvColor[h].LutPosY = ptConvDlgColor[1];
    }
    struct Entry {
        ConvertSettings* record;
        void* converter;
        int half, colour;
    } const entries[] = {{&stConvBW[0], hConvBW[0], 0, 0},
                         {&stConvBW[1], hConvBW[1], 1, 0},
                         {&stConvColor[0], hConvColor[0], 0, 1},
                         {&stConvColor[1], hConvColor[1], 1, 1}};
    for (const Entry& e : entries) {
        // The converter's current settings replace those of the record before it is stored;
        // without a converter the record is stored as it stands.
        if (e.converter) e.record->ReadFromConverter(e.converter);
        e.record->SaveToRegistry(conversionKey, e.half, e.colour);
    }
    // The length leaves out the terminating zero, so the reader has to supply its own, as
    // LoadDisplaySettings does with its spare byte.
    WriteRegistryValue(cameraKey, "Description", nyx::os::REG_SZ, strComment.c_str(),
                       static_cast<unsigned>(strComment.size()), nyx::os::HKEY_CURRENT_USER);
    return 0;
}
