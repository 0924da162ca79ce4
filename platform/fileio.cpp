#include "platform/fileio.h"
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
    out.clear();
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        if (error) *error = errno ? errno : 2;
        return false;
    }
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    bool bad = ferror(f) != 0;
    int err = errno;
    fclose(f);
    if (bad) {
        if (error) *error = err ? err : 5;
        return false;
    }
    return true;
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
    if (!file_read_all(path, data, &err))
        file_fatal(path, err == ENOENT ? "file not found" : std::string(strerror(err)), err);
    return data;
}
