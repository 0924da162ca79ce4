#include "app/capture.h"
#include "audio/music.h"
#include "formats/wav.h"
#include "platform/gl.h"
#include "platform/offscreen.h"
#include "platform/settings.h"
#include "platform/subsys.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <stb_image_write.h>

bool capture_mode(const PlayerOptions& o) {
    return !o.capture_dir.empty() || !o.video_file.empty() || !o.bench_file.empty();
}

CaptureLayout capture_layout(int width, int height) {
    CaptureLayout l;
    l.width = width;
    l.height = height;
    // As wide as 4:3 or wider: the picture takes the whole height; taller:
    // the whole width. The other side is the largest whole number that fits.
    if (int64_t(width) * 3 >= int64_t(height) * 4) {
        l.picture_height = height;
        l.picture_width = int(int64_t(height) * 4 / 3);
    } else {
        l.picture_width = width;
        l.picture_height = int(int64_t(width) * 3 / 4);
    }
    l.picture_x = (width - l.picture_width) / 2;
    l.picture_y = (height - l.picture_height) / 2;
    return l;
}

namespace {
// The window's size as the export found it, before an offscreen frame made
// the screen size its own.
CaptureLayout window_layout;
} // namespace

CaptureLayout capture_output_layout(const PlayerOptions& o) {
    if (o.size_width) return capture_layout(int(o.size_width), int(o.size_height));
    if (window_layout.width) return window_layout;
    CaptureLayout l;
    l.width = l.picture_width = screen_width;
    l.height = l.picture_height = screen_height;
    return l;
}

int capture_largest_supersample(const PlayerOptions& o, int aa) {
    CaptureLayout l = capture_output_layout(o);
    GLint largest_texture = 0, largest_frame = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest_texture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest_frame);
    int64_t largest = std::min(largest_texture, largest_frame);
    while (aa > 1 && std::max(l.picture_width, l.picture_height) * int64_t(aa) > largest)
        aa /= 2;
    return aa > 1 ? aa : 0;
}

bool capture_offscreen_begin(const PlayerOptions& o, int aa, std::string& error) {
    CaptureLayout l = capture_output_layout(o);
    if (!o.size_width) window_layout = l;
    if (!o.size_width && aa < 2) return true;
    int factor = aa < 2 ? 1 : aa;
    int drawn_width = l.picture_width * factor, drawn_height = l.picture_height * factor;
    // The screen-sized capture textures are as large as the frame drawn.
    GLint largest_texture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest_texture);
    if (drawn_width > largest_texture || drawn_height > largest_texture) {
        error = std::string(factor > 1 ? "--aa: " : "--size: ") + "a picture of " +
                std::to_string(drawn_width) + " x " + std::to_string(drawn_height) +
                " is larger than the driver's largest texture, " + std::to_string(largest_texture);
        return false;
    }
    OffscreenFormat format;
    format.supersample = factor;
    if (!offscreen_open(l.picture_width, l.picture_height, error, format)) return false;
    screen_width = uint16_t(offscreen_width());
    screen_height = uint16_t(offscreen_height());
    char line[200];
    if (factor > 1)
        snprintf(line, sizeof line,
                 "[capture] frames of %d x %d: the picture drawn offscreen at %d x %d and "
                 "filtered down to %d x %d (anti-aliasing %d x %d)",
                 l.width, l.height, drawn_width, drawn_height, l.picture_width, l.picture_height,
                 factor, factor);
    else
        snprintf(line, sizeof line,
                 "[capture] frames of %d x %d: the picture drawn offscreen at %d x %d", l.width,
                 l.height, l.picture_width, l.picture_height);
    log_line(Str255(line));
    return true;
}

