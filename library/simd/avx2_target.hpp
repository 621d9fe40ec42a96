#pragma once

// Included last by the files whose functions use AVX2 and FMA: everything
// defined after it is compiled for those instructions. Standard headers must
// come before it, so that inline library code shared with the rest of the
// program is never compiled for AVX2 and then picked by the linker for a
// processor without it.

#include <immintrin.h>

// clang ignores this pragma; the one tree built with clang (fuzzing) is
// compiled for x86-64-v3 as a whole instead.
#if !defined(__clang__)
#pragma GCC target("avx2,fma")
#endif
