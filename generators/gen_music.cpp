// gen_music: the show's music synthesiser. Reads the score (content/music/
// score.json: tempo, sections, chords, patterns, phrases, mix), plays it on a
// small set of instruments of our own (drums from shaped noise and sines, a
// filtered saw bass, detuned saw pads, a plucked arpeggio and a two-oscillator
// lead, a ping-pong delay and a Freeverb-style reverb), and writes
//   - the music as Ogg Vorbis (libvorbisenc, 44.1 kHz stereo),
//   - the beat grid as JSON: the millisecond time of every beat, bar and
//     section, which the timeline tools use to put keys on beats,
//   - optionally the same music as a 16-bit WAV, for listening and checks.
//
// Everything is deterministic: noise comes from a seeded generator, each hit
// draws from its own seed, there is no clock and no thread, and the Ogg
// stream has a fixed serial number, so the same score gives the same bytes.
//
// usage: gen_music --score FILE [--ogg FILE] [--beats FILE] [--wav FILE]
//                  [--seconds S]   (render only the first S seconds)
//                  [--solo PART]   (only that part, unscaled: for balancing the mix)
#include "formats/vorbis.h"
#include "formats/wav.h"
#include "generators/music_dsp.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

// ------------------------------------------------------------------ errors

[[noreturn]] void die(const std::string& what) {
    // Ends the process with status 1, so callers use their values after a check without a failure
    // path of their own.
    fprintf(stderr, "gen_music: %s\n", what.c_str());
    exit(1);
}

// ------------------------------------------------------------------ score

struct Instrument {
    std::string name;
    double gain = 0, pan = 0, reverb = 0, delay = 0, duck = 0;
    // Holds the instrument's whole JSON object; mix_settings later picks attack, release,
    // detune_cents and vibrato_cents out of it.
    json extra; // instrument-specific settings (attack, detune, ...)
};

// What one part plays within one section. The level and cutoff pairs are the values at the first
// and last bar of the part's active span, and arrange interpolates between them.
struct PartSpec {
    std::string pattern;                  // pattern or empty
    std::vector<std::string> bar_phrases; // lead: one entry per bar
    bool has_turnaround = false;
    std::string turnaround; // pattern used in the turnaround bars
    std::vector<std::string> turnaround_phrases;
    double level0 = 1, level1 = 1;
    double cutoff0 = 0, cutoff1 = 0;
    // Bars count from the start of the section, and to_bar is exclusive. The large default means
    // "until the section ends", since span_pos cuts it to the section's length.
    int from_bar = 0, to_bar = 1 << 20;
};

// The chords repeat bar by bar until the last turnaround_bars bars, which all use the turnaround
// chord instead. first_bar is the section's place in the whole score, filled in by read_score.
struct Section {
    std::string name;
    int bars = 0, turnaround_bars = 0;
    int first_bar = 0;
    std::vector<std::string> chords;
    std::string turnaround;
    std::map<std::string, PartSpec> parts;
};

struct Score {
    double bpm = 120;
    int beats_per_bar = 4, steps_per_beat = 4, sample_rate = 44100, tail_beats = 4;
    uint32_t seed = 1;
    double peak_db = -1.5, drive_db = 0;
    std::string title;
    std::map<std::string, Instrument> instruments;
    json effects;
    json patterns, phrases;
    std::vector<Section> sections;
    int total_bars = 0;
};

const char* const PART_NAMES[] = {"kick",  "clap", "hat", "ohat", "crash",
                                  "riser", "bass", "pad", "arp",  "lead"};

// The part names are fixed because arrange_bar chooses how to read a step by comparing them;
// read_score rejects an instrument with another name.
bool known_part(const std::string& name) {
    for (const char* p : PART_NAMES)
        if (name == p) return true;
    return false;
}

// A single number 0.8 sets both ends to 0.8, so the value stays constant; [0.2, 0.8] makes a ramp.
// An array of another length fails in get and reaches the reader's catch as a JSON exception.
void number_or_range(const json& j, double& a, double& b) {
    if (j.is_array() && j.size() == 2) {
        a = j[0].get<double>();
        b = j[1].get<double>();
    } else {
        a = b = j.get<double>();
    }
}

