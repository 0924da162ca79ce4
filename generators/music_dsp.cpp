// Instruments and mix of the music synthesiser (see music_dsp.h).
//
// Building blocks: band-limited saw and square oscillators (PolyBLEP), a
// state-variable filter in its trapezoidal form (stable under fast cutoff
// changes), a xorshift noise source seeded per note, a ping-pong delay with a
// low-passed feedback path and a Freeverb-style reverb (eight comb and four
// all-pass filters per side). Each note is rendered on its own into a small
// buffer and added to the buses: dry, ducked (multiplied by the kick's
// side-chain curve), reverb send and delay send.
#include "generators/music_dsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double PI = 3.14159265358979323846;

// ------------------------------------------------------------------ building blocks

struct Noise {
    // The state must not be zero, because the xorshift steps map zero to itself and the noise
    // would stay silent. A zero seed is therefore swapped for a fixed odd constant. Equal seeds
    // give equal sequences, so a note renders the same way each time.
    uint32_t s;
    explicit Noise(uint32_t seed) : s(seed ? seed : 0x9e3779b9u) {}
    // Reads the 32 state bits as a signed number and scales it to -1..1.
    float next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return float(int32_t(s)) * (1.0f / 2147483648.0f);
    }
    double unit() { return double(next()) * 0.5 + 0.5; }
};

