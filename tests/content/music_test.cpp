// The music generator: the same score gives the same bytes, the beat grid
// puts beats, bars and sections on exact milliseconds, the built music
// decodes to 44.1 kHz stereo of the grid's length without clipped samples,
// and a score with a mistake is refused with a message naming it.
#include "tests/content/content_fixture.h"

#include <nlohmann/json.hpp>
#include <vorbis/vorbisfile.h> // Required for: decoding the built music

#include <cmath>
#include <fstream>
#include <sstream>

using nlohmann::json;

namespace {

// The stream is closed when the function returns, so the text is in the file before a generator
// started afterwards reads it.
void write_all(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// If the file is missing, read_all gives an empty string and parse throws, which fails the calling
// test.
json built_grid() {
    return json::parse(read_all(test_build_dir() + "/data/beats.json"));
}

std::string score_path() {
    return test_source_dir() + "/content/music/score.json";
}

// A small score of our own: 128 BPM, so that a beat is 468.75 ms and the
// rounding of the grid shows.
json small_score() {
    // The sections have 2 and 3 bars of 4 beats, so 8 + 12 = 20 beats, and the tail makes 22. A
    // pattern has 4 × 4 = 16 steps for a bar, and the phrase likewise has 16 entries. The tests
    // below rely on these numbers.
    return json::parse(R"({
      "tempo_bpm": 128, "beats_per_bar": 4, "steps_per_beat": 4, "tail_beats": 2, "seed": 3,
      "instruments": { "kick": { "gain": 0.8 }, "pad": { "gain": 0.3, "reverb": 0.3 },
                       "lead": { "gain": 0.3, "delay": 0.3 } },
      "patterns": { "kick": { "four": "x...x...x...x..." }, "pad": { "hold": "1---------------" } },
      "phrases": { "p": ["A4 - - - C5 - - - E5 - - - . . . ."] },
      "sections": [
        { "name": "one", "bars": 2, "chords": ["Am"],
          "parts": { "kick": { "pattern": "four" }, "pad": { "pattern": "hold" } } },
        { "name": "two", "bars": 3, "chords": ["F", "G"],
          "parts": { "pad": { "pattern": "hold" }, "lead": { "phrases": ["p"] } } } ]
    })");
}

// Returns the exit status of the generator. A caller that wants to check messages passes output;
// for the others it stays null.
int run_gen(const std::vector<std::string>& args, std::string* output = nullptr) {
    std::vector<std::string> argv = {GEN_MUSIC_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return test_run(argv, {}, 120, output);
}

} // namespace

TEST(MusicGenerator, SameScoreGivesSameBytes) {
    std::string a = test_temp_dir("music_a"), b = test_temp_dir("music_b");
    for (const std::string& dir : {a, b})
        ASSERT_EQ(run_gen({"--score", score_path(), "--seconds", "6", "--ogg", dir + "/m.ogg",
                           "--beats", dir + "/beats.json"}),
                  0);
    // Without this check two missing files, both read as empty strings, would count as equal.
    std::string ogg_a = read_all(a + "/m.ogg");
    EXPECT_GT(ogg_a.size(), 10000u);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary files when they
    // differ.
    EXPECT_TRUE(ogg_a == read_all(b + "/m.ogg"));
    EXPECT_EQ(read_all(a + "/beats.json"), read_all(b + "/beats.json"));
}

TEST(MusicGenerator, BuiltGridPutsBeatsBarsAndSectionsOnExactMilliseconds) {
    json g = built_grid();
    ASSERT_EQ(g["tempo_bpm"].get<double>(), 125.0);
    struct Case {
        const char* list;
        size_t index;
        int64_t ms;
    };
    // At 125 BPM a beat is 60000 / 125 = 480 ms and a bar 1920 ms, with nothing to round. A
    // section of 13 bars is 52 beats or 24960 ms. The lists also hold the closing line: beat 260
    // and bar 65 are where the show ends.
    const Case cases[] = {
        {"beats", 0, 0},      {"beats", 1, 480},      {"beats", 4, 1920},   // the first bar line
        {"bars", 1, 1920},    {"bars", 13, 24960},    {"beats", 52, 24960}, // the second section
        {"bars", 65, 124800}, {"beats", 260, 124800},                       // the end of the show
    };
    for (const Case& c : cases)
        EXPECT_EQ(g[c.list][c.index].get<int64_t>(), c.ms) << c.list << "[" << c.index << "]";
    const int64_t section_starts[] = {0, 24960, 49920, 74880, 99840};
    ASSERT_EQ(g["sections"].size(), 5u);
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(g["sections"][i]["start_ms"].get<int64_t>(), section_starts[i]);
        EXPECT_EQ(g["sections"][i]["bar"].get<int64_t>(), int64_t(i) * 13);
    }
    EXPECT_EQ(g["show_ms"].get<int64_t>(), 124800);
}

TEST(MusicGenerator, GridRoundsEachBeatFromItsNumber) {
    std::string dir = test_temp_dir("music_grid");
    write_all(dir + "/score.json", small_score().dump());
    ASSERT_EQ(run_gen({"--score", dir + "/score.json", "--beats", dir + "/beats.json"}), 0);
    json g = json::parse(read_all(dir + "/beats.json"));
    // 468.75 ms a beat: each time is round(beat × 60000 / 128), never a sum.
    const std::pair<size_t, int64_t> beats[] = {{0, 0},    {1, 469},  {2, 938},   {3, 1406},
                                                {4, 1875}, {8, 3750}, {19, 8906}, {20, 9375}};
    // Beat 3 tells the two ways apart: 3 × 468.75 = 1406.25 gives 1406, while adding up a rounded
    // 469 three times would give 1407.
    for (auto [beat, ms] : beats)
        EXPECT_EQ(g["beats"][beat].get<int64_t>(), ms) << "beat " << beat;
    // Five bars and the line that closes the last one.
    EXPECT_EQ(g["bars"].size(), 6u);
    EXPECT_EQ(g["sections"][1]["start_ms"].get<int64_t>(), 3750);
    EXPECT_EQ(g["sections"][1]["beat"].get<int64_t>(), 8);
    EXPECT_EQ(g["show_ms"].get<int64_t>(), 9375);
    // 22 × 468.75 = 10312.5, so a half is rounded up. show_ms above stops at beat 20, before the
    // tail.
    EXPECT_EQ(g["length_ms"].get<int64_t>(), 10313); // 22 beats with the tail
}