std::string capture_partial_path(const std::string& target) {
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return target;
    size_t slash = target.rfind('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = target.rfind('.');
    if (dot == std::string::npos || dot <= start) dot = target.size();
    return target.substr(0, start) + "." + target.substr(start, dot - start) + ".partial" +
           target.substr(dot);
}

bool capture_put_in_place(const std::string& partial, const std::string& target) {
    if (partial == target || rename(partial.c_str(), target.c_str()) == 0) return true;
    fprintf(stderr, "orvath: %s: cannot move the finished file into place: %s\n", target.c_str(),
            strerror(errno));
    unlink(partial.c_str());
    return false;
}

bool capture_write_file(const std::string& target, const void* data, size_t size) {
    std::string partial = capture_partial_path(target);
    FILE* f = fopen(partial.c_str(), "wb");
    int err = errno;
    bool ok = f && fwrite(data, 1, size, f) == size;
    if (f && !ok) err = errno;
    if (f && fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        fprintf(stderr, "orvath: %s: cannot write: %s\n", target.c_str(), strerror(err));
        if (f && partial != target) unlink(partial.c_str());
        return false;
    }
    return capture_put_in_place(partial, target);
}

bool capture_prepare_dir(const std::string& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        fprintf(stderr, "orvath: %s: not a folder\n", dir.c_str());
        return false;
    }
    // Missing parent folders are made too, as `mkdir -p` would.
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        fprintf(stderr, "orvath: %s: cannot create the folder: %s\n", dir.c_str(),
                error.message().c_str());
        return false;
    }
    return true;
}

uint32_t capture_grid_time(uint64_t j, uint32_t fps) {
    return uint32_t(std::llround(double(j) * 1000.0 / double(fps)));
}

uint64_t capture_first_frame(uint32_t from_ms, uint32_t fps) {
    uint64_t j = uint64_t(from_ms) * fps / 1000;
    while (j > 0 && capture_grid_time(j - 1, fps) >= from_ms)
        j--;
    while (capture_grid_time(j, fps) < from_ms)
        j++;
    return j;
}

uint32_t capture_frame_time(uint32_t from_ms, uint32_t fps, uint64_t k) {
    return capture_grid_time(capture_first_frame(from_ms, fps) + k, fps);
}

uint64_t capture_frame_count(uint32_t from_ms, uint32_t to_ms, uint32_t fps) {
    if (to_ms <= from_ms) return 0;
    // About (to − from) × fps / 1000 frames; the rounding of the frame times
    // moves the count by at most one either way.
    uint64_t k = (uint64_t(to_ms - from_ms) * fps + 999) / 1000;
    while (k > 0 && capture_frame_time(from_ms, fps, k - 1) >= to_ms)
        k--;
    while (capture_frame_time(from_ms, fps, k) < to_ms)
        k++;
    return k;
}

bool capture_write_frame(const std::string& dir, uint64_t k, const CaptureLayout& l) {
    int width = l.width, height = l.height;
    // Zeros: the bars around the picture.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 3);
    // GL rows run bottom-up: the picture's lowest row lands above the bottom
    // bar, each row at its place in a row of the whole frame.
    size_t bottom = size_t(height - l.picture_y - l.picture_height);
    size_t first = (bottom * size_t(width) + size_t(l.picture_x)) * 3;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, width);
    glReadBuffer(offscreen_picture_begin());
    glReadPixels(0, 0, l.picture_width, l.picture_height, GL_RGB, GL_UNSIGNED_BYTE,
                 pixels.data() + first);
    offscreen_picture_end();
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    char name[64];
    snprintf(name, sizeof name, "/frame-%06llu.png", (unsigned long long)k);
    std::string path = dir + name;
    // GL rows run bottom-up; write them top-down. The encoder works in memory
    // and the file is written here, where every write and the close are
    // checked.
    stbi_flip_vertically_on_write(1);
    std::vector<uint8_t> png;
    auto append = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    if (!stbi_write_png_to_func(append, &png, width, height, 3, pixels.data(), width * 3)) {
        fprintf(stderr, "orvath: %s: cannot encode the frame\n", path.c_str());
        return false;
    }
    return capture_write_file(path, png.data(), png.size());
}

// ---------------------------------------------------------------------------
// Sound: the music unit's mix, pulled without a device, into a WAV file or the
// ffmpeg sound pipe.

