// AEGIS-256 without AES instructions: the AES round computed in constant
// time (S-box by inversion in GF(2^8), four bytes per 32-bit word), with no
// memory access that depends on the state.

#include "crypto/aegis256_engine.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace yvo::crypto::detail {

namespace {

// Every operation below runs the same instructions on the same addresses
// whatever the bytes are: the state is secret, and a table indexed by it would
// leak it through the cache. Four bytes travel side by side in one 32-bit word.

constexpr std::uint32_t low_bits = 0x01010101;

// Doubles each byte in GF(2^8) (the AES polynomial).
constexpr std::uint32_t times_two(std::uint32_t x) noexcept
{
    return ((x & 0x7f7f7f7f) << 1) ^ (((x >> 7) & low_bits) * 0x1b);
}

// Byte-wise product in GF(2^8), eight fixed steps.
constexpr std::uint32_t multiply(std::uint32_t a, std::uint32_t b) noexcept
{
    std::uint32_t product = 0;
    for (int bit = 0; bit < 8; ++bit) {
        product ^= a & (((b >> bit) & low_bits) * 0xff);
        a = times_two(a);
    }
    return product;
}

// Byte-wise rotation left by `k` bits inside each byte.
constexpr std::uint32_t rotate_bytes(std::uint32_t x, int k) noexcept
{
    const std::uint32_t high = (0xffu << k) & 0xff;
    const std::uint32_t kept = high * low_bits;
    return ((x << k) & kept) | ((x >> (8 - k)) & ~kept);
}

// The S-box of each byte: its inverse (x^254, 0 for 0) and the affine map.
constexpr std::uint32_t substitute(std::uint32_t x) noexcept
{
    const std::uint32_t x2 = multiply(x, x);
    const std::uint32_t x3 = multiply(x2, x);
    const std::uint32_t x6 = multiply(x3, x3);
    const std::uint32_t x12 = multiply(x6, x6);
    const std::uint32_t x15 = multiply(x12, x3);
    const std::uint32_t x30 = multiply(x15, x15);
    const std::uint32_t x60 = multiply(x30, x30);
    const std::uint32_t x120 = multiply(x60, x60);
    const std::uint32_t x240 = multiply(x120, x120);
    const std::uint32_t x252 = multiply(x240, x12);
    const std::uint32_t inverse = multiply(x252, x2);
    return inverse ^ rotate_bytes(inverse, 1) ^ rotate_bytes(inverse, 2) ^ rotate_bytes(inverse, 3) ^
           rotate_bytes(inverse, 4) ^ (0x63 * low_bits);
}

static_assert(substitute(0x00000000) == 0x63636363);
static_assert(substitute(0x53010000 | 0x0000ff00) == 0xed7c1663);

// Column words are little-endian: row r of a column is byte r of its word.
// Output row r of MixColumns is 2 s_r + 3 s_(r+1) + s_(r+2) + s_(r+3).
constexpr std::uint32_t mix_column(std::uint32_t column) noexcept
{
    const std::uint32_t next = std::rotr(column, 8);
    return times_two(column) ^ times_two(next) ^ next ^ std::rotr(column, 16) ^ std::rotr(column, 24);
}

struct column_block
{
    std::uint32_t w[4];

    static column_block load(const unsigned char * bytes) noexcept
    {
        column_block block;
        for (int k = 0; k < 4; ++k) {
            block.w[k] = std::uint32_t{bytes[4 * k]} | std::uint32_t{bytes[4 * k + 1]} << 8 |
                         std::uint32_t{bytes[4 * k + 2]} << 16 | std::uint32_t{bytes[4 * k + 3]} << 24;
        }
        return block;
    }

    void store(unsigned char * bytes) const noexcept
    {
        for (int k = 0; k < 4; ++k) {
            for (int b = 0; b < 4; ++b)
                bytes[4 * k + b] = static_cast<unsigned char>(w[k] >> (8 * b));
        }
    }

    friend column_block operator^(column_block a, column_block b) noexcept
    {
        return {{a.w[0] ^ b.w[0], a.w[1] ^ b.w[1], a.w[2] ^ b.w[2], a.w[3] ^ b.w[3]}};
    }

    friend column_block operator&(column_block a, column_block b) noexcept
    {
        return {{a.w[0] & b.w[0], a.w[1] & b.w[1], a.w[2] & b.w[2], a.w[3] & b.w[3]}};
    }

    // ShiftRows moves row r left by r columns, so output column j takes row r
    // from input column j + r; SubBytes commutes with it.
    static column_block aes_round(column_block in, column_block key) noexcept
    {
        column_block substituted;
        for (int j = 0; j < 4; ++j)
            substituted.w[j] = substitute(in.w[j]);
        column_block out;
        for (int j = 0; j < 4; ++j) {
            const std::uint32_t shifted =
                (substituted.w[j] & 0x000000ff) | (substituted.w[(j + 1) & 3] & 0x0000ff00) |
                (substituted.w[(j + 2) & 3] & 0x00ff0000) | (substituted.w[(j + 3) & 3] & 0xff000000);
            out.w[j] = mix_column(shifted) ^ key.w[j];
        }
        return out;
    }
};

} // namespace

const aegis256_functions portable_aegis256 = make_aegis256_functions<column_block>();

} // namespace yvo::crypto::detail
