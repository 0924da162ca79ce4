// Subcommand groups of orvath-tool; each takes the arguments after its name
// and returns the exit code.
#pragma once
#include <string>
#include <vector>

int tool_fex(const std::vector<std::string>& args);
int tool_scene(const std::vector<std::string>& args);
int tool_ife(const std::vector<std::string>& args);
int tool_config(const std::vector<std::string>& args);

// Prints "orvath-tool: MESSAGE" on stderr and returns EXIT_TOOL_FAILED (2).
int tool_fail(const std::string& message);