namespace {

struct AudioOut {
    FILE* wav = nullptr;
    std::string path;     // DIR/audio.wav
    std::string partial;  // where it is written until it is complete
    uint64_t first = 0;   // the show's sample at the span's start
    uint64_t written = 0; // frames written so far
    uint64_t base = 0;    // frames written by the earlier passes of a loop
    bool failed = false;  // a write failed and was reported
};
AudioOut audio_out;

// ffmpeg reads its inputs in its own order (it probes one before the other),
// so the sound goes down its pipe from a thread of its own: the frames may
// block on their pipe while ffmpeg waits for sound, and the other way round.
// The sound does not depend on the frames, so the thread renders the whole
// span by itself.
struct VideoOut {
    pid_t pid = -1;
    std::string file;    // the video asked for
    std::string partial; // where ffmpeg writes it until it is complete
    int video_fd = -1;
    int audio_fd = -1; // owned by the sound thread once it runs
    std::thread sound;
    std::atomic<bool> stop{false};
    std::atomic<bool> sound_failed{false};
};
VideoOut video_out;

bool write_all(int fd, const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (n) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// The frames' writer thread and the buffers it takes them from. The render
// thread fills the buffers in turn and hands each over; the writer sends them
// down the pipe in the same order. The buffers are the queue: when all of
// them wait for the writer, the render thread waits too. They are allocated
// once, when the video opens.
class FrameWriter {
  public:
    static constexpr uint64_t BUFFERS = 4;

    void start(int fd, size_t frame_bytes) {
        fd_ = fd;
        for (std::vector<uint8_t>& b : buffers_)
            b.assign(frame_bytes, 0);
        filled_ = written_ = 0;
        closing_ = failed_ = reported_ = false;
        error_ = 0;
        thread_ = std::thread(&FrameWriter::run, this);
    }
    // The next buffer to fill, once the writer has sent what it held; null
    // when the writer stopped on an error.
    uint8_t* next() {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [this] { return failed_ || filled_ - written_ < BUFFERS; });
        return failed_ ? nullptr : buffers_[filled_ % BUFFERS].data();
    }
    // Hands the buffer `next` gave over to the writer.
    void hand_over() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            filled_++;
        }
        changed_.notify_all();
    }
    // Waits until the writer has sent every frame handed over, or stopped on
    // an error; false then.
    bool finish() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            closing_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
        for (std::vector<uint8_t>& b : buffers_)
            b = {};
        return !failed_;
    }
    // Says once why the writer stopped, when it did.
    void report() {
        std::lock_guard<std::mutex> hold(lock_);
        if (!failed_ || reported_) return;
        fprintf(stderr, "orvath: ffmpeg stopped taking frames: %s\n", strerror(error_));
        reported_ = true;
    }

  private:
    void run() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            changed_.wait(hold, [this] { return written_ < filled_ || closing_; });
            if (written_ == filled_) return;
            const std::vector<uint8_t>& frame = buffers_[written_ % BUFFERS];
            hold.unlock();
            bool ok = write_all(fd_, frame.data(), frame.size());
            int error = errno;
            hold.lock();
            if (!ok) {
                failed_ = true;
                error_ = error;
            } else {
                written_++;
            }
            changed_.notify_all();
            if (!ok) return;
        }
    }

    int fd_ = -1;
    std::vector<uint8_t> buffers_[BUFFERS];
    std::mutex lock_;
    std::condition_variable changed_;
    uint64_t filled_ = 0, written_ = 0;
    bool closing_ = false, failed_ = false, reported_ = false;
    int error_ = 0;
    std::thread thread_;
};

// Read-back of the frames without waiting for them: glReadPixels goes into
// one of a ring of pixel-pack buffers and returns at once; the buffer is
// mapped READ_LAG frames later, when the read has finished, and its rows are
// copied out top row first (GL's rows run bottom-up, the video's top-down).
// Without pixel-pack buffers each frame is read at once into client memory.
// What is read is the picture; it is copied into its place in the writer's
// frame, whose bars the writer's buffers hold from the start.
class FrameReader {
  public:
    static constexpr uint64_t RING = 3;
    static constexpr uint64_t READ_LAG = 2;

