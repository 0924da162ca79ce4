// Test harness: every test binary opens the base library first (so logging
// and tagged memory work as in the program), and rendering tests share one
// real GL context (SDL's offscreen driver over Mesa) per binary, with the GL
// state reset before each test and pixels read back from the back buffer.
#pragma once
#include "platform/gl.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <sys/types.h>
#include <vector>

// Folder of the source tree and of the build tree, for fixtures.
std::string test_source_dir();
std::string test_build_dir();
// A fresh empty folder under the system's temporary folder.
std::string test_temp_dir(const std::string& name);
// The log text written so far by this process.
std::string test_log_text();

struct Rgba {
    uint8_t r, g, b, a;
};

// Base for tests that draw. The viewport is 800 × 600.
class GLTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // The pixel at (x, y) with y counted from the top, as on screen.
    Rgba pixel(int x, int y);
    // The whole 800 × 600 image, rows from the top, RGB.
    std::vector<uint8_t> read_rgb();
    // Writes the current image as a PNG, for looking at a failure.
    void save_png(const std::string& path);
};

// Opens the shared context (once) and makes it current; false when no GL
// context can be had.
bool test_gl_context();

// Runs a program and waits for it (at most `timeout_s` seconds, then it is
// killed). `env` entries "NAME=VALUE" are added to this process's
// environment; "NAME=" removes NAME. Standard output and error go to
// `output` when given. Returns the exit code, or 128 + signal.
int test_run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             int timeout_s, std::string* output = nullptr);
// Starts a program without waiting for it, `env` as for test_run, its
// standard output and error going to the file `output_path`; its process id.
pid_t test_start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& output_path);
// The lines of `text`, without their line ends.
std::vector<std::string> test_lines(const std::string& text);
// The player and tool in the build folder.
std::string test_player_path();
std::string test_tool_path();
