#include "core/random.h"

static uint32_t random_state = 2463534242u;

static uint32_t xorshift(uint32_t s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

int32_t random_int(int32_t n) {
    if (n <= 0) return 0;
    random_state = xorshift(random_state);
    return int32_t(random_state % uint32_t(n));
}

namespace {

// A linear map of 32-bit words over GF(2), as the images of the 32 unit words.
struct BitMap {
    uint32_t column[32];
    uint32_t apply(uint32_t v) const {
        uint32_t out = 0;
        for (int i = 0; i < 32; i++)
            if (v >> i & 1u) out ^= column[i];
        return out;
    }
    BitMap after(const BitMap& first) const { // this map applied after `first`
        BitMap m;
        for (int i = 0; i < 32; i++)
            m.column[i] = apply(first.column[i]);
        return m;
    }
};

} // namespace

// Each step of the generator is a linear map of the state, so `count` steps
// are that map's count-th power, taken by repeated squaring.
void random_skip(uint64_t count) {
    if (count < 64) {
        for (uint64_t i = 0; i < count; i++)
            random_state = xorshift(random_state);
        return;
    }
    BitMap power, result;
    for (int i = 0; i < 32; i++) {
        power.column[i] = xorshift(1u << i);
        result.column[i] = 1u << i;
    }
    for (; count; count >>= 1) {
        if (count & 1) result = power.after(result);
        power = power.after(power);
    }
    random_state = result.apply(random_state);
}

void random_reset() {
    random_state = 2463534242u;
}
