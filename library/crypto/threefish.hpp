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

template <std::size_t Words> using extended_key = std::array<std::uint64_t, Words + 1>;
using extended_tweak = std::array<std::uint64_t, 3>;

// The word permutation is never carried out: positions<Words>[d][i] is the
// slot that holds logical word i before round d, so that every round works
// in place on slots known at compile time.
template <std::size_t Words>
inline constexpr auto positions = [] {
    constexpr std::size_t rounds = constants<Words>::rounds;
    std::array<std::array<std::uint8_t, Words>, rounds + 1> slots{};
    for (std::size_t i = 0; i < Words; ++i)
        slots[0][i] = static_cast<std::uint8_t>(i);
    for (std::size_t d = 0; d < rounds; ++d)
        for (std::size_t i = 0; i < Words; ++i)
            slots[d + 1][i] = slots[d][constants<Words>::permutation[i]];
    return slots;
}();

// Adds subkey S to the state whose logical words sit in slots P. The extended
// key has Words + 1 words and the extended tweak 3; the schedule rotates
// through both.
template <std::size_t Words, std::size_t S, const auto & P, std::size_t... I>
constexpr void inject_subkey(block<Words> & v, const extended_key<Words> & key, const extended_tweak & tweak,
                             std::index_sequence<I...>) noexcept
{
    ((v[P[I]] += key[(S + I) % (Words + 1)]), ...);
    v[P[Words - 3]] += tweak[S % 3];
    v[P[Words - 2]] += tweak[(S + 1) % 3];
    v[P[Words - 1]] += S;
}

// Round D: a subkey before every fourth round, then MIX on every pair of
// logical words with the rotations of round D mod 8.
template <std::size_t Words, std::size_t D, std::size_t... J, std::size_t... I>
constexpr void round(block<Words> & v, const extended_key<Words> & key, const extended_tweak & tweak,
                     std::index_sequence<J...>, std::index_sequence<I...> words) noexcept
{
    constexpr const auto & slot = positions<Words>[D];
    if constexpr (D % 4 == 0) inject_subkey<Words, D / 4, slot>(v, key, tweak, words);
    ((v[slot[2 * J]] += v[slot[2 * J + 1]],
      v[slot[2 * J + 1]] =
          std::rotl(v[slot[2 * J + 1]], constants<Words>::rotation[D % 8][J]) ^ v[slot[2 * J]]),
     ...);
}

// Every round unrolled, the final subkey, and the words back in logical order.
template <std::size_t Words, std::size_t... D, std::size_t... I>
constexpr block<Words> all_rounds(block<Words> v, const extended_key<Words> & key,
                                  const extended_tweak & tweak, std::index_sequence<D...>,
                                  std::index_sequence<I...> words) noexcept
{
    constexpr auto pairs = std::make_index_sequence<Words / 2>{};
    (round<Words, D>(v, key, tweak, pairs, words), ...);
    constexpr const auto & last = positions<Words>[sizeof...(D)];
    inject_subkey<Words, sizeof...(D) / 4, last>(v, key, tweak, words);
    return {v[last[I]]...};
}

} // namespace detail

// Encrypts one block under key words `key_words` and tweak words `tweak_words`.
template <std::size_t Words>
constexpr block<Words> encrypt(const block<Words> & key_words,
                               const std::array<std::uint64_t, 2> & tweak_words, block<Words> v) noexcept
{
    detail::extended_key<Words> key{};
    key[Words] = key_schedule_parity;
    for (std::size_t i = 0; i < Words; ++i) {
        key[i] = key_words[i];
        key[Words] ^= key_words[i];
    }
    const detail::extended_tweak tweak{tweak_words[0], tweak_words[1], tweak_words[0] ^ tweak_words[1]};
    return detail::all_rounds<Words>(v, key, tweak, std::make_index_sequence<constants<Words>::rounds>{},
                                     std::make_index_sequence<Words>{});
}

} // namespace yvo::crypto::threefish
