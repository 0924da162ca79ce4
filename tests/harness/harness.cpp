/*
 * Gives the test binaries their main function, a way to run other programs, and a shared OpenGL
 * context to draw in. Programs are started by fork and exec with their output sent to a temporary
 * file, which test_run reads back once the process has ended. The GL tests share one hidden
 * 800x600 window, created on first use; GLTest::SetUp puts its state back before a test, and the
 * global environment destroys it after the last one. The pixel readers turn GL's bottom-up rows
 * into top-down ones.
 */
#include "tests/harness/harness.h"
#include "platform/base.h"
#include "platform/subsys.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stb_image_write.h>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
SDL_Window* test_window = nullptr;
SDL_GLContext test_context = nullptr;

// The context goes before the window it was made for, and SDL itself goes last. Both pointers are
// null if no test asked for GL.
class Environment : public ::testing::Environment {
  public:
    void TearDown() override {
        if (test_context) SDL_GL_DeleteContext(test_context);
        if (test_window) SDL_DestroyWindow(test_window);
        test_context = nullptr;
        test_window = nullptr;
        SDL_Quit();
    }
};
} // namespace

std::string test_source_dir() {
    return ORVATH_SOURCE_DIR;
}
std::string test_build_dir() {
    return ORVATH_BINARY_DIR;
}

// The process id keeps test binaries that run side by side apart. Within one process the same name
// means the same folder, and a second call deletes what the first one left there.
std::string test_temp_dir(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() /
               ("orvath-test-" + std::to_string(getpid()) + "-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

std::string test_log_text() {
    std::ifstream f(SYS_PathGet(4, nullptr));
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Returns at once with the child's pid, so the caller has to wait for it. argv[0] must be a path,
// as execv does not search PATH.
pid_t test_start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& output_path) {
    pid_t pid = fork();
    if (pid == 0) {
        for (const std::string& e : env) {
            size_t eq = e.find('=');
            std::string name = e.substr(0, eq);
            // Both "NAME" and "NAME=" remove the variable. Only the first equals sign splits, so
            // "A=b=c" sets A to "b=c".
            if (eq == std::string::npos || eq + 1 == e.size())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), e.substr(eq + 1).c_str(), 1);
        }
        int fd = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            // Both streams share one open file and its position, so their output is interleaved
            // instead of overwritten.
            dup2(fd, 1);
            dup2(fd, 2);
        }
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only if execv failed. _exit skips the exit handlers and buffered output copied
        // from the parent; 127 is the shell's code for a command not found.
        _exit(127);
    }
    return pid;
}

// Polls every 50 ms, which makes 20 polls a second: a limit of 60 allows 1200 of them. The output
// file has a fixed name within the process, so calls must not overlap.
int test_run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             int timeout_s, std::string* output) {
    std::string out_path = test_temp_dir("run-output") + "/out.txt";
    pid_t pid = test_start(argv, env, out_path);
    int status = 0;
    for (int waited = 0;; waited++) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (waited >= timeout_s * 20) {
            kill(pid, SIGKILL);
            // Reaps the killed child and fills in status, so a timeout returns 128 + 9 = 137.
            waitpid(pid, &status, 0);
            break;
        }
        usleep(50000);
    }
    if (output) {
        std::ifstream f(out_path);
        std::stringstream ss;
        ss << f.rdbuf();
        *output = ss.str();
    }
    std::filesystem::remove_all(std::filesystem::path(out_path).parent_path());
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

std::string test_player_path() {
    return test_build_dir() + "/orvath";
}
std::string test_tool_path() {
    return test_build_dir() + "/orvath-tool";
}

bool test_gl_context() {
    // A test that opened and closed a window of its own (the program's window
    // code) leaves no context current: make the shared one current again.
    if (test_context) return SDL_GL_MakeCurrent(test_window, test_context) == 0;
    // The last argument 0 leaves a driver already chosen in the environment in place.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
    // The compatibility profile is needed for the matrix stacks and client arrays that SetUp
    // resets. Attributes count only if set before the window is created.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    test_window =
        SDL_CreateWindow("Orvath test", 0, 0, 800, 600, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!test_window) return false;
    test_context = SDL_GL_CreateContext(test_window);
    if (!test_context) return false;
    gl_open();
    glu_open();
    gl_check_extensions();
    return gl_missing_entry_points().empty();
}

// State left by one test would leak into the next through the shared context. If the assertion
// fails, the test body is not run.
void GLTest::SetUp() {
    ASSERT_TRUE(test_gl_context()) << "no GL context: " << SDL_GetError();
    glViewport(0, 0, 800, 600);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    for (GLenum cap : {GL_DEPTH_TEST, GL_BLEND, GL_LIGHTING, GL_CULL_FACE, GL_FOG, GL_STENCIL_TEST,
                       GL_ALPHA_TEST, GL_TEXTURE_2D, GL_SCISSOR_TEST, GL_TEXTURE_GEN_S,
                       GL_TEXTURE_GEN_T, GL_COLOR_MATERIAL, GL_NORMALIZE})
        glDisable(cap);
    for (GLenum a : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY})
        glDisableClientState(a);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    glUseProgramObjectARB(0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The masks are opened before the clear at the end, because glClear obeys them and would leave
    // old pixels behind a closed one.
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(0xff);
    glBlendFunc(GL_ONE, GL_ZERO);
    glColor4f(1, 1, 1, 1);
    glClearColor(0, 0, 0, 0);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void GLTest::TearDown() {
    // The function pointer is null if GL was not loaded, and TearDown runs even when SetUp has
    // failed.
    if (glGetError) {
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

// y counts from the top: y = 0 reads GL's row 599. The back buffer is read, so call it before a
// swap.
Rgba GLTest::pixel(int x, int y) {
    uint8_t p[4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(x, 599 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
}

std::vector<uint8_t> GLTest::read_rgb() {
    std::vector<uint8_t> up(800 * 600 * 3), out(800 * 600 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, 800, 600, GL_RGB, GL_UNSIGNED_BYTE, up.data());
    // A row is 800 * 3 = 2400 bytes; the first one out is the last one read.
    for (int y = 0; y < 600; y++)
        memcpy(&out[size_t(y) * 2400], &up[size_t(599 - y) * 2400], 2400);
    return out;
}

void GLTest::save_png(const std::string& path) {
    auto rgb = read_rgb();
    stbi_write_png(path.c_str(), 800, 600, 3, rgb.data(), 2400);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Each test binary logs into a file of its own.
    std::string log = std::filesystem::temp_directory_path().string() + "/orvath-test-" +
                      std::to_string(getpid()) + ".log";
    // Set before base_open so that it is in place when the program's base starts. The log path is
    // forced, while a module folder already set in the environment is kept.
    setenv("ORVATH_LOG", log.c_str(), 1);
    setenv("ORVATH_MODULES", ORVATH_MODULE_DIR, 0);
    base_open(argc, argv);
    ::testing::AddGlobalTestEnvironment(new Environment);
    int rc = RUN_ALL_TESTS();
    std::filesystem::remove(log);
    return rc;
}

// A final newline adds no empty line, but one in the middle does: "a\n\nb\n" gives "a", "" and
// "b".
std::vector<std::string> test_lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}
