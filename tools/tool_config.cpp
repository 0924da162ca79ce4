// orvath-tool config: not built yet.
#include "tools/tool.h"

int tool_config(const std::vector<std::string>&) { return tool_fail("config: this command is not built yet"); }
