#include "exchange/files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int open_regular_file(const std::string& path, int* error) {
    // Opened without blocking: opening a named pipe for reading would wait
    // for a writer for ever. Anything but a regular file is refused before a
    // byte is read, and the descriptor then blocks as usual.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int err = 0;
    struct stat st;
    if (fd < 0)
        err = errno ? errno : ENOENT;
    else if (fstat(fd, &st) != 0)
        err = errno ? errno : EIO;
    else if (S_ISDIR(st.st_mode))
        err = EISDIR;
    else if (!S_ISREG(st.st_mode))
        err = EINVAL;
    else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        err = errno ? errno : EIO;
    if (err) {
        if (fd >= 0) close(fd);
        if (error) *error = err;
        return -1;
    }
    return fd;
}

bool read_whole_file(const std::string& path, std::vector<uint8_t>& out, int* error) {
    out.clear();
    int err = 0;
    int fd = open_regular_file(path, &err);
    FILE* f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (fd >= 0 && !f) {
        err = errno ? errno : EIO;
        close(fd);
    }
    if (f) {
        uint8_t buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.insert(out.end(), buf, buf + n);
        if (ferror(f)) err = errno ? errno : EIO;
        fclose(f);
    }
    if (err && error) *error = err;
    return !err;
}

std::string executable_folder() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    buf[n] = 0;
    std::string s(buf);
    size_t slash = s.rfind('/');
    return slash == std::string::npos ? std::string("./") : s.substr(0, slash + 1);
}