TEST(MusicGenerator, BuiltMusicDecodesToTheGridLengthWithoutClipping) {
    json g = built_grid();
    OggVorbis_File vf;
    std::string path = test_build_dir() + "/data/music.ogg";
    ASSERT_EQ(ov_fopen(path.c_str(), &vf), 0) << path;
    vorbis_info* vi = ov_info(&vf, -1);
    EXPECT_EQ(vi->rate, 44100);
    EXPECT_EQ(vi->channels, 2);
    int64_t frames = ov_pcm_total(&vf, -1);
    // At 44100 Hz a millisecond is 44.1 frames, so the quotient is the length in milliseconds. One
    // millisecond is allowed for the rounding of the grid.
    EXPECT_NEAR(double(frames) / 44.1, g["length_ms"].get<double>(), 1.0);
    EXPECT_GE(g["length_ms"].get<int64_t>(), 125000);

    // Decode everything; keep the peak, clipped samples and the energy per section.
    std::vector<double> energy(5, 0.0);
    // Counts single samples, left and right separately, just as energy sums them. Both vectors
    // have five places, so the grid must not have more sections than that.
    std::vector<int64_t> counts(5, 0);
    std::vector<int64_t> starts;
    // Start times as frame numbers in whole arithmetic: 24960 ms × 441 / 10 = 1100736. Multiplying
    // first keeps the division from losing anything.
    for (const auto& s : g["sections"])
        starts.push_back(s["start_ms"].get<int64_t>() * 441 / 10);
    int64_t clipped = 0, frame = 0;
    int peak = 0, bitstream = 0;
    std::vector<char> buf(65536);
    for (;;) {
        // Asks for little-endian, 2-byte, signed samples. The result is a number of bytes, often
        // less than the buffer holds; 0 marks the end and a negative value an error.
        long n = ov_read(&vf, buf.data(), int(buf.size()), 0, 2, 1, &bitstream);
        ASSERT_GE(n, 0) << "decode error";
        if (n == 0) break;
        const int16_t* s = reinterpret_cast<const int16_t*>(buf.data());
        for (long i = 0; i < n / 2; i++) {
            int v = s[i];
            // Both ends of the 16-bit range count as clipped, -32768 included.
            if (v >= 32767 || v <= -32767) clipped++;
            peak = std::max(peak, std::abs(v));
            size_t sec = 0;
            // Finds the last section that has started by this frame. The tail after the show has
            // no section of its own and so counts towards the last one.
            while (sec + 1 < starts.size() && frame >= starts[sec + 1])
                sec++;
            energy[sec] += double(v) * v;
            counts[sec]++;
            // Left and right samples alternate, so a frame is complete after each odd index. Both
            // halves are thus put in the same section.
            if (i % 2 == 1) frame++;
        }
    }
    ov_clear(&vf);
    EXPECT_EQ(frame, frames);
    EXPECT_EQ(clipped, 0);
    EXPECT_GT(peak, 16000); // well above half scale: the music is not faint
    for (size_t i = 0; i < 5; i++) {
        // The mean square relative to full scale, in decibels. A constant level of 16384, half of
        // full scale, would give 10 × log10(0.25), about -6 dB.
        double rms_db = 10 * std::log10(energy[i] / double(counts[i]) / (32768.0 * 32768.0));
        EXPECT_GT(rms_db, -32.0) << "section " << i << " is nearly silent";
        EXPECT_LT(rms_db, -9.0) << "section " << i << " is too loud";
    }
}

TEST(MusicGenerator, ScoreMistakesAreRefusedWithTheirName) {
    struct Case {
        const char* what;
        const char* pointer;
        json value;
        const char* message;
    };
    const Case cases[] = {
        {"short pattern", "/patterns/kick/four", "x...x...", "must have 16 steps"},
        {"unknown pattern", "/sections/0/parts/kick/pattern", "five", "unknown pattern \"five\""},
        {"bad chord", "/sections/1/chords/0", "Hm", "\"Hm\" is not a chord"},
        {"bad note", "/phrases/p/0", "A4 - - - Q5 - - - E5 - - - . . . .", "bad note \"Q5\""},
        {"other rate", "/sample_rate", 48000, "sample_rate must be 44100"},
        {"no instrument", "/sections/1/parts/bass", json{{"pattern", "x"}}, "has no instrument"},
    };
    std::string dir = test_temp_dir("music_bad");
    for (const Case& c : cases) {
        // A fresh score for each case, so that a message can come from the one mistake set here
        // and not from an earlier one.
        json s = small_score();
        // The pointer replaces a value that exists, such as a chord, and creates one that does
        // not: small_score has neither a sample_rate nor a bass part.
        s[json::json_pointer(c.pointer)] = c.value;
        write_all(dir + "/score.json", s.dump());
        std::string out;
        EXPECT_NE(run_gen({"--score", dir + "/score.json", "--ogg", dir + "/m.ogg"}, &out), 0)
            << c.what;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
    }
}