// Correction for a step at the wrap of a phase t in 0..1, where dt is the phase advance per
// sample. It differs from zero only within one sample of the wrap: it climbs from 0 to 1 just
// before it and from -1 back to 0 just after it. At t = 0 it gives -1, at t = dt / 2 it gives
// -0.25.
double poly_blep(double t, double dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

struct Osc {
    // Position in the cycle, kept in 0..1 by advance(). Each waveform method reads it first and
    // then advances it, so one call makes one sample and a caller may set the starting phase
    // beforehand.
    double phase = 0;
    double saw(double dt) {
        // The plain ramp falls from 1 to -1 at the wrap. Subtracting the correction makes both
        // ends meet at 0: at phase 0, -1 - (-1) = 0.
        double v = 2.0 * phase - 1.0 - poly_blep(phase, dt);
        advance(dt);
        return v;
    }
    double square(double dt) {
        double v = phase < 0.5 ? 1.0 : -1.0;
        // Two edges need smoothing. The rising one lies at phase 0 and adds the correction; the
        // falling one lies at 0.5, so the phase is shifted by half a cycle and the correction is
        // subtracted.
        v += poly_blep(phase, dt);
        v -= poly_blep(std::fmod(phase + 0.5, 1.0), dt);
        advance(dt);
        return v;
    }
    double sine(double dt) {
        double v = std::sin(2.0 * PI * phase);
        advance(dt);
        return v;
    }
    void advance(double dt) {
        phase += dt;
        // Using floor rather than subtracting 1 keeps the phase in range even if dt exceeds 1.
        phase -= std::floor(phase);
    }
};

// Trapezoidal state-variable filter; set() may be called every sample.
struct Svf {
    // ic1 and ic2 are the memory of the two integrators; the rest are coefficients. Until set()
    // has run, a1 to a3 are zero and the low-pass output stays at zero.
    double ic1 = 0, ic2 = 0, a1 = 0, a2 = 0, a3 = 0, k = 1;
    // Changes only the coefficients and leaves the integrators alone, which is why the cutoff can
    // move during a note without restarting the filter. q must not be zero, since k is its
    // inverse.
    void set(double cutoff, double q, double rate) {
        // The upper limit keeps tan() away from its pole at half the sample rate. It also lets
        // callers pass automated cutoffs that overshoot: at 48 kHz anything above 21600 Hz becomes
        // 21600.
        cutoff = std::clamp(cutoff, 20.0, rate * 0.45);
        double g = std::tan(PI * cutoff / rate);
        k = 1.0 / q;
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
    // Returns low-pass; band and high are written when asked for.
    double run(double v0, double* band = nullptr, double* high = nullptr) {
        // v1 and v2 are the band-pass and low-pass values at this sample, solved directly from the
        // input and the stored state. The state is updated only after both are known, because v2
        // still needs the old ic1. The band output peaks at a gain of q, the inverse of k.
        double v3 = v0 - ic2;
        double v1 = a1 * ic1 + a2 * v3;
        double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.0 * v1 - ic1;
        ic2 = 2.0 * v2 - ic2;
        if (band) *band = v1;
        if (high) *high = v0 - k * v1 - v2;
        return v2;
    }
};

// Equal-tempered pitch in MIDI numbering: 69 gives 440 Hz and 57, an octave lower, gives 220 Hz.
// Fractions are allowed.
double note_hz(double pitch) {
    return 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0);
}

// Frequency ratio for an interval in cents: 1200 gives 2, and negative values give ratios below 1.
double cents(double c) {
    return std::pow(2.0, c / 1200.0);
}

// A note's own mono or stereo signal before it goes to the buses.
struct NoteBuffer {
    std::vector<float> l, r;
    // When false only l holds the sound, and dsp_render() pans it. When true both sides are filled
    // and the pan setting is not applied.
    bool stereo = false;
    // Uses assign() so that a buffer reused from an earlier note is cleared over its whole new
    // length.
    void resize(size_t n) {
        l.assign(n, 0.0f);
        r.assign(n, 0.0f);
    }
};

// Linear attack and release around a held note; 1 in between.
double gate(double t, double attack, double held, double release) {
    double a = attack > 0 ? std::min(1.0, t / attack) : 1.0;
    if (t <= held) return a;
    return a * std::max(0.0, 1.0 - (t - held) / release);
}

// Level of the cutoff automation at time t of a note of length len.
double cutoff_at(const dsp_event& e, double t, double fallback) {
    if (e.cutoff0 <= 0 && e.cutoff1 <= 0) return fallback;
    double u = e.length > 0 ? std::clamp(t / e.length, 0.0, 1.0) : 0.0;
    return e.cutoff0 + (e.cutoff1 - e.cutoff0) * u;
}

// ------------------------------------------------------------------ drums

void kick(const dsp_event& e, double rate, NoteBuffer& b) {
    b.resize(size_t(0.5 * rate));
    Osc o;
    Noise n(e.seed);
    for (size_t i = 0; i < b.l.size(); i++) {
        double t = double(i) / rate;
        double f = 46.0 + 125.0 * std::exp(-t / 0.028) + 30.0 * std::exp(-t / 0.18);
        double body = o.sine(f / rate) * std::exp(-t / 0.26) * std::min(1.0, t / 0.0015);
        double click = n.next() * std::exp(-t / 0.0025) * 0.25;
        // The body has not died away after half a second, so the last 30 ms are ramped to zero to
        // avoid a click at the end of the buffer.
        double fade = std::min(1.0, (0.5 - t) / 0.03);
        // Dividing by tanh(1.6) undoes the level change of the saturation at full scale: an input
        // of 1 comes out as 1.
        b.l[i] = float(std::tanh(1.6 * (body + click)) / std::tanh(1.6) * fade);
    }
}

// Band-passed noise under a stuttering envelope, with a short 188 Hz tone for weight.
void clap(const dsp_event& e, double rate, NoteBuffer& b) {
    b.resize(size_t(0.45 * rate));
    Noise n(e.seed);
    Svf bp;
    bp.set(1350, 1.1, rate);
    Osc body;
    for (size_t i = 0; i < b.l.size(); i++) {
        double t = double(i) / rate;
        // The fmod restarts the decay at 0, 9.5, 19 and 28.5 ms, which sounds like several hands.
        // From 30 ms on, one longer decay starts again from full level as the tail.
        double env =
            t < 0.03 ? std::exp(-std::fmod(t, 0.0095) / 0.0032) : std::exp(-(t - 0.03) / 0.12);
        double band;
        bp.run(n.next(), &band);
        double tone = body.sine(188.0 / rate) * std::exp(-t / 0.045) * 0.35;
        b.l[i] = float((band * 2.2 * env + tone) * std::min(1.0, t / 0.0008));
    }
}

// Metallic hats: six square waves at inharmonic ratios plus noise, high-passed.
void hat(const dsp_event& e, double rate, double decay, double seconds, NoteBuffer& b) {
    static const double ratios[6] = {2.0, 3.0, 4.16, 5.43, 6.79, 8.21};
    b.resize(size_t(seconds * rate));
    Noise n(e.seed);
    Osc o[6];
    // Two high-passes in series double the slope, which removes the fundamentals of the squares,
    // between 660 and about 2709 Hz, and leaves mostly their upper harmonics.
    Svf hp1, hp2;
    hp1.set(7200, 0.7, rate);
    hp2.set(7200, 0.7, rate);
    for (size_t i = 0; i < b.l.size(); i++) {
        double t = double(i) / rate;
        double metal = 0;
        for (int k = 0; k < 6; k++)
            metal += o[k].square(ratios[k] * 330.0 / rate);
        double s = metal * 0.08 + n.next() * 0.6;
        double h1, h2;
        hp1.run(s, nullptr, &h1);
        hp2.run(h1, nullptr, &h2);
        double fade = std::min(1.0, (seconds - t) / 0.02);
        b.l[i] = float(h2 * std::exp(-t / decay) * fade * std::min(1.0, t / 0.0005));
    }
}

void crash(const dsp_event& e, double rate, NoteBuffer& b) {
    const double seconds = 3.2;
    b.resize(size_t(seconds * rate));
    b.stereo = true;
    // Each side has its own noise sequence, so the two channels are unrelated and the crash sounds
    // wide. The seed of the right side is derived from the event's seed with unsigned wrap-around.
    Noise nl(e.seed), nr(e.seed * 2654435761u + 1);
    Svf hl, hr, hl2, hr2;
    hl.set(4200, 0.6, rate);
    hr.set(4200, 0.6, rate);
    hl2.set(9000, 0.9, rate);
    hr2.set(9000, 0.9, rate);
    for (size_t i = 0; i < b.l.size(); i++) {
        double t = double(i) / rate;
        double env =
            std::exp(-t / 0.9) * std::min(1.0, t / 0.002) * std::min(1.0, (seconds - t) / 0.2);
        double a, c, d;
        hl.run(nl.next(), nullptr, &a);
        // Takes a band around 9 kHz from the already high-passed noise and adds it back below as
        // extra sheen.
        hl2.run(a, &c);
        hr.run(nr.next(), nullptr, &d);
        double bb;
        hr2.run(d, &bb);
        b.l[i] = float((a * 0.7 + c * 0.6) * env);
        b.r[i] = float((d * 0.7 + bb * 0.6) * env);
    }
}

// Noise through a band-pass that climbs for the length of the note, louder
// towards its end, panned from side to side.
void riser(const dsp_event& e, double rate, NoteBuffer& b) {
    double seconds = std::max(0.2, e.length);
    b.resize(size_t(seconds * rate));
    b.stereo = true;
    Noise n(e.seed);
    Svf f;
    for (size_t i = 0; i < b.l.size(); i++) {
        double t = double(i) / rate, u = t / seconds;
        // The cutoff rises exponentially from 250 Hz to 7000 Hz, passing about 1323 Hz halfway, so
        // it climbs evenly in octaves. It is refreshed every 16 samples because pow() and tan()
        // are costly; the other instruments with moving cutoffs do the same.
        if (i % 16 == 0) f.set(250.0 * std::pow(28.0, u), 2.5, rate);
        double band;
        f.run(n.next(), &band);
        double env = u * u * std::min(1.0, (seconds - t) / 0.01);
        // Three full sweeps over the note, up to 0.6 to either side. The square roots below keep
        // the total power constant while it moves, and 1.4 brings the centre back to about unity.
        double pan = std::sin(2.0 * PI * u * 3.0) * 0.6;
        b.l[i] = float(band * env * std::sqrt(0.5 * (1.0 - pan)) * 1.4);
        b.r[i] = float(band * env * std::sqrt(0.5 * (1.0 + pan)) * 1.4);
    }
}

// ------------------------------------------------------------------ tonal parts

void bass(const dsp_event& e, double rate, NoteBuffer& b) {
    const double release = 0.05;
    // Letting go 20 ms early and then releasing for 50 ms makes notes overlap the next one by only
    // 30 ms. The minimum keeps very short notes audible.
    double held = std::max(0.03, e.length - 0.02);
    b.resize(size_t((held + release) * rate));
    Osc saw, sine;
    Noise n(e.seed);
    // A random starting phase for the saw varies its blend with the sine from seed to seed.
    saw.phase = n.unit();
    double hz = note_hz(e.pitch);
    Svf lp;
    for (size_t i = 0; i < b.l.size(); i++) {
        double t = double(i) / rate;
        if (i % 16 == 0) {
            // The filter opens to 3.2 times the automated cutoff at the onset and settles within a
            // fraction of a second: the default 900 Hz starts at 2880 Hz.
            double c = cutoff_at(e, t, 900.0) * (1.0 + 2.2 * std::exp(-t / 0.07));
            lp.set(c, 1.3, rate);
        }
        double s = saw.saw(hz / rate) * 0.8 + sine.sine(hz / rate) * 0.7;
        double amp = gate(t, 0.003, held, release) * (0.8 + 0.2 * std::exp(-t / 0.1));
        b.l[i] = float(lp.run(s) * amp);
    }
}

// Three detuned saws per chord tone, spread left, centre and right, then one low-pass per side.
// Both filters get the same cutoff so that the stereo image does not shift.
void pad(const dsp_event& e, const dsp_voice_settings& v, double rate, NoteBuffer& b) {
    std::vector<double> tones = dsp_pad_voicing(e.chord);
    double held = e.length;
    b.resize(size_t((held + v.release) * rate));
    b.stereo = true;
    Noise n(e.seed);
    const double detune[3] = {-v.detune_cents, 0.0, v.detune_cents};
    const double pan[3] = {-0.7, 0.0, 0.7};
    // Three consecutive entries belong to one tone: k / 3 selects the tone and k % 3 the detune
    // and pan slot. The inner loop below relies on the same layout.
    std::vector<Osc> osc(tones.size() * 3);
    std::vector<double> dt(osc.size());
    for (size_t k = 0; k < osc.size(); k++) {
        osc[k].phase = n.unit();
        dt[k] = note_hz(tones[k / 3]) * cents(detune[k % 3]) / rate;
    }
    Svf fl, fr;
    // Oscillators with random phases add up in power rather than amplitude, hence the square root.
    // It keeps chords of different sizes about equally loud. Four tones give 12 oscillators and a
    // factor of about 0.29.
    double norm = 1.0 / std::sqrt(double(tones.size() * 3));
    for (size_t i = 0; i < b.l.size(); i++) {
        double t = double(i) / rate;
        if (i % 16 == 0) {
            double c = cutoff_at(e, t, 2000.0);
            fl.set(c, 0.8, rate);
            fr.set(c, 0.8, rate);
        }
        double sl = 0, sr = 0;
        for (size_t k = 0; k < tones.size(); k++)
            for (int d = 0; d < 3; d++) {
                double s = osc[k * 3 + size_t(d)].saw(dt[k * 3 + size_t(d)]);
                sl += s * std::sqrt(0.5 * (1.0 - pan[d]));
                sr += s * std::sqrt(0.5 * (1.0 + pan[d]));
            }
        // A slow swell inside every chord keeps the pad breathing.
        double amp =
            gate(t, v.attack, held, v.release) * norm * (0.9 + 0.1 * std::sin(2.0 * PI * t * 0.5));
        b.l[i] = float(fl.run(sl) * amp);
        b.r[i] = float(fr.run(sr) * amp);
    }
}

// A pluck of fixed length: the event's length does not affect it, so neighbouring notes ring into
// each other.
void arp(const dsp_event& e, double rate, NoteBuffer& b) {
    const double seconds = 0.8;
    b.resize(size_t(seconds * rate));
    Osc saw, sq;
    double hz = note_hz(e.pitch);
    Svf lp;
    for (size_t i = 0; i < b.l.size(); i++) {
        double t = double(i) / rate;
        if (i % 16 == 0) {
            // Reads the automation at time 0 only, so each pluck takes one base cutoff and its own
            // decay shapes the rest. A base of 2500 Hz falls from 6125 Hz towards 1125 Hz.
            double c = cutoff_at(e, 0, 2500.0) * (0.45 + 2.0 * std::exp(-t / 0.05));
            lp.set(c, 1.6, rate);
        }
        // The square runs about 5 cents sharp, so the two oscillators beat slowly against each
        // other.
        double s = saw.saw(hz / rate) * 0.6 + sq.square(hz * 1.003 / rate) * 0.4;
        double amp =
            std::exp(-t / 0.17) * std::min(1.0, t / 0.002) * std::min(1.0, (seconds - t) / 0.02);
        b.l[i] = float(lp.run(s) * amp);
    }
}

void lead(const dsp_event& e, const dsp_voice_settings& v, double rate, NoteBuffer& b) {
    const double release = 0.2;
    double held = std::max(0.05, e.length - 0.01);
    b.resize(size_t((held + release) * rate));
    Osc a, c, vib;
    Noise n(e.seed);
    a.phase = n.unit();
    c.phase = n.unit();
    double hz = note_hz(e.pitch);
    Svf lp;
    for (size_t i = 0; i < b.l.size(); i++) {
        double t = double(i) / rate;
        if (i % 16 == 0) {
            double cut = cutoff_at(e, t, 3000.0) * (0.55 + 0.9 * std::exp(-t / 0.12));
            lp.set(cut, 1.2, rate);
        }
        // Vibrato stays off for the first 0.18 s and reaches full depth at 0.48 s, so short notes
        // remain steady. Its oscillator runs from the start of the note regardless.
        double depth = v.vibrato_cents * std::clamp((t - 0.18) / 0.3, 0.0, 1.0);
        double f = hz * cents(depth * vib.sine(5.6 / rate));
        // The saw is tuned down and the square up by the same number of cents, both following the
        // vibrato.
        double s = a.saw(f * cents(-v.detune_cents) / rate) * 0.55 +
                   c.square(f * cents(v.detune_cents) / rate) * 0.4;
        double amp = gate(t, 0.006, held, release) * (0.72 + 0.28 * std::exp(-t / 0.22));
        b.l[i] = float(lp.run(s) * amp);
    }
}

// ------------------------------------------------------------------ effects

// Ping-pong delay: the send goes into the left line, each line feeds the other.
void delay(const std::vector<float>& in_l, const std::vector<float>& in_r,
           const dsp_mix_settings& m, std::vector<float>& out_l, std::vector<float>& out_r) {
    size_t n = in_l.size();
    // Delay time in samples: 3 steps of 0.125 s at 48 kHz give 18000. The minimum of 1 keeps the
    // modulo and the line buffers valid.
    size_t d = size_t(std::llround(m.delay_steps * m.step_seconds * m.sample_rate));
    if (d < 1) d = 1;
    std::vector<float> ll(d, 0.0f), lr(d, 0.0f);
    Svf fl, fr;
    fl.set(m.delay_cutoff, 0.7, m.sample_rate);
    fr.set(m.delay_cutoff, 0.7, m.sample_rate);
    out_l.assign(n, 0.0f);
    out_r.assign(n, 0.0f);
    for (size_t i = 0; i < n; i++) {
        size_t k = i % d;
        // Slot k still holds what was written d samples ago, so it has to be read before it is
        // overwritten below.
        float yl = ll[k], yr = lr[k];
        out_l[i] = yl;
        out_r[i] = yr;
        double mono = 0.5 * (in_l[i] + in_r[i]);
        // Only the left line takes new input. A single hit is heard left after d samples at full
        // level, right after 2d scaled by the feedback, and left again after 3d scaled by its
        // square, duller each time. The feedback must stay below 1 for the echoes to die out. The
        // outputs hold echoes only, without the direct sound.
        ll[k] = float(mono + m.delay_feedback * fr.run(yr));
        lr[k] = float(m.delay_feedback * fl.run(yl));
    }
}

// A delay line that feeds back into itself through a one-pole low-pass, held in store, so high
// frequencies fade sooner than low ones. buf must be sized before the first run(), as its length
// is the delay.
struct Comb {
    std::vector<float> buf;
    size_t pos = 0;
    float store = 0;
    float run(float in, float feedback, float damp) {
        float out = buf[pos];
        store = out * (1.0f - damp) + store * damp;
        buf[pos] = in + store * feedback;
        if (++pos >= buf.size()) pos = 0;
        return out;
    }
};

// Thickens the comb output by turning each impulse into a row of echoes. An input of 1 comes out
// as -1, then 1, 0.5 and 0.25, each one buffer length apart. buf must be sized first here too.
struct Allpass {
    std::vector<float> buf;
    size_t pos = 0;
    float run(float in) {
        float b = buf[pos];
        float out = -in + b;
        buf[pos] = in + b * 0.5f;
        if (++pos >= buf.size()) pos = 0;
        return out;
    }
};

// Freeverb's tunings (at 44.1 kHz), the right side spread by 23 samples.
void reverb(const std::vector<float>& in_l, const std::vector<float>& in_r,
            const dsp_mix_settings& m, std::vector<float>& out_l, std::vector<float>& out_r) {
    static const int combs[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static const int allpasses[4] = {556, 441, 341, 225};
    const int spread = 23;
    Comb cl[8], cr[8];
    Allpass al[4], ar[4];
    for (int i = 0; i < 8; i++) {
        cl[i].buf.assign(size_t(combs[i]), 0.0f);
        cr[i].buf.assign(size_t(combs[i] + spread), 0.0f);
    }
    for (int i = 0; i < 4; i++) {
        al[i].buf.assign(size_t(allpasses[i]), 0.0f);
        ar[i].buf.assign(size_t(allpasses[i] + spread), 0.0f);
    }
    // A room setting of 0 to 1 maps to a feedback of 0.7 to 0.98. At 1 or more the combs would no
    // longer decay.
    float feedback = float(m.reverb_room * 0.28 + 0.7);
    float damp = float(m.reverb_damp * 0.4);
    size_t n = in_l.size();
    // Pre-delay of 18 ms, which separates the direct sound from the start of the reverb.
    size_t pre = size_t(0.018 * m.sample_rate);
    Svf hp;
    hp.set(180.0, 0.7, m.sample_rate);
    out_l.assign(n, 0.0f);
    out_r.assign(n, 0.0f);
    for (size_t i = 0; i < n; i++) {
        // Both sides receive the same mono signal; the width comes only from the different buffer
        // lengths. The test on i also prevents the unsigned index from wrapping below zero.
        double x = i >= pre ? 0.5 * (in_l[i - pre] + in_r[i - pre]) : 0.0;
        double high;
        hp.run(x, nullptr, &high);
        // The high-pass keeps bass out of the tail. The small factor makes room for the build-up
        // in the combs, which reaches 1 / (1 - feedback), or 50 at a feedback of 0.98, before
        // eight of them are summed.
        float in = float(high * 0.03);
        float l = 0, r = 0;
        for (int c = 0; c < 8; c++) {
            l += cl[c].run(in, feedback, damp);
            r += cr[c].run(in, feedback, damp);
        }
        for (int a = 0; a < 4; a++) {
            l = al[a].run(l);
            r = ar[a].run(r);
        }
        out_l[i] = l;
        out_r[i] = r;
    }
}

// The curve joins the straight part at 0.5 with the same slope, so there is no kink, and it never
// exceeds 1. An input of 1 gives about 0.88.
double soft_clip(double x) {
    double a = std::fabs(x);
    if (a <= 0.5) return x;
    double y = 0.5 + 0.5 * std::tanh((a - 0.5) / 0.5);
    return x < 0 ? -y : y;
}

// 1 − the depth the kicks press the ducked bus down, per sample.
std::vector<float> sidechain(const std::vector<dsp_event>& events, const dsp_mix_settings& m,
                             size_t n) {
    std::vector<float> shape(n, 0.0f);
    size_t rel = size_t(m.duck_release_beats * m.seconds_per_beat * m.sample_rate);
    for (const dsp_event& e : events) {
        // Uses the events directly, so kicks duck the bus even when the voice table has no entry
        // for them.
        if (e.part != "kick") continue;
        size_t s0 = size_t(std::llround(e.start * m.sample_rate));
        for (size_t i = 0; i < rel && s0 + i < n; i++) {
            double x = double(i) / double(rel);
            // The 4 ms rise avoids a click when the level is pulled down. After it the depth falls
            // as a squared curve: halfway through the release of a kick with velocity 1 it is
            // 0.25, leaving a gain of 0.75.
            double att = std::min(1.0, double(i) / (0.004 * m.sample_rate));
            shape[s0 + i] =
                std::max(shape[s0 + i], float(att * (1.0 - x) * (1.0 - x) * e.velocity));
        }
    }
    for (float& v : shape)
        v = 1.0f - v;
    return shape;
}

} // namespace

// ------------------------------------------------------------------ public

bool dsp_parse_chord(const std::string& name, dsp_chord& out) {
    static const int letters[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    if (name.empty() || name[0] < 'A' || name[0] > 'G') return false;
    int root = letters[name[0] - 'A'];
    size_t i = 1;
    if (i < name.size() && (name[i] == '#' || name[i] == 'b')) root += name[i++] == '#' ? 1 : -1;
    std::string q = name.substr(i);
    static const std::map<std::string, std::vector<int>> qualities = {
        {"", {0, 4, 7}},         {"m", {0, 3, 7}},        {"7", {0, 4, 7, 10}},
        {"m7", {0, 3, 7, 10}},   {"maj7", {0, 4, 7, 11}}, {"sus2", {0, 2, 7}},
        {"sus4", {0, 5, 7}},     {"dim", {0, 3, 6}},      {"add9", {0, 4, 7, 14}},
        {"madd9", {0, 3, 7, 14}}};
    auto it = qualities.find(q);
    if (it == qualities.end()) return false;
    // Wraps the accidentals at the octave's edge: Cb is -1 and becomes 11, B# is 12 and becomes 0.
    out.root = (root + 12) % 12;
    out.intervals = it->second;
    return true;
}

// Converts a name such as "A4" to a MIDI number, (4 + 1) * 12 + 9 = 69, or returns -1 if it is
// malformed. Octaves are one digit from 0 to 8. The accidental is not wrapped, so "Cb4" is 59,
// just below C4.
double dsp_parse_note(const std::string& name) {
    static const int letters[7] = {9, 11, 0, 2, 4, 5, 7};
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') return -1;
    int pc = letters[name[0] - 'A'];
    size_t i = 1;
    if (name[i] == '#' || name[i] == 'b') pc += name[i++] == '#' ? 1 : -1;
    if (i + 1 != name.size() || name[i] < '0' || name[i] > '8') return -1;
    return double((name[i] - '0' + 1) * 12 + pc);
}

double dsp_bass_tone(const dsp_chord& chord, char step) {
    double root = 28 + (chord.root - 4 + 12) % 12; // E1 .. D#2
    // Steps pick chord members by position, so '3' on a sus4 chord gives the fourth. A member the
    // chord lacks becomes the octave, as with '7' on a triad.
    auto tone = [&](size_t k) { return k < chord.intervals.size() ? chord.intervals[k] : 12; };
    switch (step) {
    case '1':
        return root;
    case '3':
        return root + tone(1);
    case '5':
        return root + tone(2);
    case '7':
        return root + tone(3);
    case '8':
        return root + 12;
    default:
        return -1;
    }
}

// Climbs through the first three chord members and moves up an octave after every third step. For
// Am the root is 57, and step '4' gives 57 + 3 + 12 = 72. Returns -1 for other characters or
// chords with fewer than three members.
double dsp_arp_tone(const dsp_chord& chord, char step) {
    if (step < '0' || step > '9' || chord.intervals.size() < 3) return -1;
    int k = step - '0';
    double root = 55 + (chord.root - 7 + 12) % 12; // G3 .. F#4
    return root + chord.intervals[size_t(k % 3)] + 12 * (k / 3);
}

// Places the root in the bass and folds each chord member into the octave from A3 to G#4, so
// successive chords stay in one register whatever their root. C major gives 48, 60, 64, 67.
// Sorting starts after the first entry to leave the bass in place.
std::vector<double> dsp_pad_voicing(const dsp_chord& chord) {
    std::vector<double> tones;
    tones.push_back(45 + (chord.root - 9 + 12) % 12); // the root, A2 .. G#3
    for (int iv : chord.intervals)
        tones.push_back(57 + (chord.root + iv - 9 + 24) % 12);
    std::sort(tones.begin() + 1, tones.end());
    return tones;
}

// 32-bit FNV-1a. Going through unsigned char makes the result independent of whether plain char is
// signed.
uint32_t dsp_hash(const std::string& text) {
    uint32_t h = 2166136261u;
    for (unsigned char c : text)
        h = (h ^ c) * 16777619u;
    return h;
}

// Renders the notes onto the four buses, runs delay and then reverb, sums everything with the
// ducking applied and masters the result. Events whose part has no voice settings, or that start
// after the last frame, are skipped; tails are cut at the end.
void dsp_render(const std::vector<dsp_event>& events, const dsp_mix_settings& m, size_t frames,
                std::vector<float>& left, std::vector<float>& right) {
    const double rate = m.sample_rate;
    std::vector<float> dry_l(frames, 0.0f), dry_r(frames, 0.0f), duck_l(frames, 0.0f),
        duck_r(frames, 0.0f), rev_l(frames, 0.0f), rev_r(frames, 0.0f), del_l(frames, 0.0f),
        del_r(frames, 0.0f);
    NoteBuffer b;
    for (const dsp_event& e : events) {
        auto vit = m.voices.find(e.part);
        if (vit == m.voices.end()) continue;
        const dsp_voice_settings& v = vit->second;
        size_t s0 = size_t(std::llround(e.start * rate));
        if (s0 >= frames) continue;
        // The buffer is shared by all notes and mono instruments do not touch this flag, so it has
        // to be cleared each time.
        b.stereo = false;
        if (e.part == "kick")
            kick(e, rate, b);
        else if (e.part == "clap")
            clap(e, rate, b);
        else if (e.part == "hat")
            hat(e, rate, 0.032, 0.16, b);
        else if (e.part == "ohat")
            hat(e, rate, 0.16, 0.5, b);
        else if (e.part == "crash")
            crash(e, rate, b);
        else if (e.part == "riser")
            riser(e, rate, b);
        else if (e.part == "bass")
            bass(e, rate, b);
        else if (e.part == "pad")
            pad(e, v, rate, b);
        else if (e.part == "arp")
            arp(e, rate, b);
        else if (e.part == "lead")
            lead(e, v, rate, b);
        else
            continue;
        double pan = std::clamp(v.pan + e.pan, -1.0, 1.0);
        double gl = std::sqrt(1.0 - pan), gr = std::sqrt(1.0 + pan); // equal power, 1 at centre
        double g = v.gain * e.velocity;
        // Splits the direct sound between the dry and ducked buses. The shares add up to the
        // whole, so without a kick the level does not depend on duck.
        double keep = 1.0 - v.duck;
        for (size_t i = 0; i < b.l.size() && s0 + i < frames; i++) {
            double l = b.l[i] * g, r = (b.stereo ? b.r[i] : b.l[i]) * g;
            if (!b.stereo) l *= gl, r *= gr;
            size_t k = s0 + i;
            dry_l[k] += float(l * keep);
            dry_r[k] += float(r * keep);
            duck_l[k] += float(l * v.duck);
            duck_r[k] += float(r * v.duck);
            rev_l[k] += float(l * v.reverb);
            rev_r[k] += float(r * v.reverb);
            del_l[k] += float(l * v.delay);
            del_r[k] += float(r * v.delay);
        }
    }
    std::vector<float> sc = sidechain(events, m, frames);
    std::vector<float> dl, dr, rl, rr;
    // Must run before the reverb, whose send receives part of the echoes.
    delay(del_l, del_r, m, dl, dr);
    // The echoes are reverberated too, so they sit in the same room.
    for (size_t i = 0; i < frames; i++) {
        rev_l[i] += dl[i] * 0.3f;
        rev_r[i] += dr[i] * 0.3f;
    }
    reverb(rev_l, rev_r, m, rl, rr);
    left.assign(frames, 0.0f);
    right.assign(frames, 0.0f);
    // Sum, remove any DC with a gentle high-pass, and find the peak.
    Svf hl, hr;
    hl.set(22.0, 0.7, rate);
    hr.set(22.0, 0.7, rate);
    // A tiny starting value keeps the later division finite when the mix is silent.
    double peak = 1e-9;
    for (size_t i = 0; i < frames; i++) {
        double l = dry_l[i] + duck_l[i] * sc[i] + dl[i] * m.delay_return + rl[i] * m.reverb_return;
        double r = dry_r[i] + duck_r[i] * sc[i] + dr[i] * m.delay_return + rr[i] * m.reverb_return;
        double hpl, hpr;
        hl.run(l, nullptr, &hpl);
        hr.run(r, nullptr, &hpr);
        left[i] = float(hpl);
        right[i] = float(hpr);
        peak = std::max(peak, double(std::max(std::fabs(left[i]), std::fabs(right[i]))));
    }
    // Push the sum into a soft clipper (linear up to half scale, then a tanh
    // knee), so that the rare kick-and-crash peaks do not set the loudness of
    // everything else; then scale to the requested peak. The last half second
    // fades to silence.
    double pre = m.peak > 0 ? m.drive / peak : 1.0;
    double peak2 = 1e-9;
    for (size_t i = 0; i < frames; i++) {
        left[i] = float(soft_clip(left[i] * pre));
        right[i] = float(soft_clip(right[i] * pre));
        peak2 = std::max(peak2, double(std::max(std::fabs(left[i]), std::fabs(right[i]))));
    }
    double scale = m.peak > 0 ? m.peak / peak2 : 1.0;
    // Limited to the number of frames, so a piece shorter than half a second fades over its entire
    // length.
    size_t fade = std::min(frames, size_t(0.5 * rate));
    for (size_t i = 0; i < frames; i++) {
        double f = i + fade >= frames ? double(frames - i) / double(fade) : 1.0;
        left[i] = float(left[i] * scale * f);
        right[i] = float(right[i] * scale * f);
    }
}
