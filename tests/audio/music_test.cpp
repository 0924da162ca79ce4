// The music unit over SDL's disk audio driver: the mixed output written to a
// file is compared with the decoded stream. The device's latency is unknown,
// so the place where the stream begins in the output is found by search.
#include "audio/music.h"
#include "tests/audio/fixture.h"
#include "tests/harness/harness.h"

#include <SDL.h>
#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>

namespace {

constexpr uint32_t RATE = 44100;
constexpr size_t WINDOW = 256; // frames that identify a position

struct Fixture {
    std::string dir, ogg_path, raw_path;
    Pcm decoded;
};

Fixture make_fixture(const std::string& name, uint32_t frames) {
    Fixture f;
    f.dir = test_temp_dir(name);
    f.ogg_path = f.dir + "/music.ogg";
    f.raw_path = f.dir + "/played.raw";
    auto ogg = fixture_ogg(frames);
    fixture_write(f.ogg_path, ogg);
    f.decoded = fixture_decode(ogg);
    return f;
}

// Opens the music unit on SDL's disk driver writing to the fixture's raw file.
void open_disk_output(const Fixture& f) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", f.raw_path.c_str(), 1);
    ASSERT_EQ(music_init(SND_DEVICE_DEFAULT, nullptr), 0) << snd_error_text();
    ASSERT_EQ(music_add_file(f.ogg_path), 0);
    ASSERT_TRUE(music_play(0)) << snd_error_text();
}

Pcm close_disk_output(const Fixture& f) {
    music_done();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    return fixture_read_raw(f.raw_path);
}

TEST(MusicPlayback, PlaysTheDecodedStreamFromThePositionSet) {
    for (uint32_t ms : {0u, 1500u, 2750u}) {
        SCOPED_TRACE(ms);
        Fixture f = make_fixture("position", RATE * 4);
        open_disk_output(f);
        uint32_t bytes = uint32_t(ms * 176.4 + 0.5);
        music_set_position(bytes);
        SDL_Delay(700);
        Pcm out = close_disk_output(f);
        size_t frame = bytes / 4;
        long at = find_frames(out, 0, f.decoded, frame, WINDOW);
        ASSERT_GE(at, 0) << "the stream from the position set is not in the output";
        // The device starts with music_play: on a loaded machine it may play
        // the stream's start before the position is set (at 0 the set
        // position then begins the stream again). The last place holds it.
        for (long next; (next = find_frames(out, size_t(at) + 1, f.decoded, frame, WINDOW)) >= 0;)
            at = next;
        // From there on, the stream sample for sample until the output ends.
        size_t run = match_run(out, size_t(at), f.decoded, frame, false);
        EXPECT_GE(run, RATE / 4);
        EXPECT_TRUE(silent_from(out, size_t(at) + run));
    }
}

