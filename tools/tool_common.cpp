#include "tools/tool.h"
#include "core/exit_codes.h"
#include "platform/fileio.h"
#include "scene/loader.h"
#include "tools/latin1.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Messages quote what the tool read (a field's name, a file's text, a
// layer's name): shown as text, never as commands to the terminal.
int tool_fail(const std::string& message) {
    fprintf(stderr, "orvath-tool: %s\n", terminal_text(message).c_str());
    return EXIT_TOOL_FAILED;
}

int tool_fail_write(const std::string& message) {
    fprintf(stderr, "orvath-tool: %s\n", terminal_text(message).c_str());
    return EXIT_TOOL_CANNOT_WRITE;
}

namespace {

// The mode bits a new file gets from the process's umask.
mode_t new_file_mode(bool executable) {
    mode_t mask = umask(0);
    umask(mask);
    return (executable ? 0777 : 0666) & ~mask;
}

bool write_all(int fd, const uint8_t* p, size_t n, int& err) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            err = w < 0 ? errno : EIO;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

} // namespace

std::string tool_folder_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool tool_write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error,
                     bool executable, const std::function<bool(std::string&)>& unchanged) {
    // What stands at the output's place now: a regular file is replaced, a
    // missing one made; anything else is refused, so that a link is never
    // written through and a device or pipe never replaced by a file.
    error = path + ": cannot be written: ";
    struct stat st {};
    bool exists = lstat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        error += strerror(errno);
        return false;
    }
    if (exists && S_ISLNK(st.st_mode)) {
        error += "a symbolic link stands there, and is not written through (remove it, or "
                 "write elsewhere)";
        return false;
    }
    if (exists && S_ISDIR(st.st_mode)) {
        error += "a folder stands there";
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        error += "not a regular file (a device, pipe or socket stands there)";
        return false;
    }
    std::string folder = tool_folder_of(path);
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (name.empty() || name == "." || name == "..") {
        error += "not a file name";
        return false;
    }
    // The new text goes beside the old file under a name of its own, and
    // takes the old one's place only once it is whole on the disk.
    std::string tmp = folder + "/." + name + ".tmp-XXXXXX";
    if (tmp.size() > 4000) {
        error += "the name is too long";
        return false;
    }
    std::vector<char> tmp_name(tmp.begin(), tmp.end());
    tmp_name.push_back(0);
    int fd = mkstemp(tmp_name.data());
    if (fd < 0) {
        error += std::string(strerror(errno)) + " (a new file in " + folder + ")";
        return false;
    }
    tmp.assign(tmp_name.data());
    int err = 0;
    bool ok = write_all(fd, bytes.data(), bytes.size(), err);
    // The mode of the file it replaces, else the umask's.
    mode_t mode = exists ? (st.st_mode & 07777) : new_file_mode(executable);
    if (executable) mode |= (mode & 0444) >> 2;
    if (ok && fchmod(fd, mode) != 0) ok = false, err = errno;
    if (ok && fsync(fd) != 0) ok = false, err = errno;
    if (close(fd) != 0 && ok) ok = false, err = errno;
    std::string why;
    if (ok && unchanged && !unchanged(why)) {
        unlink(tmp.c_str());
        error = path + ": not written: " + why;
        return false;
    }
    if (ok && rename(tmp.c_str(), path.c_str()) != 0) ok = false, err = errno;
    if (!ok) {
        unlink(tmp.c_str());
        error += std::string(strerror(err ? err : EIO)) +
                 (exists ? " (the file there is left as it was)" : "");
        return false;
    }
    return true;
}

bool tool_check_input(const std::string& path, std::string& error) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        error = path + ": " + file_error_text(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = path + ": a folder, not a file";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + ": " + file_error_text(EINVAL);
        return false;
    }
    if (uint64_t(st.st_size) > TOOL_INPUT_LIMIT) {
        error = path + ": " + std::to_string(uint64_t(st.st_size)) +
                " bytes, more than the tool reads (" + std::to_string(TOOL_INPUT_LIMIT >> 20) +
                " MiB)";
        return false;
    }
    return true;
}

bool tool_read_input(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    if (!tool_check_input(path, error)) return false;
    int err = 0;
    if (file_read_all(path, bytes, &err)) return true;
    error = path + ": " + (err == EISDIR ? "a folder, not a file" : file_error_text(err));
    return false;
}

bool tool_load_scene(VXM_SCENE& scene, const std::string& path, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!tool_read_input(path, bytes, error)) return false;
    // The loader keeps a name of 255 bytes at most for its log; the file is
    // read here by its whole path, whatever its length.
    Str255 name(path.size() > 255 ? path.substr(path.size() - 255) : path);
    try {
        SceneParseResult r = scene_parse(&scene, bytes.data(), bytes.size(), name);
        if (!r.ok) {
            scene_free(&scene);
            error = path + ": " + r.problem;
            return false;
        }
        scene_finish_cpu(&scene);
    } catch (const std::bad_alloc&) {
        scene_free(&scene);
        error = path + ": out of memory";
        return false;
    }
    return true;
}
