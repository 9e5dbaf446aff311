// The logo in the top right corner of every printed page: bitmap 15004 of the
// resource library "nyxvmres" when it is installed, else the program's own
// bitmap 574. The library is loaded only around the use.
#include "print/print.h"

#include "formats/textmodule.h"
#include "os/library.h"
#include "qt/resources.h"
#include "services/gui/aboutdlg.h"

namespace {

constexpr unsigned kLibraryLogo = 15004;
constexpr int kOwnLogo = 574;

QImage libraryLogo() {
    // the program's library folder when one was given, else the loader's
    // search (the program's folder first); never the current folder
    const std::string request =
        g_szLibFolder[0] ? std::string(g_szLibFolder) + "\\nyxvmres" : std::string("nyxvmres");
    const nyx::os::LoadResult lib = nyx::os::loadLibrary(request);
    if (!lib.handle) return {};
    QImage image;
    using BitmapFn = const unsigned char* (*)(unsigned, unsigned*);
    if (auto fn = reinterpret_cast<BitmapFn>(nyx::os::librarySymbol(lib.handle, "NyxResBitmapData"))) {
        unsigned size = 0;
        if (const unsigned char* data = fn(kLibraryLogo, &size); data && size)
            image.loadFromData(data, static_cast<int>(size));  // decoded into our own copy
    }
    nyx::os::freeLibrary(lib.handle);
    return image;
}

}  // namespace

void CPrint::DrawLogo(CPrintDC& dc) {
    QImage logo = libraryLogo();
    if (logo.isNull()) {
        RegisterVelmoraDialogs();
        logo = nyx::qt::resourceBitmap("velmora", kOwnLogo);
    }
    if (!logo.isNull()) DrawBitmap(dc, m_Columns - 17, 3, 12, 3, logo, true);
    DrawHLine(dc, 6, 6, m_Columns - 10);
}
