// A stand-in for the Skein-256 digest in the fuzz targets: clang 14 does not
// build the real one (its Threefish rounds), and a fuzz target only needs a
// digest that is a function of the bytes, not a cryptographic one. It mixes
// the bytes into the chain words with FNV-1a.
//
// The header is not included: its reference names instantiate the templates
// before they could be specialised here, so the declarations are repeated.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace yvo::crypto {

inline constexpr int skein_success = 0;

template <std::size_t Words> struct skein_context
{
    static constexpr std::size_t block_bytes = Words * 8;

    std::size_t hash_bit_length;
    std::size_t buffered_bytes;
    std::uint64_t tweak[2];
    std::uint64_t chain[Words];
    std::uint8_t buffer[block_bytes];
};

template <std::size_t Words> int skein_init(skein_context<Words> * context, std::size_t hash_bits);
template <std::size_t Words>
int skein_update(skein_context<Words> * context, const std::uint8_t * message, std::size_t bytes);
template <std::size_t Words> int skein_final(skein_context<Words> * context, std::uint8_t * output);

template <> int skein_init<4>(skein_context<4> * context, std::size_t hash_bits)
{
    std::memset(context, 0, sizeof *context);
    context->hash_bit_length = hash_bits;
    for (auto & word : context->chain)
        word = 0xcbf29ce484222325ULL;
    return skein_success;
}

template <> int skein_update<4>(skein_context<4> * context, const std::uint8_t * message, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i) {
        auto & word = context->chain[i % 4];
        word = (word ^ message[i]) * 0x100000001b3ULL;
    }
    return skein_success;
}

template <> int skein_final<4>(skein_context<4> * context, std::uint8_t * output)
{
    std::memcpy(output, context->chain, sizeof context->chain);
    return skein_success;
}

} // namespace yvo::crypto
