// The sound layer pulled without a device: positions, the end notification,
// stop and start, and the sources it accepts.
#include "audio/snd.h"
#include "tests/audio/fixture.h"
#include "tests/harness/harness.h"

#include <thread>

namespace {

// The layer is one global instance, so each test opens it as two-channel output with no device and
// closes it in TearDown. Nothing is mixed on its own here: sound advances when a test calls
// render, which makes positions exact to the frame.
class SoundLayer : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(snd_init(SND_DEVICE_NONE, SND_RATE, 2, nullptr)); }
    void TearDown() override { snd_free(); }

    // The buffer starts at 1234 rather than 0, so samples that snd_render left unwritten can't
    // pass for silence. A frame takes two samples, one per channel.
    Pcm render(uint32_t frames) {
        Pcm out(size_t(frames) * 2, 1234);
        EXPECT_TRUE(snd_render(out.data(), frames));
        return out;
    }
};

TEST_F(SoundLayer, BytePositionsAreFramesOfFourBytes) {
    auto ogg = fixture_ogg(20000);
    Pcm ref = fixture_decode(ogg);
    snd_handle h = snd_stream_create_file(true, ogg.data(), 0, uint32_t(ogg.size()), 0);
    ASSERT_NE(h, 0u) << snd_error_text();
    EXPECT_EQ(snd_channel_get_length(h), 20000u * 4);
    ASSERT_TRUE(snd_stream_play(h, true, 0));
    ASSERT_TRUE(snd_start());
    struct Case {
        uint64_t bytes;
        bool accepted;
        uint64_t frame; // where playing goes on
    };
    const Case cases[] = {
        {0, true, 0},
        {4 * 1000, true, 1000},
        {4 * 1000 + 3, true, 1000},
        {4 * 19999, true, 19999},
        {4 * 20001, false, 5000}, // refused: stays where it was
    };
    // Each case first moves to frame 5000, so a refused seek has a known place to stay. The stream
    // is 80000 bytes long: 80004 lies past it and the position still reads 20000. 4003 is accepted
    // but rounded down to the whole frame, 4003 / 4 = 1000, and reads back as 4000.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        ASSERT_TRUE(snd_channel_set_position(h, 4 * 5000));
        EXPECT_EQ(snd_channel_set_position(h, c.bytes), c.accepted);
        EXPECT_EQ(snd_channel_get_position(h), c.frame * 4);
        Pcm out = render(1);
        EXPECT_EQ(frame_at(out, 0), frame_at(ref, c.frame));
        // The case at frame 19999 renders the last frame and so ends the stream; playing it again
        // keeps the next case from rendering a finished channel.
        snd_stream_play(h, false, 0);
    }
}

struct EndLog {
    int calls = 0;
    snd_handle channel = 0;
    std::thread::id thread;
};

// Runs inside snd_render on whichever thread calls it. The log has no lock, so it may be read only
// after that thread has been joined.
void on_end(snd_handle, snd_handle channel, uint32_t, void* user) {
    auto* log = static_cast<EndLog*>(user);
    log->calls++;
    log->channel = channel;
    log->thread = std::this_thread::get_id();
    snd_stream_play(channel, true, 0); // restarted from within the notification
}

TEST_F(SoundLayer, TheEndNotificationComesAtTheLastFrameOnTheMixingThread) {
    auto ogg = fixture_ogg(3000);
    Pcm ref = fixture_decode(ogg);
    snd_handle h = snd_stream_create_file(true, ogg.data(), 0, uint32_t(ogg.size()), 0);
    EndLog log;
    ASSERT_NE(snd_channel_set_sync(h, SND_SYNC_END, 0, on_end, &log), 0u);
    snd_stream_play(h, true, 0);
    snd_start();
    Pcm out;
    std::thread mixer([&] { out = render(7000); });
    // The id has to be taken before the join, since a joined std::thread returns the empty id.
    std::thread::id mixer_id = mixer.get_id();
    mixer.join();
    // 7000 frames of a 3000-frame stream reach the end at 3000 and at 6000; the last 1000 frames
    // end nothing.
    EXPECT_EQ(log.calls, 2);
    EXPECT_EQ(log.channel, h);
    EXPECT_EQ(log.thread, mixer_id);
    EXPECT_EQ(match_run(out, 0, ref, 0, true), 7000u) << "restarted without a gap";
}

TEST_F(SoundLayer, StoppedOutputIsSilentAndKeepsThePosition) {
    auto ogg = fixture_ogg(10000);
    Pcm ref = fixture_decode(ogg);
    snd_handle h = snd_stream_create_file(true, ogg.data(), 0, uint32_t(ogg.size()), 0);
    snd_stream_play(h, true, 0);
    snd_start();
    render(1000);
    snd_stop();
    EXPECT_TRUE(silent_from(render(500), 0));
    // Stopping the output leaves the channel's own state alone. The 500 silent frames also consume
    // nothing, which is why the next match starts at reference frame 1000 and not 1500.
    EXPECT_EQ(snd_channel_is_active(h), SND_ACTIVE_PLAYING);
    snd_start();
    EXPECT_EQ(match_run(render(500), 0, ref, 1000, false), 500u);
    // Played to its end, the stream is no longer active but still there.
    render(9000);
    // 1000 + 500 + 9000 asks for 10500 frames of a 10000-frame stream, so it has run out.
    EXPECT_EQ(snd_channel_is_active(h), SND_ACTIVE_STOPPED);
    EXPECT_EQ(snd_stream_count(), 1);
    EXPECT_TRUE(snd_stream_free(h));
    EXPECT_FALSE(snd_stream_free(h)) << "a freed handle is not reused";
    EXPECT_EQ(snd_channel_is_active(h), SND_ACTIVE_STOPPED);
}

TEST_F(SoundLayer, SourcesThatAreNotSoundAreRefusedWithTheReason) {
    std::string dir = test_temp_dir("snd-sources");
    fixture_write(dir + "/text.ogg", {'n', 'o', 't', ' ', 'o', 'g', 'g'});
    auto ogg = fixture_ogg(1000);
    // Forty bytes begin like a real Ogg file but end inside its first header page.
    fixture_write(dir + "/cut.ogg", std::vector<uint8_t>(ogg.begin(), ogg.begin() + 40));
    struct Case {
        std::string path, reason;
    };
    const Case cases[] = {
        {dir + "/missing.ogg", "No such file or directory"},
        {dir + "/text.ogg", "not an Ogg Vorbis stream"},
        {dir + "/cut.ogg", "not an Ogg Vorbis stream"},
        {dir, "Is a directory"},
    };
    for (const Case& c : cases) {
        // With false as first argument the data pointer is taken as a path instead of as bytes in
        // memory.
        EXPECT_EQ(snd_stream_create_file(false, c.path.c_str(), 0, 0, 0), 0u) << c.path;
        EXPECT_EQ(snd_error_text(), c.path + ": " + c.reason);
    }
    EXPECT_EQ(snd_stream_count(), 0);
}

} // namespace
