#include "platform/fileio.h"
#include "exchange/files.h"
#include "platform/subsys.h"
#include "core/exit_codes.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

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

bool file_read_all(const std::string& path, std::vector<uint8_t>& out, int* error) {
    return read_whole_file(path, out, error);
}

void file_fatal(const std::string& path, const std::string& what, int err) {
    std::string msg = "orvath: " + path + ": " + what;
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
