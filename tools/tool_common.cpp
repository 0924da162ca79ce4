#include "tools/tool.h"
#include "core/exit_codes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int tool_fail(const std::string& message) {
    fprintf(stderr, "orvath-tool: %s\n", message.c_str());
    return EXIT_TOOL_FAILED;
}

bool tool_write_file(const std::string& path, const std::vector<uint8_t>& bytes,
                     std::string& error) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        error = path + ": " + strerror(errno);
        return false;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = fclose(f) == 0 && ok;
    if (ok) return true;
    std::remove(path.c_str());
    error = path + ": write failed";
    return false;
}
