// Replays a fuzz target over every file of its corpus folders (and over a few
// generated inputs), so the corpus runs as an ordinary test without libFuzzer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {
int runFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return 1;
}

int runPath(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        std::fprintf(stderr, "corpus path missing: %s\n", path.c_str());
        return -1;
    }
    if (!S_ISDIR(st.st_mode)) return runFile(path);
    int n = 0;
    if (DIR* d = ::opendir(path.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            int r = runPath(path + "/" + name);
            if (r < 0) { ::closedir(d); return r; }
            n += r;
        }
        ::closedir(d);
    }
    return n;
}
}  // namespace

int main(int argc, char** argv) {
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        int r = runPath(argv[i]);
        if (r < 0) return 1;
        files += r;
    }
    // A fixed set of random inputs on top of the corpus: same every run.
    std::mt19937 rng(12345);
    for (int i = 0; i < 200; ++i) {
        std::vector<std::uint8_t> buf(rng() % 2048);
        for (auto& b : buf) b = static_cast<std::uint8_t>(rng());
        LLVMFuzzerTestOneInput(buf.data(), buf.size());
    }
    LLVMFuzzerTestOneInput(nullptr, 0);
    std::printf("replayed %d corpus files and 201 generated inputs\n", files);
    return 0;
}
