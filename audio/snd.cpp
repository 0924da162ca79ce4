// The sound layer: stream table, mixer and output device.
//
// Locking. One mutex (`state.lock`) guards the stream table and the output
// switch. The mixer holds it while it decodes and sums one segment, and never
// while it calls end procedures, so an end procedure may call back into this
// layer. SDL's own device lock is held by SDL around our callback; we never
// call SDL while holding our lock (SDL_PauseAudioDevice would take SDL's lock
// and invert the order), which is why start and stop are a flag of ours and the
// SDL device runs unpaused from snd_init to snd_free.
//
// Segments. The mixer cuts its buffer at the nearest stream end, fires the end
// procedures there, and goes on mixing the rest of the buffer: a stream that an
// end procedure restarts continues at the very next sample, without a gap.
#include "audio/snd.h"

#include "platform/fileio.h"
#include "platform/subsys.h"

#include <SDL.h>               // Required for: SDL audio device
#include <vorbis/vorbisfile.h> // Required for: OggVorbis_File, ov_read, ov_pcm_seek

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

constexpr int SYNCS_PER_STREAM = 4;
constexpr uint32_t MIX_CHUNK = 4096; // frames mixed under one lock at most

struct SyncEntry {
    snd_sync_proc proc = nullptr;
    void* user = nullptr;
    snd_handle handle = 0;
};

// Where a stream's compressed bytes come from: a file or a memory block.
struct Source {
    FILE* file = nullptr;
    const uint8_t* data = nullptr;
    uint64_t base = 0; // offset of the stream in the file or block
    uint64_t size = 0; // bytes available from `base`
    uint64_t pos = 0;  // read position relative to `base`
};

// The decoder lives on the heap: libvorbisfile keeps pointers into it.
struct Decoder {
    Source source;
    OggVorbis_File vf;
};

struct Stream {
    bool used = false;
    uint32_t generation = 0;
    Decoder* dec = nullptr;
    int channels = 0;
    uint64_t length = 0; // frames
    uint64_t pos = 0;    // frames decoded so far
    bool playing = false;
    SyncEntry syncs[SYNCS_PER_STREAM];
};

struct PendingSync {
    SyncEntry sync;
    snd_handle channel;
};

struct State {
    std::mutex lock;
    bool open = false;
    bool running = false;
    uint16_t device = 0;
    SDL_AudioDeviceID sdl_device = 0;
    Stream streams[SND_MAX_STREAMS];
    uint32_t next_generation = 1;
    uint32_t next_sync = 1;
    std::string error;
    int32_t mix[MIX_CHUNK * 2];
    int16_t decoded[MIX_CHUNK * 2];
};

State state;
std::atomic<uint32_t> version_override{0};

void set_error(const std::string& text) {
    state.error = text;
}

// ---------------------------------------------------------------------------
// Compressed input for libvorbisfile.

size_t source_read(void* dst, size_t size, size_t count, void* user) {
    Source& s = *static_cast<Source*>(user);
    uint64_t want = uint64_t(size) * count;
    uint64_t left = s.size - s.pos;
    if (want > left) want = left;
    size_t got = 0;
    if (s.file) {
        if (fseeko(s.file, off_t(s.base + s.pos), SEEK_SET) != 0) return 0;
        got = fread(dst, 1, size_t(want), s.file);
    } else {
        memcpy(dst, s.data + s.base + s.pos, size_t(want));
        got = size_t(want);
    }
    s.pos += got;
    return size ? got / size : 0;
}

int source_seek(void* user, ogg_int64_t offset, int whence) {
    Source& s = *static_cast<Source*>(user);
    int64_t to = whence == SEEK_SET   ? offset
                 : whence == SEEK_CUR ? int64_t(s.pos) + offset
                                      : int64_t(s.size) + offset;
    if (to < 0 || uint64_t(to) > s.size) return -1;
    s.pos = uint64_t(to);
    return 0;
}

int source_close(void* user) {
    Source& s = *static_cast<Source*>(user);
    if (s.file) fclose(s.file);
    s.file = nullptr;
    return 0;
}

long source_tell(void* user) {
    return long(static_cast<Source*>(user)->pos);
}

const ov_callbacks source_callbacks = {source_read, source_seek, source_close, source_tell};

// ---------------------------------------------------------------------------
// Stream table (callers hold the lock).

snd_handle handle_of(int slot) {
    return (state.streams[slot].generation << 8) | uint32_t(slot + 1);
}

