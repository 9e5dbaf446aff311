/*
 * Scans the arguments once, in order, keeping the first one with an image extension and ignoring
 * whatever it does not recognise; only the path's text is examined, so the file may not exist.
 */
#include "frame/commandline.h"

#include "services/textcase.h"

#include <filesystem>

namespace {

// "b16" or "tif" when the last path component ends in that extension.
std::string imageExtension(const std::string& path) {
    const std::filesystem::path p(path);
    const std::string name = p.filename().string();
    const auto dot = name.rfind('.');
    // A leading dot is no extension: ".tif" yields empty, "scan.old.TIF" yields "tif".
    if (dot == std::string::npos || dot == 0) return {};
    const std::string ext = velmora_text::LowerCase(name.substr(dot + 1));
    return (ext == "b16" || ext == "tif") ? ext : std::string();
}

}  // namespace

StartCommandLine ParseStartCommandLine(const std::vector<std::string>& args, const std::string& cwd) {
    StartCommandLine out;
    for (const std::string& arg : args) {
        if (!out.noSplash && velmora_text::LowerCase(arg) == "/nosplash") {
            out.noSplash = true;
            continue;
        }
        if (!out.filePath.empty() || arg.empty()) continue;
        const std::string ext = imageExtension(arg);
        if (ext.empty()) continue;
        std::filesystem::path p(arg);
        if (p.is_relative()) p = std::filesystem::path(cwd) / p;
        // Purely textual: with cwd "/data", "../a/x.b16" becomes "/a/x.b16", and symbolic links
        // stay unresolved.
        out.filePath = p.lexically_normal().string();
        out.fileExt = ext;
    }
    return out;
}
