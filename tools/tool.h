// Subcommand groups of orvath-tool; each takes the arguments after its name
// and returns the exit code.
#pragma once
#include "scene/scene_write.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

int tool_fex(const std::vector<std::string>& args);
int tool_scene(const std::vector<std::string>& args);
int tool_ife(const std::vector<std::string>& args);
int tool_config(const std::vector<std::string>& args);

// Prints "orvath-tool: MESSAGE" on stderr and returns EXIT_TOOL_FAILED (2).
int tool_fail(const std::string& message);
// Writes the whole file; false with `error` naming it (a file cut short by a
// failed write is removed).
bool tool_write_file(const std::string& path, const std::vector<uint8_t>& bytes,
                     std::string& error);

// `scene build` and `fex build` without their output line: false with
// `error` naming the source and the problem.
bool scene_build_file(const std::string& source, const std::string& out,
                      const SceneWriteOptions& options, std::string& error,
                      size_t* written = nullptr);
bool fex_build_file(const std::string& source, const std::string& out, std::string& error,
                    size_t* written = nullptr);

int tool_check(const std::vector<std::string>& args);
int tool_show(const std::vector<std::string>& args);