    void open(const CaptureLayout& layout, FrameWriter* writer) {
        layout_ = layout;
        width_ = layout.picture_width;
        height_ = layout.picture_height;
        writer_ = writer;
        read_ = taken_ = 0;
        const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        ring_ = ext && (strstr(ext, "GL_ARB_pixel_buffer_object") ||
                        strstr(ext, "GL_EXT_pixel_buffer_object"));
        if (ring_) {
            glGenBuffersARB(GLsizei(RING), buffers_);
            for (GLuint b : buffers_) {
                glBindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, b);
                glBufferDataARB(GL_PIXEL_PACK_BUFFER_ARB, GLsizeiptrARB(bytes()), nullptr,
                                GL_STREAM_READ_ARB);
            }
            glBindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, 0);
        } else {
            staging_.assign(bytes(), 0);
        }
    }
    // Starts reading the back buffer; hands over the frame read READ_LAG
    // frames ago.
    bool read() {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(offscreen_picture_begin());
        if (!ring_) {
            glReadPixels(0, 0, width_, height_, GL_RGB, GL_UNSIGNED_BYTE, staging_.data());
            offscreen_picture_end();
            read_++;
            return hand_over(staging_.data());
        }
        glBindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, buffers_[read_ % RING]);
        glReadPixels(0, 0, width_, height_, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
        glBindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, 0);
        offscreen_picture_end();
        read_++;
        return read_ - taken_ > READ_LAG ? take() : true;
    }
    // Hands over every frame still being read.
    bool drain() {
        while (taken_ < read_)
            if (!take()) return false;
        return true;
    }
    void close() {
        if (ring_) glDeleteBuffersARB(GLsizei(RING), buffers_);
        ring_ = false;
        staging_ = {};
    }

  private:
    size_t bytes() const { return size_t(width_) * size_t(height_) * 3; }
    // Maps the oldest buffer of the ring and hands its frame over.
    bool take() {
        glBindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, buffers_[taken_ % RING]);
        const void* pixels = glMapBufferARB(GL_PIXEL_PACK_BUFFER_ARB, GL_READ_ONLY_ARB);
        bool ok = pixels && hand_over(static_cast<const uint8_t*>(pixels));
        if (pixels) glUnmapBufferARB(GL_PIXEL_PACK_BUFFER_ARB);
        glBindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, 0);
        if (!pixels) {
            fprintf(stderr, "orvath: cannot map the frame read-back buffer\n");
            return false;
        }
        taken_++;
        return ok;
    }
    // Copies a picture, bottom row first, into its place in the writer's next
    // buffer.
    bool hand_over(const uint8_t* pixels) {
        uint8_t* out = writer_->next();
        if (!out) return false;
        size_t row = size_t(width_) * 3;
        size_t frame_row = size_t(layout_.width) * 3;
        out += size_t(layout_.picture_y) * frame_row + size_t(layout_.picture_x) * 3;
        for (int y = 0; y < height_; y++)
            memcpy(out + size_t(y) * frame_row, pixels + size_t(height_ - 1 - y) * row, row);
        writer_->hand_over();
        return true;
    }

    CaptureLayout layout_;
    int width_ = 0, height_ = 0;
    FrameWriter* writer_ = nullptr;
    bool ring_ = false;
    GLuint buffers_[RING] = {};
    std::vector<uint8_t> staging_;
    uint64_t read_ = 0, taken_ = 0;
};

FrameWriter frame_writer;
FrameReader frame_reader;

// Mixes the next `frames` frames of the music; silence without music (no
// file, or no sound layer).
void audio_render(int16_t* buffer, uint32_t frames) {
    if (!snd_render(buffer, frames)) memset(buffer, 0, size_t(frames) * SND_FRAME_BYTES);
}

// The sound thread of --video: `frames` frames into descriptor `fd`, then EOF.
void sound_to_ffmpeg(int fd, uint64_t frames) {
    int16_t buffer[4096 * 2];
    for (uint64_t done = 0; done < frames && !video_out.stop;) {
        uint32_t n = uint32_t(std::min<uint64_t>(frames - done, 4096));
        audio_render(buffer, n);
        if (!write_all(fd, buffer, size_t(n) * SND_FRAME_BYTES)) {
            fprintf(stderr, "orvath: ffmpeg stopped taking the sound: %s\n", strerror(errno));
            video_out.sound_failed = true;
            break;
        }
        done += n;
    }
    close(fd);
}

} // namespace

uint64_t capture_sample_of(uint32_t ms) {
    return (uint64_t(ms) * 441 + 5) / 10;
}

