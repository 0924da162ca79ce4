#include "app/capture.h"
#include "audio/music.h"
#include "formats/wav.h"
#include "platform/gl.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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

// ---------------------------------------------------------------------------
// Sound: the music unit's mix, pulled without a device, into a WAV file or the
// ffmpeg sound pipe.

namespace {

struct AudioOut {
    FILE* wav = nullptr;
    std::string path;
    uint64_t first = 0;   // the show's sample at the span's start
    uint64_t written = 0; // frames written so far
    uint64_t base = 0;    // frames written by the earlier passes of a loop
};
AudioOut audio_out;

// ffmpeg reads its inputs in its own order (it probes one before the other),
// so the sound goes down its pipe from a thread of its own: the frames may
// block on their pipe while ffmpeg waits for sound, and the other way round.
// The sound does not depend on the frames, so the thread renders the whole
// span by itself.
struct VideoOut {
    pid_t pid = -1;
    int video_fd = -1;
    int audio_fd = -1; // owned by the sound thread once it runs
    std::vector<uint8_t> pixels;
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
    audio_out.wav = fopen(audio_out.path.c_str(), "wb");
    // 44.1 kHz stereo 16-bit PCM; the length goes in when the file is closed.
    uint8_t h[WAV_HEADER_BYTES];
    wav_header(h, SND_RATE, 2, 0);
    if (!audio_out.wav || fwrite(h, 1, sizeof h, audio_out.wav) != sizeof h) {
        fprintf(stderr, "orvath: %s: cannot write: %s\n", audio_out.path.c_str(), strerror(errno));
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
    uint8_t h[WAV_HEADER_BYTES];
    wav_header(h, SND_RATE, 2, audio_out.written);
    bool ok =
        fseek(audio_out.wav, 0, SEEK_SET) == 0 && fwrite(h, 1, sizeof h, audio_out.wav) == sizeof h;
    ok = fclose(audio_out.wav) == 0 && ok;
    audio_out.wav = nullptr;
    if (!ok)
        fprintf(stderr, "orvath: %s: cannot write: %s\n", audio_out.path.c_str(), strerror(errno));
    return ok;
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

bool capture_video_open(const std::string& file, uint32_t fps, int width, int height) {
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
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::string rate = std::to_string(fps);
    // One line per input (frames, then sound) and one for the output.
    // clang-format off
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error",
        "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", size, "-framerate", rate, "-i", "pipe:0",
        "-f", "s16le", "-ar", "44100", "-ac", "2", "-i", "pipe:3",
        "-vf", "vflip", "-pix_fmt", "yuv420p", file};
    // clang-format on
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, video_r, 0);
    posix_spawn_file_actions_adddup2(&fa, audio_r, 3);
    int err = posix_spawnp(&video_out.pid, "ffmpeg", &fa, nullptr, argv.data(), environ);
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
    return true;
}

bool capture_video_frame(int width, int height) {
    video_out.pixels.resize(size_t(width) * height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, video_out.pixels.data());
    if (write_all(video_out.video_fd, video_out.pixels.data(), video_out.pixels.size()))
        return true;
    fprintf(stderr, "orvath: ffmpeg stopped taking frames: %s\n", strerror(errno));
    return false;
}

bool capture_video_close(bool interrupted) {
    if (video_out.pid < 0) return true;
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
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    fprintf(stderr, "orvath: ffmpeg failed (status %d)\n",
            WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return false;
}
