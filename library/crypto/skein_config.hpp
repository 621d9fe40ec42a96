#pragma once

// The UBI parameters of Skein 1.3 and the initial chaining values that the
// configuration block gives, computed at compile time for the output lengths
// the standard publishes and at run time for any other.

#include "crypto/threefish.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace yvo::crypto::skein_config {

// Block types carried in bits 120 to 125 of the tweak.
inline constexpr std::uint64_t type_key = 0;
inline constexpr std::uint64_t type_config = 4;
inline constexpr std::uint64_t type_message = 48;
inline constexpr std::uint64_t type_output = 63;

inline constexpr std::uint64_t flag_first = std::uint64_t{1} << 62;
inline constexpr std::uint64_t flag_final = std::uint64_t{1} << 63;

constexpr std::uint64_t first_tweak_word(std::uint64_t type) noexcept
{
    return flag_first | (type << 56);
}

// "SHA3" as a little-endian 32-bit schema identifier, then version 1.
inline constexpr std::uint64_t schema_and_version = 0x0000000133414853ULL;
inline constexpr std::size_t config_bytes = 32;

// The chaining value after the configuration block, starting from `start`
// (zero, or the result of hashing a key).
template <std::size_t Words>
constexpr threefish::block<Words> configure(const threefish::block<Words> & start, std::uint64_t hash_bits,
                                            std::uint64_t tree_info) noexcept
{
    threefish::block<Words> config{};
    config[0] = schema_and_version;
    config[1] = hash_bits;
    config[2] = tree_info;
    auto chain =
        threefish::encrypt<Words>(start, {config_bytes, first_tweak_word(type_config) | flag_final}, config);
    for (std::size_t i = 0; i < Words; ++i)
        chain[i] ^= config[i];
    return chain;
}

template <std::size_t Words> struct precomputed_chain
{
    std::size_t hash_bits;
    threefish::block<Words> chain;
};

template <std::size_t Words, std::size_t... Bits> constexpr auto precompute() noexcept
{
    return std::array{precomputed_chain<Words>{Bits, configure<Words>({}, Bits, 0)}...};
}

inline constexpr auto chains_256 = precompute<4, 128, 160, 224, 256>();
inline constexpr auto chains_512 = precompute<8, 224, 256, 384, 512>();
inline constexpr auto chains_1024 = precompute<16, 384, 512, 1024>();

// The published Skein-256-256 initial chaining value begins with this word.
static_assert(chains_256[3].hash_bits == 256 && chains_256[3].chain[0] == 0xFC9DA860D048B449ULL);

template <std::size_t Words> constexpr const auto & precomputed_chains() noexcept
{
    if constexpr (Words == 4)
        return chains_256;
    else if constexpr (Words == 8)
        return chains_512;
    else
        return chains_1024;
}

// The unkeyed sequential initial chaining value for `hash_bits`.
template <std::size_t Words> constexpr threefish::block<Words> initial_chain(std::size_t hash_bits) noexcept
{
    for (const auto & known : precomputed_chains<Words>())
        if (known.hash_bits == hash_bits) return known.chain;
    return configure<Words>({}, hash_bits, 0);
}

} // namespace yvo::crypto::skein_config