Stream* find(snd_handle h) {
    int slot = int(h & 0xff) - 1;
    if (slot < 0 || slot >= SND_MAX_STREAMS) return nullptr;
    Stream& s = state.streams[slot];
    if (!s.used || s.generation != (h >> 8)) return nullptr;
    return &s;
}

void release(Stream& s) {
    ov_clear(&s.dec->vf); // closes the source through source_close
    delete s.dec;
    s = Stream();
}

// Decodes `frames` frames of `s` and adds them to `mix`; returns frames decoded
// (fewer only when the decoder ends early or fails).
uint32_t decode_into(Stream& s, int32_t* mix, uint32_t frames) {
    uint32_t done = 0;
    while (done < frames) {
        uint32_t want = frames - done;
        int bitstream = 0;
        long got = ov_read(&s.dec->vf, reinterpret_cast<char*>(state.decoded),
                           int(want * s.channels * 2), 0, 2, 1, &bitstream);
        if (got == OV_HOLE) continue;
        if (got <= 0) break;
        uint32_t n = uint32_t(got) / uint32_t(s.channels * 2);
        for (uint32_t i = 0; i < n; i++) {
            int32_t l = state.decoded[i * s.channels];
            int32_t r = s.channels == 2 ? state.decoded[i * 2 + 1] : l;
            mix[(done + i) * 2] += l;
            mix[(done + i) * 2 + 1] += r;
        }
        done += n;
    }
    s.pos += done;
    return done;
}

// Mixes at most `frames` frames into out, cut at the nearest stream end.
// Collects the end procedures due; returns the frames written.
uint32_t mix_segment(int16_t* out, uint32_t frames, PendingSync* due, int& ndue) {
    ndue = 0;
    if (!state.running) {
        memset(out, 0, size_t(frames) * SND_FRAME_BYTES);
        return frames;
    }
    uint32_t seg = std::min(frames, MIX_CHUNK);
    for (Stream& s : state.streams)
        if (s.used && s.playing) seg = uint32_t(std::min<uint64_t>(seg, s.length - s.pos));
    memset(state.mix, 0, size_t(seg) * 2 * sizeof(int32_t));
    for (int i = 0; i < SND_MAX_STREAMS; i++) {
        Stream& s = state.streams[i];
        if (!s.used || !s.playing) continue;
        if (decode_into(s, state.mix, seg) < seg) s.pos = s.length; // cut short: ends here
        if (s.pos < s.length) continue;
        s.playing = false;
        for (const SyncEntry& e : s.syncs)
            if (e.proc && ndue < SND_MAX_STREAMS * SYNCS_PER_STREAM)
                due[ndue++] = {e, handle_of(i)};
    }
    for (uint32_t i = 0; i < seg * 2; i++)
        out[i] = int16_t(std::clamp<int32_t>(state.mix[i], -32768, 32767));
    return seg;
}

void render(int16_t* out, uint32_t frames) {
    PendingSync due[SND_MAX_STREAMS * SYNCS_PER_STREAM];
    uint32_t done = 0;
    int empty_segments = 0;
    while (done < frames) {
        int ndue = 0;
        uint32_t seg;
        {
            std::lock_guard<std::mutex> g(state.lock);
            seg = mix_segment(out + done * 2, frames - done, due, ndue);
        }
        for (int i = 0; i < ndue; i++)
            due[i].sync.proc(due[i].sync.handle, due[i].channel, 0, due[i].sync.user);
        done += seg;
        // A stream kept at its end by its own end procedure would stop the
        // mixer here forever; after a few empty segments the rest is silence.
        empty_segments = seg ? 0 : empty_segments + 1;
        if (empty_segments > 4) {
            memset(out + done * 2, 0, size_t(frames - done) * SND_FRAME_BYTES);
            break;
        }
    }
}

void SDLCALL device_callback(void*, Uint8* stream, int len) {
    render(reinterpret_cast<int16_t*>(stream), uint32_t(len) / SND_FRAME_BYTES);
}