std::vector<std::string> phrase_bars(const Score& s, const std::string& name) {
    // The test must come first, because indexing a const JSON object with a missing key is
    // undefined.
    if (!s.phrases.contains(name)) die("unknown phrase \"" + name + "\"");
    return s.phrases[name].get<std::vector<std::string>>();
}

// Needs the patterns, phrases and step counts already in the score, since every name is resolved
// or checked here.
PartSpec read_part(const Score& s, const std::string& name, const json& j) {
    PartSpec p;
    if (j.contains("pattern")) p.pattern = j["pattern"].get<std::string>();
    if (j.contains("phrases"))
        for (const auto& ph : j["phrases"]) {
            auto bars = phrase_bars(s, ph.get<std::string>());
            // Phrases are laid end to end: one of four bars followed by one of two fills bars 0 to
            // 5 of the section, and the lead rests after that.
            p.bar_phrases.insert(p.bar_phrases.end(), bars.begin(), bars.end());
        }
    if (j.contains("turnaround")) {
        // The flag separates "no turnaround given", where the part carries on as usual, from an
        // empty turnaround name, which silences it in those bars.
        p.has_turnaround = true;
        p.turnaround = j["turnaround"].get<std::string>();
        if (name == "lead" && !p.turnaround.empty())
            p.turnaround_phrases = phrase_bars(s, p.turnaround);
    }
    if (j.contains("level")) number_or_range(j["level"], p.level0, p.level1);
    if (j.contains("cutoff")) number_or_range(j["cutoff"], p.cutoff0, p.cutoff1);
    p.from_bar = j.value("from_bar", 0);
    p.to_bar = j.value("to_bar", 1 << 20);
    // The lead is left out because its names refer to phrases. For the others the length must
    // match exactly, as arrange_bar reads one character per step without a further bounds check: 4
    // beats of 4 steps need 16 characters.
    auto check_pattern = [&](const std::string& pat) {
        if (pat.empty() || name == "lead") return;
        if (!s.patterns.contains(name) || !s.patterns[name].contains(pat))
            die("part \"" + name + "\" names the unknown pattern \"" + pat + "\"");
        size_t steps = size_t(s.beats_per_bar * s.steps_per_beat);
        if (s.patterns[name][pat].get<std::string>().size() != steps)
            die("pattern \"" + name + "." + pat + "\" must have " + std::to_string(steps) +
                " steps");
    };
    check_pattern(p.pattern);
    check_pattern(p.turnaround);
    return p;
}

dsp_chord chord_or_die(const std::string& name) {
    dsp_chord c;
    if (!dsp_parse_chord(name, c)) die("\"" + name + "\" is not a chord");
    return c;
}

