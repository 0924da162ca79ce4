// libFuzzer target for the project file reader: any byte string is read
// without loading scenes or layer files. A file that reads must write back to
// exactly the same bytes (the reader keeps every byte it does not interpret).
#include "fex/project.h"
#include "platform/base.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("ORVATH_LOG", "/dev/null", 0);
    base_open(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FEX_ProjectImage image;
    std::string error;
    int code = 0;
    if (!fex_parse_project(data, size, image, error, code)) return 0;
    std::vector<uint8_t> back = fex_write_project(image);
    if (back.size() != size || (size && memcmp(back.data(), data, size) != 0)) abort();
    return 0;
}
