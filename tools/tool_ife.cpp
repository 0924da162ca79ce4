// orvath-tool ife: not built yet.
#include "tools/tool.h"

int tool_ife(const std::vector<std::string>&) { return tool_fail("ife: this command is not built yet"); }