Score read_score(const std::string& path) {
    std::ifstream in(path);
    if (!in) die("cannot open the score " + path);
    json j;
    try {
        j = json::parse(in);
    } catch (const json::exception& e) {
        die(path + ": " + e.what());
    }
    Score s;
    // Missing required keys and values of the wrong type throw from here on and end in the catch
    // below with the file's path. A direct die inside the block exits at once and does not pass
    // through that catch.
    try {
        s.title = j.value("title", "");
        s.bpm = j.at("tempo_bpm").get<double>();
        s.beats_per_bar = j.value("beats_per_bar", 4);
        s.steps_per_beat = j.value("steps_per_beat", 4);
        s.sample_rate = j.value("sample_rate", 44100);
        s.tail_beats = j.value("tail_beats", 4);
        s.seed = j.value("seed", 1u);
        s.peak_db = j.value("master_peak_db", -1.5);
        s.drive_db = j.value("master_drive_db", 0.0);
        s.effects = j.value("effects", json::object());
        s.patterns = j.at("patterns");
        s.phrases = j.value("phrases", json::object());
        if (s.bpm < 40 || s.bpm > 240) die("tempo_bpm must lie between 40 and 240");
        if (s.sample_rate != 44100) die("sample_rate must be 44100 (the player's rate)");
        if (s.beats_per_bar < 1 || s.steps_per_beat < 1) die("bad bar or step count");
        // Instruments are read before the sections, so that a part without an instrument can be
        // refused below.
        for (auto& [name, ij] : j.at("instruments").items()) {
            if (!known_part(name)) die("unknown instrument \"" + name + "\"");
            Instrument in;
            in.name = name;
            in.gain = ij.value("gain", 0.5);
            in.pan = ij.value("pan", 0.0);
            in.reverb = ij.value("reverb", 0.0);
            in.delay = ij.value("delay", 0.0);
            in.duck = ij.value("duck", 0.0);
            in.extra = ij;
            s.instruments[name] = in;
        }
        int bar = 0;
        for (const auto& sj : j.at("sections")) {
            Section sec;
            sec.name = sj.at("name").get<std::string>();
            sec.bars = sj.at("bars").get<int>();
            sec.turnaround_bars = sj.value("turnaround_bars", 0);
            sec.chords = sj.at("chords").get<std::vector<std::string>>();
            // Without its own entry the turnaround falls back to the section's first chord. An
            // empty list is guarded here because the check that refuses it comes a few lines
            // later.
            sec.turnaround = sj.value("turnaround", sec.chords.empty() ? "" : sec.chords[0]);
            // Turnaround bars must be fewer than the section's bars, which leaves at least one
            // ordinary bar in front of them.
            if (sec.bars < 1 || sec.turnaround_bars < 0 || sec.turnaround_bars >= sec.bars)
                die("section \"" + sec.name + "\": bad bar counts");
            if (sec.chords.empty()) die("section \"" + sec.name + "\" has no chords");
            // Checking every chord name now makes a misspelt one fail even in a run that writes
            // only the beat grid and never arranges the music.
            for (const auto& c : sec.chords)
                chord_or_die(c);
            chord_or_die(sec.turnaround);
            for (auto& [pname, pj] : sj.at("parts").items()) {
                if (!s.instruments.count(pname))
                    die("section \"" + sec.name + "\" plays \"" + pname +
                        "\", which has no instrument");
                sec.parts[pname] = read_part(s, pname, pj);
            }
            // Sections follow each other without gaps: lengths of 8 and 4 bars give first bars 0
            // and 8 and a total of 12.
            sec.first_bar = bar;
            bar += sec.bars;
            s.sections.push_back(sec);
        }
        s.total_bars = bar;
    } catch (const json::exception& e) {
        die(path + ": " + e.what());
    }
    if (s.sections.empty()) die("the score has no sections");
    return s;
}

// ------------------------------------------------------------------ time

// Milliseconds of a beat, rounded to the nearest whole millisecond; computed
// from the beat number, never accumulated, so no error builds up.
int64_t beat_ms(const Score& s, int64_t beat) {
    // At 128 BPM a beat lasts 468.75 ms, so beats 1 to 4 fall on 469, 938, 1406 and 1875; adding
    // up a rounded 469 would reach 1876 by beat 4.
    return llround(double(beat) * 60000.0 / s.bpm);
}

// The audio uses this unrounded time, also for fractions of a beat; only the JSON grid is rounded
// to milliseconds.
double beat_seconds(const Score& s, double beat) {
    return beat * 60.0 / s.bpm;
}

// ------------------------------------------------------------------ arrangement

struct Arrangement {
    std::vector<dsp_event> events;
};

double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

// Position 0..1 of a bar inside the part's active span of its section.
double span_pos(const Section& sec, const PartSpec& p, int bar_in_section) {
    // In a section of 8 bars with from_bar 2 the span is bars 2 to 7: bar 2 gives 0, bar 4 gives
    // 2/5 = 0.4 and bar 7 gives 1. A span of one bar returns 0 early, which avoids dividing by
    // zero.
    int a = std::max(0, p.from_bar), b = std::min(sec.bars, p.to_bar);
    if (b - a <= 1) return 0;
    return std::clamp(double(bar_in_section - a) / double(b - a - 1), 0.0, 1.0);
}

