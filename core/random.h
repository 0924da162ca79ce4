// The program-wide pseudo-random generator. Never seeded from the clock, so
// every run draws the same sequence. Algorithm: 32-bit xorshift (13, 17, 5)
// from the state 2463534242; random_int(n) takes the value modulo n.
#pragma once
#include <cstdint>

// 0 … n − 1; 0 when n ≤ 0.
int32_t random_int(int32_t n);
// Advances the generator as `count` calls of random_int with n > 0 would,
// without drawing them one by one (a jump of the xorshift map, O(log count)).
void random_skip(uint64_t count);
// Restores the starting state (tests and the capture mode use it).
void random_reset();
