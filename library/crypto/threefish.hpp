#pragma once

// Threefish, the tweakable block cipher inside Skein 1.3, for blocks of 4, 8
// and 16 64-bit words. It is constexpr so that the initial chaining values of
// the usual output lengths are computed by the compiler, not by every Init.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace yvo::crypto::threefish {

// Parity constant of the key schedule (Skein 1.3).
inline constexpr std::uint64_t key_schedule_parity = 0x1BD11BDAA9FC1A22ULL;

template <std::size_t Words> struct constants;

template <> struct constants<4>
{
    static constexpr std::size_t rounds = 72;
    static constexpr std::uint8_t rotation[8][2] = {{14, 16}, {52, 57}, {23, 40}, {5, 37},
                                                    {25, 33}, {46, 12}, {58, 22}, {32, 32}};
    static constexpr std::uint8_t permutation[4] = {0, 3, 2, 1};
};

template <> struct constants<8>
{
    static constexpr std::size_t rounds = 72;
    static constexpr std::uint8_t rotation[8][4] = {{46, 36, 19, 37}, {33, 27, 14, 42}, {17, 49, 36, 39},
                                                    {44, 9, 54, 56},  {39, 30, 34, 24}, {13, 50, 10, 17},
                                                    {25, 29, 39, 43}, {8, 35, 56, 22}};
    static constexpr std::uint8_t permutation[8] = {2, 1, 4, 7, 6, 5, 0, 3};
};

template <> struct constants<16>
{
    static constexpr std::size_t rounds = 80;
    static constexpr std::uint8_t rotation[8][8] = {
        {24, 13, 8, 47, 8, 17, 22, 37},   {38, 19, 10, 55, 49, 18, 23, 52}, {33, 4, 51, 13, 34, 41, 59, 17},
        {5, 20, 48, 41, 47, 28, 16, 25},  {41, 9, 37, 31, 12, 47, 44, 30},  {16, 34, 56, 51, 4, 53, 42, 41},
        {31, 44, 47, 46, 19, 42, 44, 25}, {9, 48, 35, 52, 23, 31, 37, 20}};
    static constexpr std::uint8_t permutation[16] = {0, 9, 2, 13, 6, 11, 4, 15, 10, 7, 12, 3, 14, 5, 8, 1};
};

template <std::size_t Words> using block = std::array<std::uint64_t, Words>;

namespace detail {

// Adds subkey s to the state. The extended key has Words + 1 words and the
// extended tweak 3; the schedule rotates through both.
template <std::size_t Words>
constexpr void inject_subkey(block<Words> & v, const std::array<std::uint64_t, Words + 1> & key,
                             const std::array<std::uint64_t, 3> & tweak, std::uint64_t s) noexcept
{
    for (std::size_t i = 0; i < Words; ++i)
        v[i] += key[(s + i) % (Words + 1)];
    v[Words - 3] += tweak[s % 3];
    v[Words - 2] += tweak[(s + 1) % 3];
    v[Words - 1] += s;
}

// One round: MIX on every word pair with the rotations of round d mod 8, then
// the word permutation. Unrolled over the pairs at compile time.
template <std::size_t Words, std::size_t D, std::size_t... J>
constexpr void round(block<Words> & v, std::index_sequence<J...>) noexcept
{
    ((v[2 * J] += v[2 * J + 1],
      v[2 * J + 1] = std::rotl(v[2 * J + 1], constants<Words>::rotation[D][J]) ^ v[2 * J]),
     ...);
}

template <std::size_t Words, std::size_t... I>
constexpr block<Words> permute(const block<Words> & v, std::index_sequence<I...>) noexcept
{
    return {v[constants<Words>::permutation[I]]...};
}

// Eight rounds share one pattern of rotations; a subkey enters before the
// first and the fifth of them.
template <std::size_t Words, std::size_t... D>
constexpr void eight_rounds(block<Words> & v, const std::array<std::uint64_t, Words + 1> & key,
                            const std::array<std::uint64_t, 3> & tweak, std::uint64_t s,
                            std::index_sequence<D...>) noexcept
{
    constexpr auto pairs = std::make_index_sequence<Words / 2>{};
    constexpr auto words = std::make_index_sequence<Words>{};
    (((D % 4 == 0 ? inject_subkey(v, key, tweak, s + D / 4) : void()), round<Words, D>(v, pairs),
      v = permute<Words>(v, words)),
     ...);
}

} // namespace detail

// Encrypts one block under key words `key` and tweak words `tweak`.
template <std::size_t Words>
constexpr block<Words> encrypt(const block<Words> & key_words,
                               const std::array<std::uint64_t, 2> & tweak_words, block<Words> v) noexcept
{
    std::array<std::uint64_t, Words + 1> key{};
    key[Words] = key_schedule_parity;
    for (std::size_t i = 0; i < Words; ++i) {
        key[i] = key_words[i];
        key[Words] ^= key_words[i];
    }
    const std::array<std::uint64_t, 3> tweak{tweak_words[0], tweak_words[1], tweak_words[0] ^ tweak_words[1]};

    constexpr std::size_t rounds = constants<Words>::rounds;
    for (std::uint64_t s = 0; s < rounds / 4; s += 2)
        detail::eight_rounds<Words>(v, key, tweak, s, std::make_index_sequence<8>{});
    detail::inject_subkey(v, key, tweak, rounds / 4);
    return v;
}

} // namespace yvo::crypto::threefish