// Digits scale in ninths, so '3' gives about 0.33 and '9' equals 'x'. Any other character is
// silent.
float step_velocity(char c) {
    if (c == 'x') return 1.0f;
    if (c == 'o') return 0.5f;
    if (c >= '1' && c <= '9') return float(c - '0') / 9.0f;
    return 0.0f;
}

// The note names of one bar of a phrase: one token per step.
std::vector<std::string> phrase_tokens(const std::string& bar, size_t steps) {
    // Runs of spaces count as one separator, so a phrase may be aligned freely. The count must
    // still match, because arrange_bar indexes one token for every step.
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < bar.size()) {
        while (i < bar.size() && bar[i] == ' ')
            i++;
        size_t j = i;
        while (j < bar.size() && bar[j] != ' ')
            j++;
        if (j > i) tokens.push_back(bar.substr(i, j - i));
        i = j;
    }
    if (tokens.size() != steps)
        die("phrase bar \"" + bar + "\" must have " + std::to_string(steps) + " steps");
    return tokens;
}

// Adds the events of one part in one bar. `pattern` is a step string (drums,
// bass, pad, arp) or, for the lead, one bar of a phrase.
void arrange_bar(const Score& s, Arrangement& a, const std::string& part,
                 const std::string& pattern, bool is_phrase, const dsp_chord& chord,
                 int64_t bar_index, double level, double cut0, double cut1) {
    const int steps = s.beats_per_bar * s.steps_per_beat;
    const double step_beats = 1.0 / s.steps_per_beat;
    const double bar_beat = double(bar_index) * s.beats_per_bar;
    std::vector<std::string> tokens;
    if (is_phrase) {
        tokens = phrase_tokens(pattern, size_t(steps));
    } else {
        // The length was checked in read_part, so this yields exactly one token per step.
        for (char c : pattern)
            tokens.push_back(std::string(1, c));
    }
    for (int i = 0; i < steps; i++) {
        const std::string& t = tokens[size_t(i)];
        // Held steps are skipped here because the note before them has already counted them. A "-"
        // at the start of a bar has no note to extend and is therefore a rest; notes do not tie
        // over the bar line.
        if (t == "." || t == "-") continue;
        // Length: this step plus every following "-".
        int len = 1;
        while (i + len < steps && tokens[size_t(i + len)] == "-")
            len++;
        dsp_event e;
        e.part = part;
        // Start times come from the beat number in the whole score. With 4 beats and 4 steps per
        // beat, step 6 of bar 2 is beat 8 + 1.5 = 9.5, or 4.75 s at 120 BPM.
        e.start = beat_seconds(s, bar_beat + i * step_beats);
        e.length = beat_seconds(s, len * step_beats);
        // The note gets its own slice of the bar's sweep. If the bar goes from 400 to 800, a note
        // on step 4 of 16 lasting 4 steps goes from 500 to 600, so successive notes join up.
        e.cutoff0 = float(lerp(cut0, cut1, double(i) / steps));
        e.cutoff1 = float(lerp(cut0, cut1, double(i + len) / steps));
        // The seed depends only on the score's seed, the bar, the step and the part's name, not on
        // the order of events. Adding or removing another part therefore leaves this part's hits
        // unchanged.
        e.seed = s.seed ^ uint32_t(bar_index * 7919 + i * 104729) ^ dsp_hash(part);
        e.velocity = float(level);
        if (is_phrase) {
            // A negative pitch from any of the three note functions marks a token they could not
            // read and is caught after this chain.
            e.pitch = dsp_parse_note(t);
        } else if (part == "bass") {
            e.pitch = dsp_bass_tone(chord, t[0]);
        } else if (part == "arp") {
            e.pitch = dsp_arp_tone(chord, t[0]);
            // Odd and even steps go to opposite sides, so a running arpeggio swings across the
            // stereo field.
            e.pan = (i % 2) ? 0.35f : -0.35f;
        } else if (part == "pad") {
            e.chord = chord;
        } else if (part == "riser") {
            // A riser climbs to the next bar line whatever its pattern holds.
            e.length = beat_seconds(s, s.beats_per_bar - i * step_beats);
            e.velocity *= step_velocity(t[0]);
        } else {
            // A level of 0.8 and an 'o' give 0.4. Hats are then multiplied by 0.88 up to just
            // under 1.12; a seed whose remainder is 500 gives exactly 1, and the same seed always
            // gives the same variation.
            e.velocity *= step_velocity(t[0]);
            if (e.velocity <= 0) continue;
            // Hats vary a little from hit to hit, as a drummer's would.
            if (part == "hat" || part == "ohat")
                e.velocity *= 0.88f + 0.24f * float(e.seed % 1000) / 1000.0f;
        }
        // Only these parts take a pitch from their token; drums, risers and pads leave the event's
        // default, which must not be judged here.
        if (e.pitch < 0 && (part == "bass" || part == "arp" || part == "lead"))
            die("part \"" + part + "\": bad note \"" + t + "\"");
        a.events.push_back(e);
    }
}

