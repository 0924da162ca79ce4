// The capture mode: frames read back from the GL back buffer before each swap
// and written as numbered PNG files.
#pragma once
#include <cstdint>
#include <string>

// Creates the folder when needed; false with a message on stderr when it cannot.
bool capture_prepare_dir(const std::string& dir);
// The show time of capture frame k: from + round(k × 1000 / fps).
uint32_t capture_frame_time(uint32_t from_ms, uint32_t fps, uint64_t k);
// Reads the current back buffer (width × height) and writes DIR/frame-NNNNNN.png.
bool capture_write_frame(const std::string& dir, uint64_t k, int width, int height);
