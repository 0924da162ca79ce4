// The capture mode: frames read back from the GL back buffer before each swap
// (with --size, from the offscreen frame the show draws into, its picture
// placed between black bars when the size is not 4:3) and written as
// numbered PNG files, and the music of the same span written as
// DIR/audio.wav. With --video both go through pipes into ffmpeg instead: the
// frames are read back asynchronously and written by a thread of their own.
//
// Sound is sample-aligned with the frames: the sample at show time m ms is
// sample round(m × 44.1) of the show, so the audio of a span [FROM, TO) is
// exactly round(TO × 44.1) − round(FROM × 44.1) samples long.
#pragma once
#include "app/options.h"

#include <cstdint>
#include <string>

// True for --capture and --video: fixed-step clock, no sound device.
bool capture_mode(const PlayerOptions& options);

// A captured frame of width × height and the picture inside it: the show's
// 4:3 picture at the largest size that fits, centred; the rest is black bars
// (left and right for a wider frame, top and bottom for a taller one). Rows
// are counted from the top.
struct CaptureLayout {
    int width = 0, height = 0;
    int picture_x = 0, picture_y = 0, picture_width = 0, picture_height = 0;
};
CaptureLayout capture_layout(int width, int height);
// The layout of the captured frames: --size, or the window's size as it is
// (screen_width × screen_height, all picture).
CaptureLayout capture_output_layout(const PlayerOptions& options);
// With --size or anti-aliasing `aa` (N × N samples a pixel, 2 or 4; 0 or 1
// for none): draws the show into an offscreen frame from now on, of the
// picture's size times N, and makes that size the screen size (screen_width
// and screen_height, which the effect resources, the viewports, the capture
// rectangles, line widths and point sizes scale with); frames are read from
// it filtered down to the picture. Without either it does nothing. False
// with `error` set when the offscreen frame cannot be made. Needs the GL
// context.
bool capture_offscreen_begin(const PlayerOptions& options, int aa, std::string& error);
// The largest anti-aliasing up to `aa` (halved until it fits) whose frame
// the driver can draw for this export's picture; 0 when none fits. Needs the
// GL context.
int capture_largest_supersample(const PlayerOptions& options, int aa);

// Every file an export writes goes first to a hidden name beside its target
// (DIR/.frame-000007.partial.png for DIR/frame-000007.png, the extension
// kept for ffmpeg) and is renamed into place once it is complete, so a file
// under its own name is never half written. A target that exists and is not
// a regular file (a device, a pipe) is written directly.
std::string capture_partial_path(const std::string& target);
// Renames the finished `partial` to `target`; false with a message naming
// the target when it cannot (the partial file is removed then).
bool capture_put_in_place(const std::string& partial, const std::string& target);
// Writes the bytes to `target` that way, every write and the close checked;
// false with `orvath: TARGET: cannot write: WHY` on stderr.
bool capture_write_file(const std::string& target, const void* data, size_t size);

// SIGINT and SIGTERM during an export: the handler only notes the signal
// (the first one; a second one ends the process at once). The export
// finishes the frame it is on, closes its outputs so that what was done is
// a valid file, and ends with 128 + the signal's number.
void capture_catch_signals();
// The signal caught, 0 while none came.
int capture_signal();
// "interrupted at frame N of M (SIGTERM)"; without a total (a loop until
// Escape) "interrupted at frame N (SIGINT)".
std::string capture_interrupted_text(uint64_t done, uint64_t total, int signal);

