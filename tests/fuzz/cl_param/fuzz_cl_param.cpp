// The parameter file reader of the Camera Link interface libraries on
// arbitrary bytes: comment removal, key lookup and every number form.
#include "cl_param.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const nyx::cl::ParamText text(raw);
    std::vector<nyx::cl::ParamNote> notes;
    nyx::cl::GeneralParams p;
    nyx::cl::readGeneralKeys(text, true, p, notes);
    for (int port = 0; port < 10; ++port) {
        VQ4_CLTransferParam rec{9600, 80000000, 0, 1, 0};
        nyx::cl::readTransferKeys(text, port, rec, notes);
    }
    return 0;
}
