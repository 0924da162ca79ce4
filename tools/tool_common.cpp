#include "tools/tool.h"
#include "core/exit_codes.h"

#include <cstdio>

int tool_fail(const std::string& message) {
    fprintf(stderr, "orvath-tool: %s\n", message.c_str());
    return EXIT_TOOL_FAILED;
}
