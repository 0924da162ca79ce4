// libFuzzer target for readable timelines, the JSON that `fex build` reads in
// its timeline form: any byte string is parsed and turned into a project
// image through the tool's own conversion. An image that comes out must
// write a project file the reader accepts, and its readable form (what `fex
// dump --readable` prints) must print and build back to the same bytes.
#include "fex/project.h"
#include "platform/base.h"
#include "tools/fex_timeline.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using nlohmann::json;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("ORVATH_LOG", "/dev/null", 0);
    base_open(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    json source = json::parse(data, data + size, nullptr, false);
    if (source.is_discarded()) return 0;
    FEX_ProjectImage image;
    std::string error;
    if (!fex_timeline_to_image(source, image, error)) return 0;
    std::vector<uint8_t> bytes = fex_write_project(image);
    FEX_ProjectImage read;
    int code = 0;
    if (!fex_parse_project(bytes.data(), bytes.size(), read, error, code)) {
        fprintf(stderr, "a built project does not read: %s\n", error.c_str());
        abort();
    }
    json readable = json::parse(fex_image_to_timeline(read).dump());
    FEX_ProjectImage back;
    if (!fex_timeline_to_image(readable, back, error)) {
        fprintf(stderr, "a readable form does not build: %s\n%s\n", error.c_str(),
                readable.dump(1).c_str());
        abort();
    }
    if (fex_write_project(back) != bytes) {
        fprintf(stderr, "a readable form builds other bytes\n%s\n", readable.dump(1).c_str());
        abort();
    }
    return 0;
}
