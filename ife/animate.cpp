// Layer animation, the CPU half of the renderer: the key pair around a time
// and the values eased between them. One pass over the layer's keys per
// call, nothing kept between calls.
#include "core/envelope.h"
#include "ife/ife.h"

namespace {

// kf: the last key whose time is at most t (key 0 if none); kt: the first key
// whose time is at least t (the last key if none).
void key_pair(const ife_layer& l, float t, int32_t& kf, int32_t& kt) {
    kf = 0;
    kt = l.key_count - 1;
    for (int32_t j = 0; j < l.key_count; j++) {
        if (t >= float(l.keys[j].time)) kf = j;
        int32_t i = l.key_count - 1 - j;
        if (t <= float(l.keys[i].time)) kt = i;
    }
}

} // namespace

bool ife_layer_at(const ife_layer& l, float t, ife_layer_state& state) {
    if (l.key_count <= 0 || !l.keys) return false;
    int32_t kf, kt;
    key_pair(l, t, kf, kt);
    const ife_keys& a = l.keys[kf];
    const ife_keys& b = l.keys[kt];
    // Equal key times (or keys out of order) would divide by zero: such a
    // pair gives the first key's values.
    int64_t span = int64_t(b.time) - int64_t(a.time);
    float u = (kf == kt || span == 0) ? 0.0f : float((double(t) - double(a.time)) / double(span));
    auto ease = [&](float from, float to) { return fex_ease_in(a.easing, from, to, u); };
    state.rotation = ease(a.rotation, b.rotation);
    state.x = ease(a.x, b.x);
    state.y = ease(a.y, b.y);
    state.width = ease(a.width, b.width);
    state.height = ease(a.height, b.height);
    state.red = ease(a.red, b.red) / 255;
    state.green = ease(a.green, b.green) / 255;
    state.blue = ease(a.blue, b.blue) / 255;
    state.alpha = ease(a.alpha, b.alpha) / 255;
    return true;
}
