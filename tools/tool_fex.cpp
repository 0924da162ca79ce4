// orvath-tool fex: not built yet.
#include "tools/tool.h"

int tool_fex(const std::vector<std::string>&) { return tool_fail("fex: this command is not built yet"); }
