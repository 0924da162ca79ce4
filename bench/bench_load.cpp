// The start-up reference: how long it takes to read every file the show is
// made of and to put its textures and buffers on the GL context, with nothing
// else a player does (no scene preprocessing, no effect resources, no shader
// compiling, no first frame). The player's start-up is judged against it.
//
// What it does, in a folder holding data/, textures/ and shaders/ (a build
// folder), on an offscreen GL context (SDL offscreen driver, llvmpipe):
// - read: every regular file directly in data/, textures/ and shaders/
//   (CMake's own Makefile and *.cmake files left out) read whole into memory.
//   The page cache is warm (the files were just built or read), so this is
//   the copy from the cache, not the disk;
// - textures: every file in textures/ loaded by the texture manager as the
//   show loads its pictures (read again and decoded by the texture loader,
//   uploaded with the full mip chain in trilinear mode; compressed formats
//   go up compressed, or decoded on a software rasteriser as the player
//   does), then glFinish;
// - buffers: the bytes of every scene file (data/*.vxm) put into a GL buffer
//   object, one per file (as many bytes as the scene's vertex data, roughly),
//   then glFinish.
// Opening the window and the GL context is timed too but not counted.
//
// Run: bench_load [BUILD]   (default: the program's folder)
// Prints "load,NAME,VALUE" rows: files, bytes, textures_loaded, context (ms,
// not counted), read, textures, buffers and total (ms).
#include "bench/gl_context.h"
#include "platform/base.h"
#include "platform/gl.h"
#include "platform/tl.h"
#include "texture/texture.h"

#include <SDL.h>
#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

double now_ms() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double, std::milli>(clock::now().time_since_epoch()).count();
}

// The files of one folder, by name, without CMake's own.
std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (!entry.is_regular_file()) continue;
        std::string name = entry.path().filename().string();
        if (name == "Makefile" || name.ends_with(".cmake")) continue;
        names.push_back(folder + "/" + name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The whole file, or an empty vector when it cannot be read.
std::vector<char> read_file(const std::string& path) {
    std::vector<char> bytes;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return bytes;
    off_t size = lseek(fd, 0, SEEK_END);
    if (size > 0 && lseek(fd, 0, SEEK_SET) == 0) {
        bytes.resize(size_t(size));
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        bytes.resize(done);
    }
    close(fd);
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    std::string home = argc > 1 ? argv[1] : fs::path(argv[0]).parent_path().string();
    if (home.empty()) home = ".";
    if (argc > 2 || !fs::is_directory(home + "/data") || !fs::is_directory(home + "/textures")) {
        fprintf(stderr, "usage: bench_load [BUILD]   (a folder holding data/, textures/, "
                        "shaders/)\n");
        return 2;
    }
    home = fs::absolute(home).string();
    setenv("ORVATH_HOME", home.c_str(), 1);
    setenv("ORVATH_MODULES", (home + "/modules").c_str(), 0);
    setenv("ORVATH_LOG", (home + "/bench_load.log").c_str(), 0);
    base_open(argc, argv);
    base_init_paths();
    tl_open();

    double begin = now_ms();
    if (!bench_open_context()) {
        fprintf(stderr, "bench_load: cannot open a GL context: %s\n", SDL_GetError());
        return 1;
    }
    double context_ms = now_ms() - begin;
    // The player's choices: pictures top row first, and compressed textures
    // decoded at load time on a software rasteriser.
    txOptions(TX_OPTION_TOP_FIRST, 1);
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (renderer && (strstr(renderer, "llvmpipe") || strstr(renderer, "softpipe")))
        tex_compressed_upload = false;
    tex_init();

    // Read.
    std::vector<std::string> paths;
    for (const char* folder : {"data", "textures", "shaders"})
        for (const std::string& path : files_in(folder))
            paths.push_back(path);
    begin = now_ms();
    uint64_t bytes = 0;
    std::vector<std::vector<char>> scenes;
    for (const std::string& path : paths) {
        std::vector<char> content = read_file(path);
        bytes += content.size();
        if (path.ends_with(".vxm")) scenes.push_back(std::move(content));
    }
    double read_ms = now_ms() - begin;

    // Textures.
    begin = now_ms();
    int loaded = 0;
    for (const std::string& path : files_in("textures"))
        if (tex_load(Str255(path), 3) != 0) loaded++;
    glFinish();
    double textures_ms = now_ms() - begin;

    // Buffers.
    begin = now_ms();
    for (const std::vector<char>& scene : scenes) {
        GLuint name = 0;
        glGenBuffersARB(1, &name);
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, name);
        glBufferDataARB(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(scene.size()), scene.data(),
                        GL_STATIC_DRAW_ARB);
    }
    glFinish();
    double buffers_ms = now_ms() - begin;

    printf("load,files,%zu\n", paths.size());
    printf("load,bytes,%llu\n", (unsigned long long)bytes);
    printf("load,textures_loaded,%d\n", loaded);
    printf("load,context,%.1f\n", context_ms);
    printf("load,read,%.1f\n", read_ms);
    printf("load,textures,%.1f\n", textures_ms);
    printf("load,buffers,%.1f\n", buffers_ms);
    printf("load,total,%.1f\n", read_ms + textures_ms + buffers_ms);
    return 0;
}
