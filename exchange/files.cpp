/*
 * Loads a regular file into memory piece by piece and finds the running executable's folder
 * through /proc; the two functions share no state.
 */
#include "exchange/files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool read_whole_file(const std::string& path, std::vector<uint8_t>& out, int* error) {
    out.clear();
    int err = 0;
    // Opened without waiting: a pipe with no writer would hold the open
    // forever before its kind could be seen and refused.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    FILE* f = fd < 0 ? nullptr : fdopen(fd, "rb");
    // Once fdopen succeeds the stream owns the descriptor and fclose releases both, so it is
    // closed directly only here.
    if (fd >= 0 && !f) close(fd);
    struct stat st;
    if (!f)
        err = errno ? errno : ENOENT;
    else if (fstat(fileno(f), &st) != 0)
        err = errno ? errno : EIO;
    else if (S_ISDIR(st.st_mode))
        err = EISDIR;
    else if (!S_ISREG(st.st_mode))
        err = EINVAL;
    if (!err && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) err = errno;
    if (!err) {
        uint8_t buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.insert(out.end(), buf, buf + n);
        if (ferror(f)) err = errno ? errno : EIO;
    }
    if (f) fclose(f);
    // On success `error` is left untouched; after a failed read `out` still holds the bytes that
    // arrived before it.
    if (err && error) *error = err;
    return !err;
}

std::string executable_folder() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    // readlink writes no terminator; the size passed to it keeps one byte free for this.
    buf[n] = 0;
    std::string s(buf);
    size_t slash = s.rfind('/');
    // For "/opt/app/run" the last slash is at 8, so nine characters remain: "/opt/app/".
    return slash == std::string::npos ? std::string("./") : s.substr(0, slash + 1);
}