// The sound libraries below SDL (ALSA above all) print their own complaints
// on stderr while SDL probes them, twenty lines on a machine without a sound
// card. While the device opens, stderr goes to a scratch file; what was
// written there goes to the log, line by line, instead of to the user.
class QuietStderr {
  public:
    QuietStderr() {
        fflush(stderr);
        scratch_ = tmpfile();
        saved_ = scratch_ ? dup(2) : -1;
        if (saved_ >= 0) dup2(fileno(scratch_), 2);
    }
    ~QuietStderr() {
        if (saved_ < 0) {
            if (scratch_) fclose(scratch_);
            return;
        }
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        rewind(scratch_);
        char row[256];
        while (fgets(row, sizeof row, scratch_)) {
            size_t n = strlen(row);
            while (n && (row[n - 1] == '\n' || row[n - 1] == '\r'))
                row[--n] = 0;
            if (n) log_line(Str255(std::string("[sound] ") + row));
        }
        fclose(scratch_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    FILE* scratch_ = nullptr;
    int saved_ = -1;
};

// Opens SDL's default output device, paused; 0 with `why` set on failure.
SDL_AudioDeviceID open_device(std::string& why) {
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = std::string("SDL audio: ") + SDL_GetError();
        return 0;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = int(SND_RATE);
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    want.callback = device_callback;
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!dev) {
        why = std::string("SDL audio: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    return dev;
}

} // namespace

uint32_t snd_get_version() {
    uint32_t v = version_override.load();
    return v ? v : SND_VERSION;
}

void snd_debug_set_version(uint32_t word) {
    version_override.store(word);
}

bool snd_init(uint16_t device, uint32_t freq, uint32_t, void*) {
    {
        std::lock_guard<std::mutex> g(state.lock);
        if (state.open) {
            set_error("already initialised");
            return false;
        }
        if (freq != SND_RATE) {
            set_error("only 44100 Hz output is supported");
            return false;
        }
    }
    if (device != SND_DEVICE_NONE && device != SND_DEVICE_DEFAULT) {
        std::lock_guard<std::mutex> g(state.lock);
        set_error("no such device: " + std::to_string(device));
        return false;
    }
    std::string why;
    SDL_AudioDeviceID dev = device == SND_DEVICE_DEFAULT ? open_device(why) : 0;
    {
        std::lock_guard<std::mutex> g(state.lock);
        if (device == SND_DEVICE_DEFAULT && !dev) {
            set_error(why);
            return false;
        }
        state.open = true;
        state.running = false;
        state.device = device;
        state.sdl_device = dev;
    }
    // Outside our lock: unpausing takes SDL's device lock.
    if (dev) SDL_PauseAudioDevice(dev, 0);
    return true;
}

bool snd_start() {
    std::lock_guard<std::mutex> g(state.lock);
    if (!state.open) return false;
    state.running = true;
    return true;
}

bool snd_stop() {
    std::lock_guard<std::mutex> g(state.lock);
    if (!state.open) return false;
    state.running = false;
    return true;
}

bool snd_free() {
    SDL_AudioDeviceID dev;
    {
        std::lock_guard<std::mutex> g(state.lock);
        if (!state.open) return false;
        dev = state.sdl_device;
        state.sdl_device = 0;
    }
    // Joins the audio thread; an end procedure running there may still call in.
    if (dev) {
        SDL_CloseAudioDevice(dev);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    std::lock_guard<std::mutex> g(state.lock);
    for (Stream& s : state.streams)
        if (s.used) release(s);
    state.open = false;
    state.running = false;
    return true;
}

std::string snd_error_text() {
    std::lock_guard<std::mutex> g(state.lock);
    return state.error;
}

snd_handle snd_stream_create_file(bool in_memory, const void* source, uint64_t offset,
                                  uint32_t length, uint32_t) {
    Source src;
    std::string name = in_memory ? "memory block" : static_cast<const char*>(source);
    if (in_memory) {
        src.data = static_cast<const uint8_t*>(source);
        src.base = offset;
        src.size = length > offset ? length - offset : 0;
    } else {
        int err = 0;
        int fd = file_open_regular(name, &err);
        src.file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
        if (!src.file) {
            if (fd >= 0) {
                err = errno;
                close(fd);
            }
            std::string why = err == EINVAL ? "not a regular file" : strerror(err);
            std::lock_guard<std::mutex> g(state.lock);
            set_error(name + ": " + why);
            return 0;
        }
        fseeko(src.file, 0, SEEK_END);
        off_t end = ftello(src.file);
        src.base = offset;
        src.size = end > off_t(offset) ? uint64_t(end) - offset : 0;
        if (length && length < src.size) src.size = length;
    }
    // Open and check the decoder before taking the lock: it reads the headers.
    Decoder* dec = new Decoder;
    dec->source = src;
    if (ov_open_callbacks(&dec->source, &dec->vf, nullptr, 0, source_callbacks) != 0) {
        source_close(&dec->source);
        delete dec;
        std::lock_guard<std::mutex> g(state.lock);
        set_error(name + ": not an Ogg Vorbis stream");
        return 0;
    }
    std::string problem;
    vorbis_info* info = ov_info(&dec->vf, -1);
    ogg_int64_t total = ov_pcm_total(&dec->vf, -1);
    if (!info || info->rate != long(SND_RATE))
        problem = "not 44100 Hz";
    else if (info->channels < 1 || info->channels > 2)
        problem = "not mono or stereo";
    else if (total <= 0)
        problem = "no sound in it";
    int channels = info ? info->channels : 0;
    std::lock_guard<std::mutex> g(state.lock);
    int slot = 0;
    while (slot < SND_MAX_STREAMS && state.streams[slot].used)
        slot++;
    if (problem.empty() && slot == SND_MAX_STREAMS) problem = "too many streams";
    if (!problem.empty()) {
        ov_clear(&dec->vf);
        delete dec;
        set_error(name + ": " + problem);
        return 0;
    }
    Stream& s = state.streams[slot];
    s = Stream();
    s.used = true;
    s.dec = dec;
    s.generation = state.next_generation++ & 0xffffff;
    if (s.generation == 0) s.generation = state.next_generation++ & 0xffffff;
    s.channels = channels;
    s.length = uint64_t(total);
    return handle_of(slot);
}

bool snd_stream_free(snd_handle stream) {
    std::lock_guard<std::mutex> g(state.lock);
    Stream* s = find(stream);
    if (!s) {
        set_error("no such stream");
        return false;
    }
    release(*s);
    return true;
}

bool snd_stream_play(snd_handle stream, bool flush, uint32_t) {
    std::lock_guard<std::mutex> g(state.lock);
    Stream* s = find(stream);
    if (!s) {
        set_error("no such stream");
        return false;
    }
    if (flush || s->pos >= s->length) {
        if (ov_pcm_seek(&s->dec->vf, 0) != 0) {
            set_error("cannot seek to the beginning");
            return false;
        }
        s->pos = 0;
    }
    s->playing = true;
    return true;
}

snd_handle snd_channel_set_sync(snd_handle stream, uint32_t type, uint64_t, snd_sync_proc proc,
                                void* user) {
    std::lock_guard<std::mutex> g(state.lock);
    Stream* s = find(stream);
    if (!s || type != SND_SYNC_END || !proc) {
        set_error(s ? "unsupported sync" : "no such stream");
        return 0;
    }
    for (SyncEntry& e : s->syncs) {
        if (e.proc) continue;
        e = {proc, user, state.next_sync++};
        if (!e.handle) e.handle = state.next_sync++;
        return e.handle;
    }
    set_error("too many syncs on the stream");
    return 0;
}

int32_t snd_channel_is_active(snd_handle stream) {
    std::lock_guard<std::mutex> g(state.lock);
    Stream* s = find(stream);
    return s && s->playing ? SND_ACTIVE_PLAYING : SND_ACTIVE_STOPPED;
}

bool snd_channel_set_position(snd_handle stream, uint64_t pos) {
    std::lock_guard<std::mutex> g(state.lock);
    Stream* s = find(stream);
    if (!s) {
        set_error("no such stream");
        return false;
    }
    uint64_t frame = pos / SND_FRAME_BYTES;
    if (frame > s->length) {
        set_error("position beyond the end of the stream");
        return false;
    }
    if (ov_pcm_seek(&s->dec->vf, ogg_int64_t(frame)) != 0) {
        set_error("seek failed");
        return false;
    }
    s->pos = frame;
    return true;
}

uint64_t snd_channel_get_position(snd_handle stream) {
    std::lock_guard<std::mutex> g(state.lock);
    Stream* s = find(stream);
    return s ? s->pos * SND_FRAME_BYTES : 0;
}

uint64_t snd_channel_get_length(snd_handle stream) {
    std::lock_guard<std::mutex> g(state.lock);
    Stream* s = find(stream);
    return s ? s->length * SND_FRAME_BYTES : 0;
}

bool snd_render(int16_t* out, uint32_t frames) {
    {
        std::lock_guard<std::mutex> g(state.lock);
        if (!state.open || state.device != SND_DEVICE_NONE) {
            set_error("the layer is not open without a device");
            return false;
        }
    }
    render(out, frames);
    return true;
}

int snd_stream_count() {
    std::lock_guard<std::mutex> g(state.lock);
    int n = 0;
    for (const Stream& s : state.streams)
        n += s.used;
    return n;
}