bool capture_audio_open(const std::string& dir, uint32_t from_ms, uint32_t to_ms) {
    audio_out = AudioOut();
    audio_out.first = capture_sample_of(from_ms);
    // The show's music restarts at its end, so show sample s is stream sample
    // s mod length.
    uint64_t length = music_length() / SND_FRAME_BYTES;
    if (length) music_set_position(uint32_t(audio_out.first % length * SND_FRAME_BYTES));
    if (video_out.audio_fd >= 0) {
        uint64_t end = capture_sample_of(to_ms);
        uint64_t frames = end > audio_out.first ? end - audio_out.first : 0;
        video_out.sound = std::thread(sound_to_ffmpeg, video_out.audio_fd, frames);
        video_out.audio_fd = -1;
        return true;
    }
    audio_out.path = dir + "/audio.wav";
    audio_out.partial = capture_partial_path(audio_out.path);
    audio_out.wav = fopen(audio_out.partial.c_str(), "wb");
    // 44.1 kHz stereo 16-bit PCM; the length goes in when the file is closed,
    // as RF64 when the sound passed 4 GiB (a long --loop).
    uint8_t h[WAV_LONG_HEADER_BYTES];
    wav_long_header(h, SND_RATE, 2, 0);
    if (!audio_out.wav || fwrite(h, 1, sizeof h, audio_out.wav) != sizeof h) {
        fprintf(stderr, "orvath: %s: cannot write: %s\n", audio_out.path.c_str(), strerror(errno));
        if (audio_out.wav) {
            fclose(audio_out.wav);
            audio_out.wav = nullptr;
            unlink(audio_out.partial.c_str());
        }
        return false;
    }
    return true;
}

bool capture_audio_advance(uint32_t upto_ms) {
    if (video_out.pid >= 0) return !video_out.sound_failed;
    uint64_t end = capture_sample_of(upto_ms);
    uint64_t target = audio_out.base + (end > audio_out.first ? end - audio_out.first : 0);
    int16_t buffer[4096 * 2];
    while (audio_out.written < target) {
        uint32_t n = uint32_t(std::min<uint64_t>(target - audio_out.written, 4096));
        audio_render(buffer, n);
        if (fwrite(buffer, 1, size_t(n) * SND_FRAME_BYTES, audio_out.wav) !=
            size_t(n) * SND_FRAME_BYTES) {
            fprintf(stderr, "orvath: %s: cannot write: %s\n", audio_out.path.c_str(),
                    strerror(errno));
            audio_out.failed = true;
            return false;
        }
        audio_out.written += n;
    }
    return true;
}

void capture_audio_restart() {
    audio_out.base = audio_out.written;
    uint64_t length = music_length() / SND_FRAME_BYTES;
    if (length) music_set_position(uint32_t(audio_out.first % length * SND_FRAME_BYTES));
}

bool capture_audio_close() {
    if (!audio_out.wav) return true;
    uint8_t h[WAV_LONG_HEADER_BYTES];
    wav_long_header(h, SND_RATE, 2, audio_out.written);
    bool ok = !ferror(audio_out.wav) && fseek(audio_out.wav, 0, SEEK_SET) == 0 &&
              fwrite(h, 1, sizeof h, audio_out.wav) == sizeof h;
    int err = errno;
    if (fclose(audio_out.wav) != 0 && ok) {
        ok = false;
        err = errno;
    }
    audio_out.wav = nullptr;
    if (!ok && !audio_out.failed)
        fprintf(stderr, "orvath: %s: cannot write: %s\n", audio_out.path.c_str(), strerror(err));
    if (!ok) {
        if (audio_out.partial != audio_out.path) unlink(audio_out.partial.c_str());
        return false;
    }
    return capture_put_in_place(audio_out.partial, audio_out.path);
}

// ---------------------------------------------------------------------------
// Video: ffmpeg reads the frames on its standard input and the sound on
// descriptor 3, both raw, and muxes them.

