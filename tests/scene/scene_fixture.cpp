/*
 * Puts the bytes, unchanged by binary mode, into a .vxm file under a test directory; the stream's
 * destructor flushes them before the caller has the path.
 */
#include "tests/scene/scene_fixture.h"
#include "tests/harness/harness.h"

#include <fstream>

std::string fixture_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = test_temp_dir("scene-" + name) + "/" + name + ".vxm";
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    return path;
}
