// libFuzzer target for the interface-layer file reader: any byte string is
// parsed without GL; a malformed file is reported through the result, never
// by ending the process, and the lists go back to tagged memory.
#include "ife/ife.h"
#include "platform/base.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("ORVATH_LOG", "/dev/null", 0);
    base_open(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ife_interface ifc{};
    std::string error;
    if (ife_parse(reinterpret_cast<const char*>(data), size, ifc, error)) {
        // Every key the records claim must be readable.
        volatile float sum = 0;
        for (int32_t i = 0; i < ifc.layer_count; i++)
            for (int32_t k = 0; k < ifc.layers[i].key_count; k++)
                sum = sum + ifc.layers[i].keys[k].alpha;
        ife_free(ifc);
    }
    return 0;
}
