// A library's open by name, given a descriptor's name: still listed with its reason.
#include <string>

extern "C" {
#include <libavformat/avio.h>
}

std::string descriptorPath(int fd);

int described(AVIOContext** ctx, int fd) { return avio_open(ctx, descriptorPath(fd).c_str(), AVIO_FLAG_WRITE); }
