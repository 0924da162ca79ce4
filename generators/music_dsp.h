// The instruments and the mix of the music synthesiser (gen_music). A note
// event names its part ("kick", "clap", "hat", "ohat", "crash", "riser",
// "bass", "pad", "arp", "lead"); dsp_render plays every event on that part's
// instrument, sends it to the delay and the reverb, ducks the parts that ask
// for it under the kick, and scales the sum to the requested peak.
// No clock, no threads, no global state: the same events give the same samples.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A chord: its root as a pitch class (0 = C) and its intervals in semitones
// from the root (the first is 0).
struct dsp_chord {
    int root = 0;
    std::vector<int> intervals;
};

struct dsp_event {
    std::string part;
    double start = 0;  // seconds
    double length = 0; // seconds the note is held
    double pitch = -1; // MIDI note number (69 = A4 = 440 Hz); -1 for none
    float velocity = 1;
    float pan = 0; // -1 left .. 1 right, added to the instrument's pan
    float cutoff0 = 0,
          cutoff1 =
              0; // low-pass cutoff in Hz at the note's start and end; 0 = the instrument's own
    uint32_t seed = 0; // noise and phases of this note
    dsp_chord chord;   // pads
};

struct dsp_voice_settings {
    double gain = 0.5, pan = 0, reverb = 0, delay = 0, duck = 0;
    double attack = 0.3, release = 1.0; // pads
    double detune_cents = 8, vibrato_cents = 12;
};

struct dsp_mix_settings {
    int sample_rate = 44100;
    double seconds_per_beat = 0.5, step_seconds = 0.125;
    uint32_t seed = 1;
    double peak = 0.84; // 0: no scaling
    double drive = 1.0; // how far the sum's peak is pushed into the soft clipper
    double reverb_room = 0.85, reverb_damp = 0.35, reverb_return = 0.9;
    int delay_steps = 3;
    double delay_feedback = 0.35, delay_return = 0.7, delay_cutoff = 3000;
    double duck_release_beats = 0.45;
    std::map<std::string, dsp_voice_settings> voices;
};

// "Am", "F#m7", "Bbmaj7", "Gsus4", ...; false when the name is not a chord.
bool dsp_parse_chord(const std::string& name, dsp_chord& out);
// "A4", "C#5", "Bb3" → MIDI note number; -1 when the text is not a note.
double dsp_parse_note(const std::string& name);
// Bass step digit ('1' root, '3' third, '5' fifth, '7' fourth chord tone,
// '8' octave) → MIDI note in the bass range; -1 for another character.
double dsp_bass_tone(const dsp_chord& chord, char step);
// Arpeggio step digit '0'..'9': the chord's first three tones climbing by
// octaves from the arpeggio range; -1 for another character.
double dsp_arp_tone(const dsp_chord& chord, char step);
// The pad's voicing of a chord: close position around A3..G#4 over the root.
std::vector<double> dsp_pad_voicing(const dsp_chord& chord);
uint32_t dsp_hash(const std::string& text);

// Renders `frames` stereo frames of the events into left and right.
void dsp_render(const std::vector<dsp_event>& events, const dsp_mix_settings& mix, size_t frames,
                std::vector<float>& left, std::vector<float>& right);
