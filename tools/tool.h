// Subcommand groups of orvath-tool; each takes the arguments after its name
// and returns the exit code.
#pragma once
#include "scene/scene_write.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

int tool_fex(const std::vector<std::string>& args);
int tool_scene(const std::vector<std::string>& args);
int tool_ife(const std::vector<std::string>& args);
int tool_config(const std::vector<std::string>& args);

// Prints "orvath-tool: MESSAGE" on stderr and returns EXIT_TOOL_FAILED (2).
int tool_fail(const std::string& message);
// The same for an output that cannot be written: EXIT_TOOL_CANNOT_WRITE (3).
int tool_fail_write(const std::string& message);
// Every file the tool makes is written here, whole or not at all: into a new
// file beside `path` (".NAME.tmp-XXXXXX" in the same folder), flushed to the
// disk, then renamed over `path`. A regular file already there keeps its mode
// and stays as it was when anything fails; the temporary is removed. A link,
// folder, device or pipe at `path` is refused, never written through. False
// with `error` naming `path` and the cause. `executable` makes a new file
// executable (as far as the umask allows).
// `unchanged`, when given, is asked last, right before the rename: false
// (with its reason in its argument) leaves `path` as it is (a check that
// the file there is still the one an edit was made from).
bool tool_write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error,
                     bool executable = false,
                     const std::function<bool(std::string&)>& unchanged = nullptr);
// The largest input the tool reads: a bigger file is refused, not read
// into memory.
constexpr uint64_t TOOL_INPUT_LIMIT = uint64_t(1) << 30;
// Whether `path` is a regular file the tool may read (missing, a folder, a
// device or pipe, or larger than TOOL_INPUT_LIMIT refused): false with
// `error` "PATH: WHY". Checked before a file goes to a reader that would
// block on a pipe or end the program.
bool tool_check_input(const std::string& path, std::string& error);
// Reads the whole regular file (checked as tool_check_input does); false with `error` "PATH: WHY"
// (missing, a folder, not a regular file, no permission, a read error).
bool tool_read_input(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
// Loads the scene file `path` without GL, by its whole path whatever its
// length; false with `error` "PATH: WHY" (as tool_read_input, or the
// loader's offset and field).
bool tool_load_scene(VXM_SCENE& scene, const std::string& path, std::string& error);
// The folder part of `path` ("." when it has none).
std::string tool_folder_of(const std::string& path);

// `scene build` and `fex build` without their output line: false with
// `error` naming the source and the problem, or the output and why it cannot
// be written (then `*code` is EXIT_TOOL_CANNOT_WRITE, else EXIT_TOOL_FAILED).
bool scene_build_file(const std::string& source, const std::string& out,
                      const SceneWriteOptions& options, std::string& error,
                      size_t* written = nullptr, int* code = nullptr);
bool fex_build_file(const std::string& source, const std::string& out, std::string& error,
                    size_t* written = nullptr, int* code = nullptr);
// The file images without writing them: `name` stands for the source in
// messages, `base_dir` is where a scene's meshes are found.
bool scene_build_bytes(nlohmann::json source, const std::string& name, const std::string& base_dir,
                       const std::string& out, const SceneWriteOptions& options,
                       std::vector<uint8_t>& bytes, std::string& error);
bool fex_build_bytes(const std::vector<uint8_t>& text, const std::string& name,
                     std::vector<uint8_t>& bytes, std::string& error);

int tool_check(const std::vector<std::string>& args);
int tool_show(const std::vector<std::string>& args);
int tool_studio(const std::vector<std::string>& args);
