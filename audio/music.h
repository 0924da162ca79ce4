// The music unit: a table of stream entries, one entry played at a time over
// the sound layer, restarted from its beginning when it ends, and moved by the
// debug seek keys. The end notification arrives on the audio thread and
// replaces the current stream; a lock keeps it and the main thread's seeking
// and pausing from interleaving.
#pragma once
#include "audio/snd.h"
#include "platform/str255.h"

#include <atomic>
#include <cstdint>

// One stream entry: a file name (in_memory false, length 0) or a memory block.
struct music_stream {
    bool in_memory;
    void* source; // C-string copy of the file name, or the memory block
    uint32_t length;
};

constexpr int MUSIC_STREAMS = 32;
// The version word of the sound layer this unit is written against.
constexpr uint32_t MUSIC_SND_VERSION = SND_VERSION;

// 0 = do nothing when a stream ends; 1 = restart the current entry.
extern std::atomic<int32_t> music_play_mode;

// Clears the table and brings the output up on `device` (SND_DEVICE_DEFAULT, or
// SND_DEVICE_NONE to pull the mix with snd_render). 0 = ready, 1 = the layer
// has another version word, 2 = the device did not start; on 1 and 2 the unit
// stays disabled.
int32_t music_init(uint16_t device, void* window);
// Stops and frees the output.
void music_done();
// A new entry for the file; its index, or -1 when disabled or the table is full.
int32_t music_add_file(const Str255& name);
// Stops and frees the current stream, then plays entry `index` from its
// beginning. False when the entry's stream cannot be created (or disabled).
bool music_play(int32_t index);
// Moves the current stream to a byte position (frame = bytes / 4).
void music_set_position(uint32_t bytes);
// Pauses (true) or resumes (false) the output: the current stream keeps its
// place and seeking still moves it; nothing sounds until the resume, not even
// a stream that the end procedure or music_play starts meanwhile.
void music_pause(bool paused);
// True between music_pause(true) and music_pause(false).
bool music_paused();
// End-of-stream procedure registered on every stream the unit plays.
void music_on_end(snd_handle sync, snd_handle channel, uint32_t data, void* user);

// True after a failed music_init.
bool music_disabled();
// The current stream's length in bytes (0 without one).
uint64_t music_length();
