// The music unit. The current handle and index are written by music_play on
// the main thread and by music_on_end on the audio thread, and read by
// music_set_position: one mutex guards them, the stream table and the pause.
// The lock is taken before any sound-layer call and never held while the
// layer closes the device (music_done), which waits for the audio thread.
#include "audio/music.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

std::atomic<int32_t> music_play_mode{1};

namespace {

std::mutex current_lock;
music_stream streams[MUSIC_STREAMS];
int32_t last_index = -1;
int32_t current_index = -1;
snd_handle current_handle = 0;
std::atomic<bool> disabled{false};
// Set by music_pause: the output stays stopped whatever starts a stream. The
// end procedure restarts the stream on the audio thread, so it must see the
// pause under the same lock, or a pause that lands between a stream's end and
// its restart would be undone.
bool paused = false;

void clear_table() {
    for (music_stream& s : streams) {
        if (s.source && !s.in_memory) free(s.source);
        s = music_stream{};
    }
    last_index = -1;
    current_index = -1;
    current_handle = 0;
}

// music_play with the lock held.
bool play_locked(int32_t index) {
    if (index < 0 || index > last_index) return false;
    if (int16_t(snd_channel_is_active(current_handle)) > 0) snd_stop();
    // A stream that ended by itself is stopped but still allocated: free it too.
    if (current_handle) snd_stream_free(current_handle);
    current_handle = 0;
    if (!paused) snd_start();
    const music_stream& e = streams[index];
    current_handle = snd_stream_create_file(e.in_memory, e.source, 0, e.length, 0);
    if (!current_handle) return false;
    snd_channel_set_sync(current_handle, SND_SYNC_END, 0, music_on_end, nullptr);
    snd_stream_play(current_handle, true, 0);
    current_index = index;
    return true;
}

} // namespace

int32_t music_init(uint16_t device, void* window) {
    {
        std::lock_guard<std::mutex> g(current_lock);
        clear_table();
        paused = false;
    }
    disabled = false;
    if (snd_get_version() != MUSIC_SND_VERSION) {
        disabled = true;
        return 1;
    }
    if (!snd_init(device, SND_RATE, 2, window)) {
        disabled = true;
        return 2;
    }
    snd_start();
    return 0;
}

void music_done() {
    if (disabled) return;
    snd_stop();
    snd_free();
    std::lock_guard<std::mutex> g(current_lock);
    current_handle = 0;
}

int32_t music_add_file(const Str255& name) {
    if (disabled) return -1;
    std::lock_guard<std::mutex> g(current_lock);
    if (last_index + 1 >= MUSIC_STREAMS) return -1;
    last_index++;
    char* copy = static_cast<char*>(malloc(size_t(name.len) + 1));
    memcpy(copy, name.text, name.len);
    copy[name.len] = 0;
    streams[last_index] = {false, copy, 0};
    return last_index;
}

bool music_play(int32_t index) {
    if (disabled) return false;
    std::lock_guard<std::mutex> g(current_lock);
    return play_locked(index);
}

void music_set_position(uint32_t bytes) {
    std::lock_guard<std::mutex> g(current_lock);
    if (current_handle) snd_channel_set_position(current_handle, bytes);
}

void music_pause(bool pause) {
    if (disabled) return;
    std::lock_guard<std::mutex> g(current_lock);
    paused = pause;
    if (pause)
        snd_stop();
    else
        snd_start();
}

bool music_paused() {
    std::lock_guard<std::mutex> g(current_lock);
    return paused;
}

void music_on_end(snd_handle, snd_handle channel, uint32_t, void*) {
    if (music_play_mode.load() != 1) return;
    std::lock_guard<std::mutex> g(current_lock);
    // The main thread may have replaced the stream between its end and this
    // call; the new one is not to be restarted.
    if (channel != current_handle) return;
    play_locked(current_index);
}

bool music_disabled() {
    return disabled;
}

uint64_t music_length() {
    std::lock_guard<std::mutex> g(current_lock);
    return snd_channel_get_length(current_handle);
}