// Walks sections, bars and parts in order and emits one event per note. The parts sit in a
// std::map, so they come in name order and the event list is the same on every run.
Arrangement arrange(const Score& s) {
    Arrangement a;
    for (const Section& sec : s.sections) {
        for (int b = 0; b < sec.bars; b++) {
            // With 8 bars and 2 turnaround bars, bars 6 and 7 are the turnaround.
            bool turn = b >= sec.bars - sec.turnaround_bars;
            // The chord list wraps around: with four chords, bar 5 of the section plays the second
            // one.
            const std::string& chord_name =
                turn ? sec.turnaround : sec.chords[size_t(b) % sec.chords.size()];
            dsp_chord chord = chord_or_die(chord_name);
            for (const auto& [name, p] : sec.parts) {
                if (b < p.from_bar || b >= p.to_bar) continue;
                double t = span_pos(sec, p, b);
                double level = lerp(p.level0, p.level1, t);
                // The cutoff at the end of this bar is the next bar's starting value, so the sweep
                // has no jumps. From 400 to 1000 over four bars it runs 400 to 600, 600 to 800,
                // 800 to 1000, and then stays at 1000. The level, by contrast, changes once per
                // bar.
                double tn = span_pos(sec, p, std::min(b + 1, sec.bars - 1));
                double cut0 = lerp(p.cutoff0, p.cutoff1, t), cut1 = lerp(p.cutoff0, p.cutoff1, tn);
                int64_t bar_index = sec.first_bar + b;
                if (name == "lead") {
                    std::string bar;
                    if (turn && p.has_turnaround) {
                        // Turnaround phrases count from the first turnaround bar; when they run
                        // out, the lead rests.
                        int k = b - (sec.bars - sec.turnaround_bars);
                        if (k < int(p.turnaround_phrases.size()))
                            bar = p.turnaround_phrases[size_t(k)];
                    } else if (b < int(p.bar_phrases.size())) {
                        // The index counts from the start of the section, not from from_bar, so a
                        // lead entering at bar 4 begins with the fifth bar of its phrases.
                        bar = p.bar_phrases[size_t(b)];
                    }
                    if (!bar.empty())
                        arrange_bar(s, a, name, bar, true, chord, bar_index, level, cut0, cut1);
                    continue;
                }
                // A part without a turnaround keeps its normal pattern through those bars, now
                // over the turnaround chord. An empty name means the part rests.
                const std::string& pat_name = (turn && p.has_turnaround) ? p.turnaround : p.pattern;
                if (pat_name.empty()) continue;
                std::string pat = s.patterns[name][pat_name].get<std::string>();
                arrange_bar(s, a, name, pat, false, chord, bar_index, level, cut0, cut1);
            }
        }
    }
    return a;
}

// ------------------------------------------------------------------ beat grid

