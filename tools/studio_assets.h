// The studio page's files (tools/studio/), built into orvath-tool so that the
// program serves its page from wherever it is installed.
#pragma once
#include <cstddef>

struct StudioAsset {
    const char* name; // the file's name in tools/studio/
    const char* type; // its media type
    const unsigned char* data;
    size_t size;
};

extern const StudioAsset studio_assets[];
extern const size_t studio_asset_count;
