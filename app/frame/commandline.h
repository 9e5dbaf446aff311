// The program's command line: the "/nosplash" switch and one image file to
// open at start. Matching ignores case, the path keeps its own (Linux file
// names are case-sensitive), and the extension is that of the file itself,
// never of a folder on its way.
#pragma once

#include <string>
#include <vector>

struct StartCommandLine {
    bool noSplash = false;
    std::string filePath;  // absolute; empty when no image file was given
    std::string fileExt;   // "b16" or "tif", lower case; empty without a file
};

// args: the arguments without the program name; cwd resolves a relative path.
StartCommandLine ParseStartCommandLine(const std::vector<std::string>& args, const std::string& cwd);
