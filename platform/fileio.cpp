/*
 * Turns stored path names into ones that open here, checks that a name keeps to its folder, and
 * reads whole files or ends the process with a message. A caller that cannot go on without its
 * file uses file_read_or_die, which takes the errno value from file_read_all, words it with
 * file_error_text and passes both to file_fatal. The messages also name the current asker, a
 * single string shared by the whole program, which FileAsker objects swap in and out as their
 * scopes nest.
 */
#include "platform/fileio.h"
#include "exchange/files.h"
#include "platform/subsys.h"
#include "core/exit_codes.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

std::string file_native_path(std::string_view stored) {
    std::string s(stored);
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

std::string_view file_name_part(std::string_view path) {
    size_t cut = path.find_last_of("\\/");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool file_stays_in_folder(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Runs one step past the last character so that the final part is pushed too: "data/a.tga"
    // gives "data" and "a.tga", and an empty path gives one empty part.
    for (size_t i = 0; i <= path.size(); i++) {
        if (i == path.size() || path[i] == '/' || path[i] == '\\') {
            parts.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\');
    if (!absolute && parts.size() != 2) return false;
    for (size_t i = 0; i < parts.size(); i++) {
        if (parts[i] == "..") return false;
        // The leading slash of an absolute path makes part 0 empty, which is allowed; in "/a//b"
        // part 2 is empty as well, and the path is refused.
        if (parts[i].empty() && !(absolute && i == 0)) return false;
    }
    return true;
}

namespace {
std::string current_asker;
}

FileAsker::FileAsker(std::string who) : previous(std::move(current_asker)) {
    current_asker = std::move(who);
}

FileAsker::~FileAsker() {
    // Hands the saved name back, so nested askers must end in reverse order of creation, as local
    // variables do.
    current_asker = std::move(previous);
}

const std::string& file_asker() {
    return current_asker;
}

std::string file_asker_note() {
    return current_asker.empty() ? "" : " (asked for by " + current_asker + ")";
}

bool file_read_all(const std::string& path, std::vector<uint8_t>& out, int* error) {
    return read_whole_file(path, out, error);
}

int file_open_regular(const std::string& path, int* error) {
    return open_regular_file(path, error);
}

void file_fatal(const std::string& path, const std::string& what, int err) {
    std::string msg = "orvath: " + path + ": " + what + file_asker_note();
    log_line(Str255(msg));
    fprintf(stderr, "%s\n", msg.c_str());
    exit(exit_code_for_errno(err));
}

std::vector<uint8_t> file_read_or_die(const std::string& path) {
    std::vector<uint8_t> data;
    int err = 0;
    if (!file_read_all(path, data, &err)) file_fatal(path, file_error_text(err), err);
    return data;
}

std::string file_error_text(int err) {
    if (err == ENOENT) return "file not found";
    if (err == EINVAL) return "not a regular file";
    return strerror(err);
}
