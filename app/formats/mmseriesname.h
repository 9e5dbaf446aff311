// Names of the files of a multi-image series: the first file is base +
// extension, file n (n >= 1) is base + "@%04d" + extension.
#pragma once

#include <cstdint>
#include <string>

// Splits a path at the last "." of its file name; the extension keeps the
// dot. A file name without a dot, or whose only dot is its first character,
// is all base.
void SplitSeriesName(const std::string& path, std::string* base, std::string* ext);

std::string SeriesMemberName(const std::string& base, const std::string& ext, std::int32_t n);

// The base of the series a file belongs to: a trailing "@" and four digits
// are cut from the base name (never a leading "@" of the file name), so any
// member opens the whole series.
std::string SeriesBaseOf(const std::string& base);
