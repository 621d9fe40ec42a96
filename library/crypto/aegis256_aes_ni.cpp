// AEGIS-256 on the AES-NI round instruction. Everything after the target
// pragma is compiled for AES-NI; it runs only when the processor has it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

#pragma GCC target("aes,sse4.1")

#include "crypto/aegis256_engine.hpp"

namespace yvo::crypto::detail {

namespace {

struct aes_ni_block
{
    __m128i v;

    static aes_ni_block load(const unsigned char * bytes) noexcept
    {
        return {_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes))};
    }

    void store(unsigned char * bytes) const noexcept
    {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(bytes), v);
    }

    friend aes_ni_block operator^(aes_ni_block a, aes_ni_block b) noexcept
    {
        return {_mm_xor_si128(a.v, b.v)};
    }
    friend aes_ni_block operator&(aes_ni_block a, aes_ni_block b) noexcept
    {
        return {_mm_and_si128(a.v, b.v)};
    }

    static aes_ni_block aes_round(aes_ni_block in, aes_ni_block key) noexcept
    {
        return {_mm_aesenc_si128(in.v, key.v)};
    }
};

} // namespace

const aegis256_functions aes_ni_aegis256 = make_aegis256_functions<aes_ni_block>();

} // namespace yvo::crypto::detail