// Both ways of starting over mid-play: a seek to 0 and playing the entry again.
TEST(MusicPlayback, StartingOverMidPlayRestartsTheSound) {
    struct Case {
        const char* name;
        void (*start_over)();
    };
    const Case cases[] = {
        {"seek to 0", [] { music_set_position(0); }},
        {"play the playing entry", [] { ASSERT_TRUE(music_play(0)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f = make_fixture("restart", RATE * 4);
        open_disk_output(f);
        SDL_Delay(800);
        c.start_over();
        SDL_Delay(700);
        Pcm out = close_disk_output(f);
        long first = find_frames(out, 0, f.decoded, 0, WINDOW);
        ASSERT_GE(first, 0);
        size_t played = match_run(out, size_t(first), f.decoded, 0, false);
        ASSERT_GT(played, RATE / 4) << "the stream did not play before starting over";
        long second = find_frames(out, size_t(first) + played, f.decoded, 0, WINDOW);
        ASSERT_GE(second, 0) << "the stream did not start over";
        // Between the two: at most a stretch of silence while the output stopped.
        for (size_t i = size_t(first) + played; i < size_t(second); i++)
            ASSERT_EQ(frame_at(out, i), 0u) << "frame " << i;
        size_t again = match_run(out, size_t(second), f.decoded, 0, false);
        EXPECT_GE(again, RATE / 4);
        EXPECT_TRUE(silent_from(out, size_t(second) + again));
    }
}

TEST(MusicPlayback, AShortStreamStartsAgainFromItsBeginningAtItsEnd) {
    const uint32_t length = RATE / 2 + 123; // about half a second
    Fixture f = make_fixture("loop", length);
    ASSERT_EQ(frames_of(f.decoded), length);
    open_disk_output(f);
    SDL_Delay(2200);
    Pcm out = close_disk_output(f);
    long first = find_frames(out, 0, f.decoded, 0, WINDOW);
    ASSERT_GE(first, 0);
    // Gapless: the stream repeated sample for sample, several times over.
    size_t run = match_run(out, size_t(first), f.decoded, 0, true);
    EXPECT_GE(run, 3 * size_t(length));
    EXPECT_TRUE(silent_from(out, size_t(first) + run));
}

TEST(MusicInit, ALayerOfAnotherVersionLeavesTheUnitDisabled) {
    for (uint32_t word : {snd_version_word(1, 5), SND_VERSION + 1, snd_version_word(2, 0)}) {
        snd_debug_set_version(word);
        EXPECT_EQ(music_init(SND_DEVICE_NONE, nullptr), 1) << std::hex << word;
        EXPECT_TRUE(music_disabled());
        EXPECT_EQ(music_add_file("data/music.ogg"), -1);
        EXPECT_FALSE(music_play(0));
        music_done();
    }
    snd_debug_set_version(0);
    EXPECT_EQ(music_init(SND_DEVICE_NONE, nullptr), 0);
    EXPECT_FALSE(music_disabled());
    music_done();
}

TEST(MusicInit, ADeviceThatDoesNotStartGivesTwo) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_EQ(music_init(SND_DEVICE_DEFAULT, nullptr), 2);
    EXPECT_TRUE(music_disabled());
    EXPECT_NE(snd_error_text().find("SDL audio"), std::string::npos) << snd_error_text();
    music_done();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

TEST(MusicTable, IndexesAreCheckedAgainstTheEntriesAdded) {
    Fixture f = make_fixture("table", RATE / 10);
    ASSERT_EQ(music_init(SND_DEVICE_NONE, nullptr), 0);
    for (int i : {-1, 0, 1, 31, 32})
        EXPECT_FALSE(music_play(i)) << i;
    for (int i = 0; i < MUSIC_STREAMS; i++)
        EXPECT_EQ(music_add_file(f.ogg_path), i);
    EXPECT_EQ(music_add_file(f.ogg_path), -1) << "the table holds 32 entries";
    EXPECT_TRUE(music_play(31));
    EXPECT_FALSE(music_play(32));
    music_done();
}

// The pulled mix (no device) is what the output plays: nothing while the
// music is paused, whatever is done to the stream meanwhile, then the stream
// from where it stood or was moved to.
TEST(MusicPause, NothingSoundsWhilePausedThenTheStreamGoesOnFromItsPlace) {
    constexpr uint32_t PULL = 4096; // frames of one pull
    struct Case {
        const char* name;
        void (*while_paused)();
        size_t resumes_at; // frame
    };
    const Case cases[] = {
        {"nothing", [] {}, PULL},
        {"a seek", [] { music_set_position(20000 * 4); }, 20000},
        {"the entry played again", [] { EXPECT_TRUE(music_play(0)); }, 0},
    };
    Fixture f = make_fixture("pause", RATE * 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(music_init(SND_DEVICE_NONE, nullptr), 0);
        ASSERT_EQ(music_add_file(f.ogg_path), 0);
        ASSERT_TRUE(music_play(0));
        Pcm out(PULL * 2);
        auto pull = [&] {
            EXPECT_TRUE(snd_render(out.data(), PULL));
            return out;
        };
        EXPECT_EQ(match_run(pull(), 0, f.decoded, 0, false), PULL);
        music_pause(true);
        EXPECT_TRUE(music_paused());
        EXPECT_TRUE(silent_from(pull(), 0));
        c.while_paused();
        EXPECT_TRUE(silent_from(pull(), 0));
        EXPECT_TRUE(music_paused());
        music_pause(false);
        EXPECT_FALSE(music_paused());
        EXPECT_EQ(match_run(pull(), 0, f.decoded, c.resumes_at, false), PULL);
        music_done();
    }
}

// The end notification replaces the current stream on the mixing thread while
// the main thread seeks, plays and pauses; run under ThreadSanitizer by
// scripts/tsan-audio.sh. Both the pulled mix (a thread of ours, many ends per
// second) and SDL's own audio thread (dummy driver) are raced.
TEST(MusicRace, EndNotificationsAndSeekingShareTheCurrentStream) {
    const uint32_t length = 700; // frames: several ends per mixed buffer
    Fixture f = make_fixture("race", length);
    for (uint16_t device : {SND_DEVICE_NONE, SND_DEVICE_DEFAULT}) {
        SCOPED_TRACE(device);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(music_init(device, nullptr), 0) << snd_error_text();
        ASSERT_EQ(music_add_file(f.ogg_path), 0);
        ASSERT_TRUE(music_play(0));
        std::atomic<bool> stop{false};
        std::atomic<int> renders{0};
        std::thread mixer;
        if (device == SND_DEVICE_NONE)
            mixer = std::thread([&] {
                std::vector<int16_t> buf(1024 * 2);
                for (; !stop; renders++)
                    snd_render(buf.data(), 1024);
            });
        // Our mixer: until it has ended the stream some hundred times; SDL's
        // audio thread: for a second of its buffers.
        auto racing = [&, start = SDL_GetTicks()] {
            return device == SND_DEVICE_NONE ? renders < 400 : SDL_GetTicks() - start < 1000;
        };
        std::mt19937 rng(7);
        for (int i = 0; racing(); i++) {
            // Positions near the end make the stream end soon after the seek.
            music_set_position(uint32_t(length - 1 - rng() % 64) * 4);
            if (i % 100 == 0) {
                ASSERT_TRUE(music_play(0));
            }
            // Pausing races the end notification's restart too.
            if (i % 30 == 0) music_pause(i % 60 == 0);
            if (i % 10 == 0) std::this_thread::yield();
        }
        music_pause(true);
        stop = true;
        if (mixer.joinable()) mixer.join();
        // Paused last: whatever ended meanwhile, the output stays silent.
        if (device == SND_DEVICE_NONE) {
            std::vector<int16_t> buf(4096 * 2, 1);
            ASSERT_TRUE(snd_render(buf.data(), 4096));
            EXPECT_TRUE(silent_from(buf, 0));
        }
        music_pause(false);
        // With the mix stopped, one stream is left: the current one.
        if (device == SND_DEVICE_NONE) {
            EXPECT_EQ(snd_stream_count(), 1);
        }
        music_done();
        EXPECT_EQ(snd_stream_count(), 0);
    }
}

} // namespace
