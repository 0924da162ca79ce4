// The program-wide pseudo-random generator. Never seeded from the clock, so
// every run draws the same sequence. Algorithm: 32-bit xorshift (13, 17, 5)
// from the state 2463534242; random_int(n) takes the value modulo n.
#pragma once
#include <cstdint>

// 0 … n − 1; 0 when n ≤ 0.
int32_t random_int(int32_t n);
// Restores the starting state (tests and the capture mode use it).
void random_reset();
