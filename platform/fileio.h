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

// True when `path` (a one-part folder of the program, "/" or "\\", then a
// name) stays inside that folder: exactly two parts, none ".." or empty; an
// absolute path passes with the same part checks. Names from data files
// (textures) are held to it.
bool file_stays_in_folder(std::string_view path);

// Who asks for the files read meanwhile ("scene 0 of data/part3.fex"), for
// the messages about them: an author learns which project, scene or layer
// file names the file at fault. Set for a scope; the previous one comes back.
struct FileAsker {
    explicit FileAsker(std::string who);
    ~FileAsker();
    FileAsker(const FileAsker&) = delete;
    FileAsker& operator=(const FileAsker&) = delete;
    std::string previous;
};
// The current asker, empty when none is set.
const std::string& file_asker();
// " (asked for by WHO)", or empty when no asker is set.
std::string file_asker_note();

// Reads the whole regular file. False with `error` set to the errno value when
// it cannot (EISDIR for a folder, EINVAL for a pipe or a device).
bool file_read_all(const std::string& path, std::vector<uint8_t>& out, int* error);
// Opens a regular file for reading without ever waiting on a named pipe: a
// descriptor, or -1 with `error` set as file_read_all sets it.
int file_open_regular(const std::string& path, int* error);
// What the message says for a file error: "file not found", "not a regular
// file", else the system's text.
std::string file_error_text(int err);

// Logs and prints "orvath: FILE: WHAT" (with the asker's note) and ends the process with the exit
// code of the system error number `err` (core/exit_codes.h).
[[noreturn]] void file_fatal(const std::string& path, const std::string& what, int err);
// Reads the whole file or ends the process with the file error.
std::vector<uint8_t> file_read_or_die(const std::string& path);