bool capture_ffmpeg_found() {
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        std::string exe = (dir.empty() ? std::string(".") : dir) + "/ffmpeg";
        if (access(exe.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

bool capture_keeps_pcm(const std::string& file) {
    size_t dot = file.rfind('.');
    if (dot == std::string::npos || file.find('/', dot) != std::string::npos) return false;
    std::string ext = file.substr(dot);
    for (char& c : ext)
        c = char(tolower(static_cast<unsigned char>(c)));
    return ext == ".mkv";
}

bool capture_video_open(const std::string& file, uint32_t fps, const CaptureLayout& layout) {
    // Written beside the file under a hidden name of the same extension (the
    // container ffmpeg picks), renamed into place once ffmpeg finished it.
    video_out.file = file;
    video_out.partial = capture_partial_path(file);
    int video[2], audio[2];
    if (pipe2(video, O_CLOEXEC) != 0 || pipe2(audio, O_CLOEXEC) != 0) {
        fprintf(stderr, "orvath: cannot create the pipes into ffmpeg: %s\n", strerror(errno));
        return false;
    }
    // Keep the child's ends clear of descriptors 0 and 3 before moving them there.
    int video_r = fcntl(video[0], F_DUPFD_CLOEXEC, 10);
    int audio_r = fcntl(audio[0], F_DUPFD_CLOEXEC, 10);
    close(video[0]);
    close(audio[0]);
    std::string size = std::to_string(layout.width) + "x" + std::to_string(layout.height);
    std::string rate = std::to_string(fps);
    // One line per input (frames, then sound) and one for the output;
    // -xerror: an error (a write that failed, also the file's last one) ends
    // ffmpeg with a status that says so, not 0. The
    // encoder shares the two cores with the rendering, so it takes the
    // fastest preset: at the default quality factor its pictures are as close
    // to the frames as the slower presets' (0.2 dB less than superfast's), in
    // files about two and a half times the size (docs/performance.md).
    // clang-format off
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-xerror",
        "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", size, "-framerate", rate, "-i", "pipe:0",
        "-f", "s16le", "-ar", "44100", "-ac", "2", "-i", "pipe:3",
        "-pix_fmt", "yuv420p", "-preset", "ultrafast", "-crf", "23"};
    // clang-format on
    // Matroska keeps the sound as it is (PCM): the farm's segments, whose
    // sounds are joined sample for sample and encoded once.
    if (capture_keeps_pcm(file)) args.insert(args.end(), {"-c:a", "pcm_s16le"});
    args.push_back(video_out.partial);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, video_r, 0);
    posix_spawn_file_actions_adddup2(&fa, audio_r, 3);
    // A process group of its own: Ctrl-C in the terminal reaches the player,
    // which finishes the frame it is on and closes the pipes; ffmpeg then
    // ends the file properly instead of stopping beside it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    int err = posix_spawnp(&video_out.pid, "ffmpeg", &fa, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    close(video_r);
    close(audio_r);
    if (err != 0) {
        fprintf(stderr, "orvath: cannot start ffmpeg: %s\n", strerror(err));
        close(video[1]);
        close(audio[1]);
        video_out.pid = -1;
        return false;
    }
    // A broken pipe is reported by write, not by a signal.
    signal(SIGPIPE, SIG_IGN);
    video_out.video_fd = video[1];
    video_out.audio_fd = audio[1];
    // A frame is 1.4 MB at 800 x 600: a larger pipe takes it in fewer turns.
    fcntl(video_out.video_fd, F_SETPIPE_SZ, 1 << 20);
    frame_writer.start(video_out.video_fd, size_t(layout.width) * size_t(layout.height) * 3);
    frame_reader.open(layout, &frame_writer);
    return true;
}

bool capture_video_frame() {
    if (frame_reader.read()) return true;
    frame_writer.report();
    return false;
}

bool capture_video_close(bool interrupted) {
    if (video_out.pid < 0) return true;
    // The frames already rendered go out, also those of an interrupted capture.
    bool frames_ok = frame_reader.drain();
    frame_reader.close();
    frames_ok = frame_writer.finish() && frames_ok;
    frame_writer.report();
    // A finished capture sends the whole span's sound; an interrupted one
    // stops it about where the frames stopped.
    video_out.stop = interrupted;
    close(video_out.video_fd);
    video_out.video_fd = -1;
    if (video_out.sound.joinable()) video_out.sound.join();
    if (video_out.audio_fd >= 0) close(video_out.audio_fd);
    video_out.audio_fd = -1;
    int status = 0;
    while (waitpid(video_out.pid, &status, 0) < 0 && errno == EINTR) {
    }
    video_out.pid = -1;
    bool ffmpeg_ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ffmpeg_ok) {
        if (WIFSIGNALED(status))
            fprintf(stderr, "orvath: %s: ffmpeg was ended by signal %d (%s)\n",
                    video_out.file.c_str(), WTERMSIG(status), strsignal(WTERMSIG(status)));
        else
            fprintf(stderr, "orvath: %s: ffmpeg failed (exit status %d)\n", video_out.file.c_str(),
                    WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    if (ffmpeg_ok && frames_ok) return capture_put_in_place(video_out.partial, video_out.file);
    fprintf(stderr, "orvath: %s: the video cannot be written; nothing was written\n",
            video_out.file.c_str());
    if (video_out.partial != video_out.file) unlink(video_out.partial.c_str());
    return false;
}

// ---------------------------------------------------------------------------
// Progress.

namespace {

// m:ss, or h:mm:ss from an hour on.
std::string clock_text(double seconds) {
    uint64_t s = uint64_t(std::llround(std::max(seconds, 0.0)));
    char text[32];
    if (s >= 3600)
        snprintf(text, sizeof text, "%llu:%02llu:%02llu", (unsigned long long)(s / 3600),
                 (unsigned long long)(s / 60 % 60), (unsigned long long)(s % 60));
    else
        snprintf(text, sizeof text, "%llu:%02llu", (unsigned long long)(s / 60),
                 (unsigned long long)(s % 60));
    return text;
}

int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::string capture_progress_text(uint64_t done, uint64_t total, uint32_t show_ms, double wall_s) {
    double rate = wall_s > 0 ? double(done) / wall_s : 0;
    char text[160];
    int n = total ? snprintf(text, sizeof text, "frame %llu/%llu", (unsigned long long)done,
                             (unsigned long long)total)
                  : snprintf(text, sizeof text, "frame %llu", (unsigned long long)done);
    n += snprintf(text + n, sizeof text - size_t(n), ", show %.1f s, %.1f fps",
                  double(show_ms) / 1000.0, rate);
    std::string line = text;
    if (total && rate > 0)
        line += ", " + clock_text(double(total > done ? total - done : 0) / rate) + " left";
    return line;
}

std::string capture_summary_text(uint64_t frames, uint32_t fps, double wall_s) {
    double show_s = double(frames) / double(fps ? fps : 1);
    char text[160];
    int n = snprintf(text, sizeof text, "done: %llu frames, %.1f s of show in %.1f s",
                     (unsigned long long)frames, show_s, wall_s);
    if (wall_s > 0 && show_s > 0)
        snprintf(text + n, sizeof text - size_t(n), ", %.1f fps, wall/show %.2f",
                 double(frames) / wall_s, wall_s / show_s);
    return text;
}

double CaptureProgress::seconds() const {
    return double(steady_ns() - start_ns_) / 1e9;
}

void CaptureProgress::start(uint64_t total, uint32_t fps) {
    total_ = total;
    fps_ = fps;
    done_ = 0;
    printed_s_ = 0;
    width_ = 0;
    terminal_ = isatty(STDERR_FILENO) == 1;
    start_ns_ = steady_ns();
}

void CaptureProgress::print(const std::string& text, bool last) {
    if (terminal_) {
        // The line is rewritten in place; spaces cover what a longer one left.
        size_t pad = width_ > text.size() ? width_ - text.size() : 0;
        fprintf(stderr, "\r%s%*s%s", text.c_str(), int(pad), "", last ? "\n" : "");
        width_ = text.size();
    } else {
        fprintf(stderr, "%s\n", text.c_str());
    }
    fflush(stderr);
}

void CaptureProgress::frame(uint32_t show_ms) {
    done_++;
    double now = seconds();
    if (now - printed_s_ < (terminal_ ? 0.25 : 1.0)) return;
    printed_s_ = now;
    print(capture_progress_text(done_, total_, show_ms, now), false);
}

void CaptureProgress::finish() {
    print(capture_summary_text(done_, fps_, seconds()), true);
}

std::string CaptureProgress::interrupted(int signal) {
    std::string text = capture_interrupted_text(done_, total_, signal);
    print(text, true);
    return text;
}

namespace {
volatile sig_atomic_t caught_signal = 0;

void note_signal(int signal) {
    if (!caught_signal) caught_signal = signal;
}
} // namespace

void capture_catch_signals() {
    struct sigaction action = {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    // The first signal is noted; the handler then goes back to the default,
    // so a second one ends the process at once. Calls it interrupts go on.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int capture_signal() {
    return caught_signal;
}

std::string capture_interrupted_text(uint64_t done, uint64_t total, int signal) {
    char text[160];
    int n =
        total ? snprintf(text, sizeof text, "interrupted at frame %llu of %llu",
                         (unsigned long long)done, (unsigned long long)total)
              : snprintf(text, sizeof text, "interrupted at frame %llu", (unsigned long long)done);
    const char* name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : nullptr;
    if (name)
        snprintf(text + n, sizeof text - size_t(n), " (%s)", name);
    else
        snprintf(text + n, sizeof text - size_t(n), " (signal %d)", signal);
    return text;
}
