// The player's music steps (device, stream), the capture mode's sound, and
// the player run end to end in the capture mode.
#include "app/capture.h"
#include "app/demo.h"
#include "audio/music.h"
#include "fex/project.h"
#include "tests/audio/fixture.h"
#include "tests/harness/harness.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t RATE = 44100;

std::string read_text(const std::string& path) {
    std::ifstream f(path);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
uint16_t u16_at(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}

// Checks the header of a 44.1 kHz stereo 16-bit WAV file and returns its
// samples. The chunks are walked: a long capture's header holds a JUNK chunk
// (room for the 64-bit sizes) before its format.
Pcm read_wav(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_GE(b.size(), 44u);
    if (b.size() < 44) return {};
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 12), "WAVE");
    EXPECT_EQ(u32_at(b, 4), b.size() - 8);
    size_t at = 12, fmt = 0, data = 0;
    while (at + 8 <= b.size() && !data) {
        std::string id(b.begin() + long(at), b.begin() + long(at) + 4);
        if (id == "fmt ") fmt = at + 8;
        if (id == "data") data = at + 8;
        at += 8 + u32_at(b, at + 4);
    }
    EXPECT_NE(fmt, 0u) << path << ": no format chunk";
    EXPECT_NE(data, 0u) << path << ": no data chunk";
    if (!fmt || !data) return {};
    EXPECT_EQ(u16_at(b, fmt), 1);        // PCM
    EXPECT_EQ(u16_at(b, fmt + 2), 2);    // channels
    EXPECT_EQ(u32_at(b, fmt + 4), RATE); // frames per second
    EXPECT_EQ(u16_at(b, fmt + 14), 16);  // bits
    EXPECT_EQ(u32_at(b, data - 4), b.size() - data);
    return fixture_read_raw(path, data);
}

// Runs a shell command line; its exit code.
int run(const std::string& command) {
    int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A work folder for the player: the show's files it cannot start without,
// each empty (five projects, three blur layer sets, the blur programs), so
// the frames are cleared ones, and our music.
std::string player_home(const std::string& name, const std::vector<uint8_t>& music) {
    std::string home = test_temp_dir(name);
    fs::create_directories(home + "/data");
    std::vector<uint8_t> empty = fex_write_project(FEX_ProjectImage{});
    for (int i = 1; i <= 5; i++)
        fixture_write(home + "/data/part" + std::to_string(i) + ".fex", empty);
    for (const char* blur : {"h_blur", "h1_blur", "v_blur"})
        std::ofstream(home + "/data/" + blur + ".ife") << "0\n0\n";
    fs::copy(test_source_dir() + "/shaders", home + "/shaders");
    fixture_write(home + "/data/music.ogg", music);
    return home;
}

TEST(MusicSteps, ALayerOfAnotherVersionEndsTheShowWithExitCodeZero) {
    EXPECT_EXIT(
        {
            snd_debug_set_version(snd_version_word(1, 5));
            demo_music_device(false);
            fprintf(stderr, "went on\n");
            exit(3);
        },
        ::testing::ExitedWithCode(0), "^$");
}

TEST(MusicSteps, WithoutAnAudioDeviceTheShowGoesOnSilently) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    ::testing::internal::CaptureStderr();
    demo_music_device(false);
    std::string err = ::testing::internal::GetCapturedStderr();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_TRUE(music_disabled());
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.rfind("orvath: no audio device (SDL audio: ", 0), 0u) << err;
    EXPECT_NE(err.find("): playing without sound\n"), std::string::npos) << err;
    EXPECT_NE(test_log_text().find("[music] no audio device (SDL audio: "), std::string::npos);
    std::string mark = test_log_text();
    demo_music_stream(); // nothing to play, and nothing more to say
    EXPECT_EQ(test_log_text(), mark);
    music_done();
}

