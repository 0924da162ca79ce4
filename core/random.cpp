#include "core/random.h"

static uint32_t random_state = 2463534242u;

int32_t random_int(int32_t n) {
    if (n <= 0) return 0;
    random_state ^= random_state << 13;
    random_state ^= random_state >> 17;
    random_state ^= random_state << 5;
    return int32_t(random_state % uint32_t(n));
}

void random_reset() {
    random_state = 2463534242u;
}
