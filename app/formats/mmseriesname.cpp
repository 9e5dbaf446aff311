/*
 * Builds and takes apart the file names of an image series, working on text alone without touching
 * the disk. SplitSeriesName gives the base and extension that the other two functions expect, and
 * SeriesBaseOf undoes the suffix that SeriesMemberName adds.
 */
#include "formats/mmseriesname.h"

#include <cctype>
#include <cstdio>

namespace {
std::size_t fileNameStart(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}
}  // namespace

void SplitSeriesName(const std::string& path, std::string* base, std::string* ext) {
    const std::size_t start = fileNameStart(path);
    const std::size_t dot = path.find_last_of('.');
    // A dot in a folder name lies before start and is no extension: "/a.b/img" is all base.
    if (dot == std::string::npos || dot <= start) {
        *base = path;
        ext->clear();
        return;
    }
    *base = path.substr(0, dot);
    *ext = path.substr(dot);
}

std::string SeriesMemberName(const std::string& base, const std::string& ext, std::int32_t n) {
    if (n <= 0) return base + ext;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "@%04d", static_cast<int>(n));
    return base + suffix + ext;
}

std::string SeriesBaseOf(const std::string& base) {
    const std::size_t start = fileNameStart(base);
    // "a@0001" has six characters and becomes "a", while "@0001" has five and stays whole.
    if (base.size() < start + 6) return base;  // at least one character before "@dddd"
    const std::size_t at = base.size() - 5;
    if (base[at] != '@') return base;
    for (std::size_t i = at + 1; i < base.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(base[i]))) return base;
    return base.substr(0, at);
}
