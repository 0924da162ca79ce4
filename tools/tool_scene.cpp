// orvath-tool scene: not built yet.
#include "tools/tool.h"

int tool_scene(const std::vector<std::string>&) { return tool_fail("scene: this command is not built yet"); }
