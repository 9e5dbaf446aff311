// Resource packs: the files of resources/ a module embeds at build time
// (nyx_embed_resources in CMake), looked up by module and name. A module
// registers its pack on first use by calling the generated function
// nyxRegisterResources_<module>(); nothing happens at load time.
//
// Names are paths below the pack's base folder: "dialogs/508.dlg",
// "bitmaps/130.png". Bitmaps are found by id.
#pragma once

#include "qt/export.h"

#include <QImage>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nyx::qt {

struct ResourceEntry {
    const char* name;
    const unsigned char* data;
    std::size_t size;
};

// Registers a module's pack (the entries must outlive the process: generated
// arrays). Registering a module again replaces its pack.
NYXQT_API void registerResources(const std::string& module, const ResourceEntry* entries, std::size_t count);
NYXQT_API std::optional<std::string_view> resourceData(const std::string& module, const std::string& name);
NYXQT_API std::vector<std::string> resourceNames(const std::string& module);

// A bitmap by id: one added at run time, else "bitmaps/<id>.png" or
// "bitmaps/<id>.bmp" of the module's pack (or "bitmaps/<module>/<id>.png"
// where the pack's base is resources/). Null image when there is none.
NYXQT_API QImage resourceBitmap(const std::string& module, int id);
NYXQT_API void addBitmap(const std::string& module, int id, const QImage& image);

}  // namespace nyx::qt
