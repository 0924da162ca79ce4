#include "app/capture.h"
#include "platform/gl.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include <stb_image_write.h>

bool capture_prepare_dir(const std::string& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        fprintf(stderr, "orvath: %s: not a folder\n", dir.c_str());
        return false;
    }
    if (mkdir(dir.c_str(), 0755) != 0) {
        fprintf(stderr, "orvath: %s: cannot create the folder: %s\n", dir.c_str(), strerror(errno));
        return false;
    }
    return true;
}

uint32_t capture_frame_time(uint32_t from_ms, uint32_t fps, uint64_t k) {
    return from_ms + uint32_t(std::llround(double(k) * 1000.0 / double(fps)));
}

bool capture_write_frame(const std::string& dir, uint64_t k, int width, int height) {
    std::vector<uint8_t> pixels(size_t(width) * height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    char name[64];
    snprintf(name, sizeof name, "/frame-%06llu.png", (unsigned long long)k);
    std::string path = dir + name;
    // GL rows run bottom-up; write them top-down.
    stbi_flip_vertically_on_write(1);
    if (!stbi_write_png(path.c_str(), width, height, 3, pixels.data(), width * 3)) {
        fprintf(stderr, "orvath: %s: cannot write the frame\n", path.c_str());
        return false;
    }
    return true;
}