// ALSA without a usable configuration, as on a machine without a sound card,
// complains on stderr while SDL probes it; the user sees one line, the log
// keeps the rest.
TEST(MusicSteps, TheSoundLibrariesOwnLinesGoToTheLogNotToStderr) {
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    setenv("ALSA_CONFIG_PATH", "/nonexistent/alsa.conf", 1);
    ::testing::internal::CaptureStderr();
    demo_music_device(false);
    std::string err = ::testing::internal::GetCapturedStderr();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("ALSA_CONFIG_PATH");
    EXPECT_TRUE(music_disabled());
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.rfind("orvath: no audio device (SDL audio: ", 0), 0u) << err;
    EXPECT_NE(test_log_text().find("[sound] ALSA lib "), std::string::npos) << test_log_text();
    music_done();
}

TEST(MusicSteps, AMusicFileThatCannotBePlayedIsNamedInTheLog) {
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    struct Case {
        const char* content; // nullptr: no file
        const char* reason;
    };
    const Case cases[] = {
        {nullptr, "data/music.ogg: No such file or directory"},
        {"RIFF....WAVE", "data/music.ogg: not an Ogg Vorbis stream"},
    };
    for (const Case& c : cases) {
        std::string home = test_temp_dir("music-file");
        fs::create_directories(home + "/data");
        if (c.content)
            fixture_write(home + "/data/music.ogg", {c.content, c.content + strlen(c.content)});
        ASSERT_EQ(chdir(home.c_str()), 0);
        demo_music_device(true);
        std::string mark = test_log_text();
        demo_music_stream();
        EXPECT_EQ(test_log_text().substr(mark.size()),
                  std::string("[music] cannot play data/music.ogg (") + c.reason +
                      "): the show plays without sound\n");
        music_done();
        ASSERT_EQ(chdir(cwd), 0);
    }
}

// The sound of a span is the show's music sample for sample: the stream from
// round(FROM × 44.1), starting over at its end, however the frames cut it.
TEST(CaptureSound, TheSpanIsTheMusicFromItsStartSampleAligned) {
    const uint32_t length = 3 * RATE + 17; // shorter than the span's start: it wraps
    auto ogg = fixture_ogg(length);
    Pcm ref = fixture_decode(ogg);
    std::string dir = test_temp_dir("capture-sound");
    fixture_write(dir + "/music.ogg", ogg);
    struct Case {
        uint32_t from, to, fps;
    };
    for (const Case& c : {Case{10000, 12000, 60}, Case{0, 1000, 7}, Case{2999, 3500, 30}}) {
        SCOPED_TRACE(c.from);
        ASSERT_EQ(music_init(SND_DEVICE_NONE, nullptr), 0);
        ASSERT_EQ(music_add_file(dir + "/music.ogg"), 0);
        ASSERT_TRUE(music_play(0));
        ASSERT_TRUE(capture_audio_open(dir, c.from, c.to));
        for (uint64_t k = 1;; k++) {
            uint32_t t = capture_frame_time(c.from, c.fps, k);
            ASSERT_TRUE(capture_audio_advance(std::min(t, c.to)));
            if (t >= c.to) break;
        }
        ASSERT_TRUE(capture_audio_close());
        music_done();
        Pcm wav = read_wav(dir + "/audio.wav");
        uint64_t first = capture_sample_of(c.from);
        size_t frames = size_t(capture_sample_of(c.to) - first);
        EXPECT_EQ(frames_of(wav), frames);
        EXPECT_EQ(match_run(wav, 0, ref, size_t(first % length), true), frames);
    }
}

TEST(CaptureSound, ThePlayerWritesTwoSecondsFromTenSeconds) {
    auto ogg = fixture_ogg(12 * RATE + RATE / 2);
    Pcm ref = fixture_decode(ogg);
    std::string home = player_home("capture-home", ogg);
    std::string out = test_temp_dir("capture-out");
    std::string cmd = "cd '" + home + "' && ORVATH_HOME='" + home + "' ORVATH_LOG='" + home +
                      "/orvath.log' '" + test_build_dir() + "/orvath' --capture '" + out +
                      "' --from 10000 --to 12000 > '" + home + "/stdout' 2> '" + home + "/stderr'";
    ASSERT_EQ(run(cmd), 0) << read_text(home + "/stderr");
    EXPECT_TRUE(fs::exists(out + "/frame-000000.png"));
    EXPECT_TRUE(fs::exists(out + "/frame-000119.png"));
    EXPECT_FALSE(fs::exists(out + "/frame-000120.png"));
    Pcm wav = read_wav(out + "/audio.wav");
    ASSERT_EQ(frames_of(wav), 2u * RATE);
    EXPECT_EQ(match_run(wav, 0, ref, 10 * RATE, false), 2u * RATE);
}

