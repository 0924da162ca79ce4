// Reading data files: the whole file into memory, and one bounds-checked
// reader over it. A file that is missing or cut short is reported once, with
// the file name and offset, and ends the program with the system's error
// number (2 for a missing file); nothing ever reads outside the bytes read.
#pragma once
#include "exchange/byte_reader.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Turns the stored form of a path ("data\part1.fex") into one that opens here.
std::string file_native_path(std::string_view stored);
// The text after the last "\" or "/".
std::string_view file_name_part(std::string_view path);

// Reads the whole regular file. False with `error` set to the errno value when
// it cannot (EISDIR for a folder, EINVAL for a pipe or a device).
bool file_read_all(const std::string& path, std::vector<uint8_t>& out, int* error);
// What the message says for a file error: "file not found", "not a regular
// file", else the system's text.
std::string file_error_text(int err);

// Logs and prints "orvath: FILE: WHAT" and ends the process with the exit
// code of the system error number `err` (core/exit_codes.h).
[[noreturn]] void file_fatal(const std::string& path, const std::string& what, int err);
// Reads the whole file or ends the process with the file error.
std::vector<uint8_t> file_read_or_die(const std::string& path);
