// vq4_cam.ini and the log's option file are outside input: any bytes must
// parse without a crash, and the results stay within their ranges.
#include "sdk_config.h"
#include "sdk_log.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const nyx::sdk::ConfigValues v = nyx::sdk::parseConfiguration(text, size);
    for (int t = 1; t <= nyx::sdk::kInterfaceTypeCount; ++t) {
        if (v.enable[t] != 0 && v.enable[t] != t) std::abort();
    }
    if (v.logName.size() > 259 || v.logName.find('/') != std::string::npos ||
        v.logName.find('\\') != std::string::npos) {
        std::abort();
    }
    const nyx::sdk::LogOptions o = nyx::sdk::parseLogOptions(std::string(text, size));
    (void)o;
    return 0;
}
