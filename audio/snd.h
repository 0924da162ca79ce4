// The sound layer: one output of 44 100 Hz, 2 channels, signed 16-bit, fed by
// a small mixer of Ogg Vorbis streams (decoded with libvorbisfile). SDL2
// audio drives the device and calls the mixer on its own audio thread; with
// SND_DEVICE_NONE no device is opened and the caller pulls the mix with
// `snd_render` (the capture mode writes it to a file that way).
//
// Positions are bytes of the output format: frame = bytes / 4. A stream that
// reaches its end stops and calls the end procedures registered on it, on the
// thread that mixes (the audio thread, or the caller of `snd_render`), outside
// the mixer's lock, so an end procedure may free its stream and play another.
// Every call here is safe from any thread.
#pragma once
#include <cstdint>
#include <string>

// The layer's interface version: minor in the low 16 bits, major in the high.
constexpr uint32_t snd_version_word(uint16_t major, uint16_t minor) {
    return (uint32_t(major) << 16) | minor;
}
constexpr uint32_t SND_VERSION = snd_version_word(1, 0);

constexpr uint32_t SND_RATE = 44100;
constexpr uint32_t SND_FRAME_BYTES = 4; // 2 channels of 16 bits

constexpr uint16_t SND_DEVICE_DEFAULT = 0;   // the system's default output
constexpr uint16_t SND_DEVICE_NONE = 0xffff; // no device: pulled with snd_render

constexpr uint32_t SND_SYNC_END = 2; // the stream played to its end

constexpr int32_t SND_ACTIVE_STOPPED = 0;
constexpr int32_t SND_ACTIVE_PLAYING = 1;

constexpr int SND_MAX_STREAMS = 64;

using snd_handle = uint32_t; // 0 = none
using snd_sync_proc = void (*)(snd_handle sync, snd_handle channel, uint32_t data, void* user);

// The version word of the running layer.
uint32_t snd_get_version();
// Tests: make the layer report another version word (0 restores SND_VERSION).
void snd_debug_set_version(uint32_t word);

// Opens the output device (SND_DEVICE_DEFAULT or SND_DEVICE_NONE) at `freq`
// (only 44 100 is supported). The output starts stopped. False on failure,
// with the reason in snd_error_text().
bool snd_init(uint16_t device, uint32_t freq, uint32_t flags, void* window);
// Starts / stops the whole output; streams keep their state while stopped.
bool snd_start();
bool snd_stop();
// Frees every stream and closes the device.
bool snd_free();
// Why the last failing call failed.
std::string snd_error_text();

// A stream from a file name (in_memory false; `source` is a C string) or from a
// memory block of `length` bytes (in_memory true; the block must outlive the
// stream). 0 when the source cannot be opened or decoded.
snd_handle snd_stream_create_file(bool in_memory, const void* source, uint64_t offset,
                                  uint32_t length, uint32_t flags);
bool snd_stream_free(snd_handle stream);
// Plays the stream; with `flush` from its beginning.
bool snd_stream_play(snd_handle stream, bool flush, uint32_t flags);
// Registers `proc` for `type` (SND_SYNC_END) on the stream; returns a sync handle.
snd_handle snd_channel_set_sync(snd_handle stream, uint32_t type, uint64_t param,
                                snd_sync_proc proc, void* user);
// SND_ACTIVE_PLAYING while the stream plays, else SND_ACTIVE_STOPPED.
int32_t snd_channel_is_active(snd_handle stream);
// Moves the stream to byte `pos` (frame pos / 4); refused beyond its end.
bool snd_channel_set_position(snd_handle stream, uint64_t pos);
// The decoding position, in bytes.
uint64_t snd_channel_get_position(snd_handle stream);
// The stream's length in bytes.
uint64_t snd_channel_get_length(snd_handle stream);

// Mixes `frames` frames (interleaved left/right) of the playing streams into
// `out`. The output of a SND_DEVICE_NONE layer is pulled this way; false when
// the layer is not open without a device.
bool snd_render(int16_t* out, uint32_t frames);
// Streams currently allocated (for checks).
int snd_stream_count();