json beat_grid(const Score& s, double length_s) {
    json g;
    int64_t total_beats = int64_t(s.total_bars) * s.beats_per_bar;
    g["tempo_bpm"] = s.bpm;
    g["beats_per_bar"] = s.beats_per_bar;
    g["beat_ms"] = 60000.0 / s.bpm;
    g["rounding"] = "ms = round(beat * 60000 / tempo_bpm)";
    // show_ms is the end of the last bar, without the tail; length_ms is the rendered length,
    // which includes the tail or is cut by --seconds.
    g["show_ms"] = beat_ms(s, total_beats);
    g["length_ms"] = llround(length_s * 1000.0);
    json beats = json::array(), bars = json::array(), sections = json::array();
    // Both loops include the end point, so the final bar line can be looked up as well: 2 bars of
    // 4 beats give 9 beat entries and 3 bar entries.
    for (int64_t b = 0; b <= total_beats; b++)
        beats.push_back(beat_ms(s, b));
    for (int64_t b = 0; b <= s.total_bars; b++)
        bars.push_back(beat_ms(s, b * s.beats_per_bar));
    for (const Section& sec : s.sections) {
        int64_t beat = int64_t(sec.first_bar) * s.beats_per_bar;
        // The end is computed from the same beat number as the next section's start, so the two
        // milliseconds are identical.
        int64_t end_beat = int64_t(sec.first_bar + sec.bars) * s.beats_per_bar;
        sections.push_back({{"name", sec.name},
                            {"bar", sec.first_bar},
                            {"beat", beat},
                            {"start_ms", beat_ms(s, beat)},
                            {"end_ms", beat_ms(s, end_beat)},
                            {"bars", sec.bars}});
    }
    g["beats"] = beats;
    g["bars"] = bars;
    g["sections"] = sections;
    return g;
}

// ------------------------------------------------------------------ output

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    // Buffered data may fail to reach the disk only when the file is closed, so the result of
    // fclose counts as part of the write.
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0)
        die("cannot write " + path);
}

// 16-bit stereo WAV.
void write_wav(const std::string& path, const std::vector<float>& l, const std::vector<float>& r,
               int rate) {
    std::vector<int16_t> samples;
    samples.reserve(l.size() * 2);
    for (size_t i = 0; i < l.size(); i++) {
        // Clamping comes before the conversion because a value beyond 1 would not fit in 16 bits;
        // full scale maps to 32767 and -32767. Left and right samples alternate.
        samples.push_back(int16_t(lrintf(std::clamp(l[i], -1.0f, 1.0f) * 32767.0f)));
        samples.push_back(int16_t(lrintf(std::clamp(r[i], -1.0f, 1.0f) * 32767.0f)));
    }
    write_bytes(path, wav_file(samples, uint32_t(rate), 2));
}

// Ogg Vorbis, variable bit rate. The stream serial is a constant so that the
// file is the same on every run.
void write_ogg(const std::string& path, const std::vector<float>& l, const std::vector<float>& r,
               const Score& s) {
    VorbisSettings v;
    v.rate = s.sample_rate;
    v.quality = 0.5f;
    v.serial = 0x4f525654;
    if (!s.title.empty()) v.comments.push_back({"TITLE", s.title});
    v.comments.push_back({"ARTIST", "the Orvath developers"});
    std::vector<uint8_t> ogg = vorbis_file(l, r, v);
    // The encoder reports failure through an empty result, which is caught before a file is
    // created.
    if (ogg.empty()) die("vorbis encoder set-up failed");
    write_bytes(path, ogg);
}

