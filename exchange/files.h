// File helpers the program and the module libraries share.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Opens the regular file at `path` for reading, never waiting on a named
// pipe: a descriptor, or -1 with `error` set as read_whole_file sets it.
int open_regular_file(const std::string& path, int* error);

// Reads the whole regular file at `path` into `out`. False with `error` set to
// the system error number when it cannot: EISDIR for a folder, EINVAL for
// anything else that is not a regular file (a pipe or a device would never
// end), else what opening or reading gave.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& out, int* error);

// The folder of the running executable, with a trailing "/" ("./" when the
// system cannot tell).
std::string executable_folder();