// Creates the folder when needed; false with a message on stderr when it cannot.
bool capture_prepare_dir(const std::string& dir);
// Every span of the show lies on one grid of frames: frame j of the show
// shows round(j × 1000 / fps) ms, whatever span is captured, so a span
// rendered alone has the frames of the same span of a whole run.
uint32_t capture_grid_time(uint64_t j, uint32_t fps);
// The show's first frame at or after from_ms.
uint64_t capture_first_frame(uint32_t from_ms, uint32_t fps);
// The show time of capture frame k of a span starting at from_ms: grid frame
// capture_first_frame(from_ms) + k (from + round(k × 1000 / fps) when from_ms
// is on the grid).
uint32_t capture_frame_time(uint32_t from_ms, uint32_t fps, uint64_t k);
// How many frames the span [from_ms, to_ms) holds: the k whose
// capture_frame_time is before to_ms.
uint64_t capture_frame_count(uint32_t from_ms, uint32_t to_ms, uint32_t fps);
// Reads the picture (the current frame: the back buffer or the offscreen
// frame) and writes DIR/frame-NNNNNN.png of the layout's size, the picture at
// its place, black around it.
bool capture_write_frame(const std::string& dir, uint64_t k, const CaptureLayout& layout);

// round(ms × 44.1): the show's sample at that time.
uint64_t capture_sample_of(uint32_t ms);

// Starts the sound of the span [from_ms, to_ms): moves the music (pulled
// without a device) to from_ms, its stream restarting at its end as in the
// show, and opens DIR/audio.wav. With --video the whole span goes into ffmpeg
// from a thread of its own instead.
bool capture_audio_open(const std::string& dir, uint32_t from_ms, uint32_t to_ms);
// Appends the samples up to the show time `upto_ms` (exclusive) to the file.
bool capture_audio_advance(uint32_t upto_ms);
// A loop's next pass: the music goes back to the span's start and its sound
// follows what was written so far.
void capture_audio_restart();
// Finishes the file (its header then holds the samples written, as RF64
// beyond 4 GiB) and puts it in place; false with a message naming it.
bool capture_audio_close();

// --video: true when an ffmpeg executable is on PATH.
bool capture_ffmpeg_found();
// True for a Matroska file (.mkv, any letter case): its sound stays PCM.
bool capture_keeps_pcm(const std::string& file);
// Starts ffmpeg reading raw RGB frames (top row first) and raw sound from two
// pipes and muxing them into `file`: H.264 (libx264, preset ultrafast, crf
// 23, yuv420p) in the container its name gives, frames of the layout's size;
// the sound in the container's own codec, PCM in Matroska.
// Needs the GL context: makes the read-back buffers.
bool capture_video_open(const std::string& file, uint32_t fps, const CaptureLayout& layout);
// Starts reading the picture of the current frame. The frame read two frames
// earlier is copied out then, into its place in a frame of the layout's size,
// and queued for the writer thread; the queue holds a few frames, and when it
// is full this waits for the writer.
bool capture_video_frame();
// Sends the frames still being read, closes the pipes and waits for ffmpeg;
// the finished file is renamed into place. False, with a message naming the
// file and nothing left under its name, when a write into ffmpeg failed or
// ffmpeg did not end with 0. `interrupted`: the frames stopped before the span's
// end, so the sound stops too.
bool capture_video_close(bool interrupted);

// The progress line of a capture: frames done of `total` (0: not known, a
// loop until Escape), the show time of the latest frame, the frame rate so
// far and, with a total, the time left at that rate.
std::string capture_progress_text(uint64_t done, uint64_t total, uint32_t show_ms, double wall_s);
// The line at the end: the frames, the show time they hold, the wall time,
// the frame rate and the ratio of wall time to show time.
std::string capture_summary_text(uint64_t frames, uint32_t fps, double wall_s);

// Prints the progress line on stderr while a capture runs: rewritten in place
// a few times a second on a terminal, one line a second otherwise; the
// summary when the capture ends.
class CaptureProgress {
  public:
    void start(uint64_t total, uint32_t fps);
    // After each frame; `show_ms`: the frame's show time.
    void frame(uint32_t show_ms);
    void finish();
    // A frame done without a progress line (--bench).
    void count() { done_++; }
    // Instead of the summary when a signal stopped the export; returns the
    // line it printed.
    std::string interrupted(int signal);

  private:
    double seconds() const;
    void print(const std::string& text, bool last);
    uint64_t total_ = 0, done_ = 0;
    uint32_t fps_ = 60;
    int64_t start_ns_ = 0;
    double printed_s_ = 0;
    size_t width_ = 0;
    bool terminal_ = false;
};
