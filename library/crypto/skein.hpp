#pragma once

// Skein 1.3 hashing (Threefish in UBI chaining mode) for the three state sizes
// of the standard, with the standard's reference interface. The library hashes
// every alias with Skein-256 to a 256-bit output to get the entry identifier.
//
// A context is a plain record owned by the caller (usually on its stack);
// nothing is allocated and nothing needs releasing.

#include <cstddef>
#include <cstdint>

namespace yvo::crypto {

// Return codes of the Skein functions.
inline constexpr int skein_success = 0;
inline constexpr int skein_fail = 1;            // a null pointer where bytes are required
inline constexpr int skein_bad_hash_length = 2; // an output length of 0 bits or too large to count in bytes

template <std::size_t Words> struct skein_context
{
    static constexpr std::size_t block_bytes = Words * 8;

    std::size_t hash_bit_length;
    std::size_t buffered_bytes;
    std::uint64_t tweak[2]; // [0]: running byte position; [1]: type and first/final flags
    std::uint64_t chain[Words];
    std::uint8_t buffer[block_bytes];
};

using skein_256_context = skein_context<4>;
using skein_512_context = skein_context<8>;
using skein_1024_context = skein_context<16>;

// Tree word of plain sequential (non-tree) hashing.
inline constexpr std::uint64_t skein_tree_info_sequential = 0;

template <std::size_t Words> int skein_init(skein_context<Words> * context, std::size_t hash_bits);
template <std::size_t Words>
int skein_init_ext(skein_context<Words> * context, std::size_t hash_bits, std::uint64_t tree_info,
                   const std::uint8_t * key, std::size_t key_bytes);
template <std::size_t Words>
int skein_update(skein_context<Words> * context, const std::uint8_t * message, std::size_t bytes);
template <std::size_t Words> int skein_final(skein_context<Words> * context, std::uint8_t * output);
template <std::size_t Words> int skein_final_pad(skein_context<Words> * context, std::uint8_t * output);
template <std::size_t Words> int skein_output(skein_context<Words> * context, std::uint8_t * output);
template <std::size_t Words>
int skein_process_block(skein_context<Words> * context, const std::uint8_t * blocks, std::size_t block_count,
                        std::size_t bytes_per_block);

// The reference names, one set per state size.
inline constexpr auto & Skein_256_Init = skein_init<4>;
inline constexpr auto & Skein_256_InitExt = skein_init_ext<4>;
inline constexpr auto & Skein_256_Update = skein_update<4>;
inline constexpr auto & Skein_256_Final = skein_final<4>;
inline constexpr auto & Skein_256_Final_Pad = skein_final_pad<4>;
inline constexpr auto & Skein_256_Output = skein_output<4>;
inline constexpr auto & Skein_256_Process_Block = skein_process_block<4>;

inline constexpr auto & Skein_512_Init = skein_init<8>;
inline constexpr auto & Skein_512_InitExt = skein_init_ext<8>;
inline constexpr auto & Skein_512_Update = skein_update<8>;
inline constexpr auto & Skein_512_Final = skein_final<8>;
inline constexpr auto & Skein_512_Final_Pad = skein_final_pad<8>;
inline constexpr auto & Skein_512_Output = skein_output<8>;
inline constexpr auto & Skein_512_Process_Block = skein_process_block<8>;

inline constexpr auto & Skein1024_Init = skein_init<16>;
inline constexpr auto & Skein1024_InitExt = skein_init_ext<16>;
inline constexpr auto & Skein1024_Update = skein_update<16>;
inline constexpr auto & Skein1024_Final = skein_final<16>;
inline constexpr auto & Skein1024_Final_Pad = skein_final_pad<16>;
inline constexpr auto & Skein1024_Output = skein_output<16>;
inline constexpr auto & Skein1024_Process_Block = skein_process_block<16>;

} // namespace yvo::crypto