void write_text(const std::string& path, const std::string& text) {
    write_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

dsp_mix_settings mix_settings(const Score& s) {
    dsp_mix_settings m;
    m.sample_rate = s.sample_rate;
    m.seconds_per_beat = 60.0 / s.bpm;
    m.step_seconds = m.seconds_per_beat / s.steps_per_beat;
    m.seed = s.seed;
    // Decibels become linear amplitude factors: a peak of -1.5 dB is about 0.84, and a drive of 0
    // dB is exactly 1.
    m.peak = std::pow(10.0, s.peak_db / 20.0);
    m.drive = std::pow(10.0, s.drive_db / 20.0);
    const json& e = s.effects;
    // Each setting passes its current value as the fallback, so a key missing from the score keeps
    // the default of dsp_mix_settings. The voices below do the same with dsp_voice_settings.
    m.reverb_room = e.value("reverb_room", m.reverb_room);
    m.reverb_damp = e.value("reverb_damp", m.reverb_damp);
    m.reverb_return = e.value("reverb_return", m.reverb_return);
    m.delay_steps = e.value("delay_steps", m.delay_steps);
    m.delay_feedback = e.value("delay_feedback", m.delay_feedback);
    m.delay_return = e.value("delay_return", m.delay_return);
    m.delay_cutoff = e.value("delay_cutoff", m.delay_cutoff);
    m.duck_release_beats = e.value("duck_release_beats", m.duck_release_beats);
    for (const auto& [name, in] : s.instruments) {
        dsp_voice_settings v;
        v.gain = in.gain, v.pan = in.pan, v.reverb = in.reverb, v.delay = in.delay,
        v.duck = in.duck;
        v.attack = in.extra.value("attack", v.attack);
        v.release = in.extra.value("release", v.release);
        v.detune_cents = in.extra.value("detune_cents", v.detune_cents);
        v.vibrato_cents = in.extra.value("vibrato_cents", v.vibrato_cents);
        m.voices[name] = v;
    }
    return m;
}

} // namespace

int main(int argc, char** argv) {
    std::string score_path, ogg_path, beats_path, wav_path;
    double seconds = -1;
    std::string solo;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Captures the loop index by reference and advances it, so the loop does not take the
        // value for another option.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) die("missing value after " + a);
            return argv[++i];
        };
        if (a == "--score")
            score_path = next();
        else if (a == "--ogg")
            ogg_path = next();
        else if (a == "--beats")
            beats_path = next();
        else if (a == "--wav")
            wav_path = next();
        else if (a == "--seconds")
            seconds = std::stod(next());
        else if (a == "--solo")
            solo = next();
        else
            die("unknown argument " + a);
    }
    if (score_path.empty())
        die("usage: gen_music --score FILE [--ogg FILE] [--beats FILE] [--wav FILE] [--seconds S]");
    Score s = read_score(score_path);
    // The tail leaves room for reverb and delay to fade: 32 bars of 4 beats plus 4 tail beats are
    // 132 beats, or 66 s at 120 BPM.
    double full = beat_seconds(s, double(s.total_bars) * s.beats_per_bar + s.tail_beats);
    // Zero, a negative number or more than the full length all render the whole piece.
    double length = seconds > 0 ? std::min(seconds, full) : full;
    if (!beats_path.empty()) write_text(beats_path, beat_grid(s, length).dump(1) + "\n");
    // A run that asks only for the grid stops before the costly synthesis. Phrase lengths and
    // single notes are checked in arrange, so such a run does not report errors in them.
    if (ogg_path.empty() && wav_path.empty()) return 0;

    Arrangement a = arrange(s);
    dsp_mix_settings mix = mix_settings(s);
    if (!solo.empty()) {
        // The other parts are dropped after arranging, so the whole score is still checked and the
        // remaining events are the same as in the full mix.
        std::erase_if(a.events, [&](const dsp_event& e) { return e.part != solo; });
        mix.peak = 0; // keep the part at its level in the mix
    }
    std::vector<float> left, right;
    // The length is passed as a count of stereo frames, 2,910,600 for 66 s at 44100 Hz. The WAV
    // and the Ogg file are both written from this single render.
    dsp_render(a.events, mix, size_t(llround(length * s.sample_rate)), left, right);
    if (!wav_path.empty()) write_wav(wav_path, left, right, s.sample_rate);
    if (!ogg_path.empty()) write_ogg(ogg_path, left, right, s);
    return 0;
}
