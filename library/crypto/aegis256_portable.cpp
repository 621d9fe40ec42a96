// AEGIS-256 without AES instructions: the AES round through four 256-entry
// tables of 32-bit words, built at compile time from the S-box.

#include "crypto/aegis256_engine.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace yvo::crypto::detail {

namespace {

constexpr std::uint8_t gf_multiply(std::uint8_t a, std::uint8_t b) noexcept
{
    std::uint8_t product = 0;
    while (b != 0) {
        if (b & 1) product ^= a;
        a = static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
        b >>= 1;
    }
    return product;
}

constexpr std::array<std::uint8_t, 256> make_sbox() noexcept
{
    std::array<std::uint8_t, 256> sbox{};
    for (int x = 0; x < 256; ++x) {
        std::uint8_t inverse = 0;
        for (int y = 1; y < 256 && x != 0; ++y) {
            if (gf_multiply(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)) == 1) {
                inverse = static_cast<std::uint8_t>(y);
                break;
            }
        }
        std::uint8_t value = inverse;
        for (int shift = 1; shift <= 4; ++shift) value ^= std::rotl(inverse, shift);
        sbox[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(value ^ 0x63);
    }
    return sbox;
}

// Column words are little-endian: row r of a column is byte r of its word.
// The first table gives the column that one byte of row 0 contributes after
// MixColumns (2s, s, s, 3s); the others are its rotations for rows 1 to 3.
constexpr std::array<std::array<std::uint32_t, 256>, 4> make_round_tables() noexcept
{
    constexpr auto sbox = make_sbox();
    std::array<std::array<std::uint32_t, 256>, 4> tables{};
    for (std::size_t x = 0; x < 256; ++x) {
        const std::uint8_t s = sbox[x];
        const std::uint32_t column = std::uint32_t{gf_multiply(s, 2)} | std::uint32_t{s} << 8 |
                                     std::uint32_t{s} << 16 | std::uint32_t{gf_multiply(s, 3)} << 24;
        for (int row = 0; row < 4; ++row) tables[static_cast<std::size_t>(row)][x] = std::rotl(column, 8 * row);
    }
    return tables;
}

constexpr auto round_tables = make_round_tables();

struct table_block
{
    std::uint32_t w[4];

    static table_block load(const unsigned char * bytes) noexcept
    {
        table_block block;
        for (int k = 0; k < 4; ++k) {
            block.w[k] = std::uint32_t{bytes[4 * k]} | std::uint32_t{bytes[4 * k + 1]} << 8 |
                         std::uint32_t{bytes[4 * k + 2]} << 16 | std::uint32_t{bytes[4 * k + 3]} << 24;
        }
        return block;
    }

    void store(unsigned char * bytes) const noexcept
    {
        for (int k = 0; k < 4; ++k) {
            for (int b = 0; b < 4; ++b) bytes[4 * k + b] = static_cast<unsigned char>(w[k] >> (8 * b));
        }
    }

    friend table_block operator^(table_block a, table_block b) noexcept
    {
        return {{a.w[0] ^ b.w[0], a.w[1] ^ b.w[1], a.w[2] ^ b.w[2], a.w[3] ^ b.w[3]}};
    }

    friend table_block operator&(table_block a, table_block b) noexcept
    {
        return {{a.w[0] & b.w[0], a.w[1] & b.w[1], a.w[2] & b.w[2], a.w[3] & b.w[3]}};
    }

    // ShiftRows moves row r left by r columns, so output column j takes row r
    // from input column j + r.
    static table_block aes_round(table_block in, table_block key) noexcept
    {
        table_block out;
        for (int j = 0; j < 4; ++j) {
            out.w[j] = round_tables[0][in.w[j] & 0xff] ^ round_tables[1][(in.w[(j + 1) & 3] >> 8) & 0xff] ^
                       round_tables[2][(in.w[(j + 2) & 3] >> 16) & 0xff] ^
                       round_tables[3][in.w[(j + 3) & 3] >> 24] ^ key.w[j];
        }
        return out;
    }
};

} // namespace

const aegis256_functions portable_aegis256 = make_aegis256_functions<table_block>();

} // namespace yvo::crypto::detail