// A capture loop keeps every frame and plays the span's sound again each pass.
TEST(CaptureSound, ALoopRepeatsTheSpanAndNumbersFramesOnward) {
    auto ogg = fixture_ogg(12 * RATE + RATE / 2);
    Pcm ref = fixture_decode(ogg);
    std::string home = player_home("loop-home", ogg);
    std::string out = test_temp_dir("loop-out");
    std::string cmd = "cd '" + home + "' && ORVATH_HOME='" + home + "' ORVATH_LOG='" + home +
                      "/orvath.log' '" + test_build_dir() + "/orvath' --capture '" + out +
                      "' --from 10000 --to 11000 --fps 10 --loop 2 > '" + home + "/stdout' 2> '" +
                      home + "/stderr'";
    ASSERT_EQ(run(cmd), 0) << read_text(home + "/stderr");
    EXPECT_TRUE(fs::exists(out + "/frame-000019.png"));
    EXPECT_FALSE(fs::exists(out + "/frame-000020.png"));
    Pcm wav = read_wav(out + "/audio.wav");
    ASSERT_EQ(frames_of(wav), 2u * RATE);
    EXPECT_EQ(match_run(wav, 0, ref, 10 * RATE, false), 1u * RATE);
    EXPECT_EQ(match_run(wav, RATE, ref, 10 * RATE, false), 1u * RATE);
}

// Runs only where ffmpeg is installed (it is optional at run time).
TEST(CaptureVideo, FramesAndSoundAreMuxedIntoTheFile) {
    if (!capture_ffmpeg_found()) GTEST_SKIP() << "ffmpeg is not installed";
    std::string home = player_home("video-mux", fixture_ogg(2 * RATE));
    std::string cmd = "cd '" + home + "' && ORVATH_HOME='" + home + "' ORVATH_LOG='" + home +
                      "/orvath.log' '" + test_build_dir() +
                      "/orvath' --video show.mkv --from 500 --to 1500 --fps 10 2> '" + home +
                      "/stderr'";
    ASSERT_EQ(run(cmd), 0) << read_text(home + "/stderr");
    // Each stream: its type and how many frames or samples it decodes to.
    ASSERT_EQ(run("cd '" + home +
                  "' && ffprobe -v error -count_frames -show_entries "
                  "stream=codec_type,width,height,nb_read_frames -of compact show.mkv > probe"),
              0);
    std::string probe = read_text(home + "/probe");
    EXPECT_NE(probe.find("codec_type=video|width=800|height=600|nb_read_frames=10"),
              std::string::npos)
        << probe;
    EXPECT_NE(probe.find("codec_type=audio"), std::string::npos) << probe;
    ASSERT_EQ(run("cd '" + home + "' && ffmpeg -v error -i show.mkv -map 0:a -f s16le sound.raw"),
              0);
    // The encoder pads its last packet: at least the span, less than a packet more.
    size_t frames = frames_of(fixture_read_raw(home + "/sound.raw"));
    EXPECT_GE(frames, RATE);
    EXPECT_LT(frames, RATE + 2048);
}

TEST(CaptureVideo, WithoutFfmpegThePlayerSaysSo) {
    std::string home = player_home("video-home", fixture_ogg(RATE / 10));
    std::string empty = test_temp_dir("no-ffmpeg");
    std::string cmd = "cd '" + home + "' && PATH='" + empty + "' ORVATH_HOME='" + home +
                      "' ORVATH_LOG='" + home + "/orvath.log' '" + test_build_dir() +
                      "/orvath' --video show.mp4 --to 100 2> '" + home + "/stderr'";
    EXPECT_EQ(run(cmd), 1);
    EXPECT_EQ(read_text(home + "/stderr"),
              "orvath: --video needs ffmpeg, which is not installed (not found on PATH)\n");
    EXPECT_FALSE(fs::exists(home + "/show.mp4"));
}

} // namespace
