#include "crypto/skein.hpp"

#include "crypto/skein_config.hpp"
#include "crypto/threefish.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace yvo::crypto {
namespace {

using namespace skein_config;

template <std::size_t Words> threefish::block<Words> load_words(const std::uint8_t * bytes) noexcept
{
    threefish::block<Words> words;
    std::memcpy(words.data(), bytes, sizeof words);
    if constexpr (std::endian::native == std::endian::big)
        for (auto & word : words)
            word = std::byteswap(word);
    return words;
}

template <std::size_t Words>
void store_bytes(const std::uint64_t (&words)[Words], std::uint8_t * out, std::size_t count) noexcept
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, words, count);
    } else {
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<std::uint8_t>(words[i / 8] >> (8 * (i % 8)));
    }
}

template <std::size_t Words> void start_new_type(skein_context<Words> & context, std::uint64_t type) noexcept
{
    context.tweak[0] = 0;
    context.tweak[1] = first_tweak_word(type);
    context.buffered_bytes = 0;
}

template <std::size_t Words>
void set_chain(skein_context<Words> & context, const threefish::block<Words> & chain) noexcept
{
    std::copy(chain.begin(), chain.end(), context.chain);
}

// Output bytes of a hash of `hash_bits` bits; written so that no length overflows.
constexpr std::size_t output_bytes(std::size_t hash_bits) noexcept
{
    return hash_bits / 8 + (hash_bits % 8 != 0 ? 1 : 0);
}

// The output stage: block i is the UBI of the 8-byte counter i, each started
// from the chaining value that the message left.
template <std::size_t Words>
void run_output_stage(skein_context<Words> & context, std::uint8_t * output) noexcept
{
    constexpr std::size_t block_bytes = skein_context<Words>::block_bytes;
    const std::size_t total = output_bytes(context.hash_bit_length);
    std::uint64_t saved[Words];
    std::copy(std::begin(context.chain), std::end(context.chain), saved);
    for (std::size_t i = 0; i * block_bytes < total; ++i) {
        std::uint8_t counter[block_bytes] = {};
        for (std::size_t b = 0; b < 8; ++b)
            counter[b] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(i) >> (8 * b));
        start_new_type(context, type_output);
        context.tweak[1] |= flag_final;
        skein_process_block(&context, counter, 1, sizeof(std::uint64_t));
        store_bytes(context.chain, output + i * block_bytes, std::min(total - i * block_bytes, block_bytes));
        std::copy(std::begin(saved), std::end(saved), context.chain);
    }
}

// Marks the buffered block as the last one, pads it with zeros and compresses
// it, counting only the bytes actually given.
template <std::size_t Words> void finish_message(skein_context<Words> & context) noexcept
{
    constexpr std::size_t block_bytes = skein_context<Words>::block_bytes;
    context.tweak[1] |= flag_final;
    std::fill(context.buffer + context.buffered_bytes, context.buffer + block_bytes, std::uint8_t{0});
    skein_process_block(&context, context.buffer, 1, context.buffered_bytes);
}

} // namespace

template <std::size_t Words>
int skein_process_block(skein_context<Words> * context, const std::uint8_t * blocks, std::size_t block_count,
                        std::size_t bytes_per_block)
{
    if (context == nullptr || (blocks == nullptr && block_count != 0)) return skein_fail;
    constexpr std::size_t block_bytes = skein_context<Words>::block_bytes;
    threefish::block<Words> key;
    std::copy(std::begin(context->chain), std::end(context->chain), key.begin());
    for (std::size_t n = 0; n < block_count; ++n, blocks += block_bytes) {
        context->tweak[0] += bytes_per_block;
        const auto plain = load_words<Words>(blocks);
        key = threefish::encrypt<Words>(key, {context->tweak[0], context->tweak[1]}, plain);
        for (std::size_t i = 0; i < Words; ++i)
            key[i] ^= plain[i];
        context->tweak[1] &= ~flag_first;
    }
    set_chain(*context, key);
    return skein_success;
}

template <std::size_t Words> int skein_init(skein_context<Words> * context, std::size_t hash_bits)
{
    if (context == nullptr) return skein_fail;
    if (hash_bits == 0) return skein_bad_hash_length;
    context->hash_bit_length = hash_bits;
    set_chain(*context, initial_chain<Words>(hash_bits));
    start_new_type(*context, type_message);
    return skein_success;
}

template <std::size_t Words>
int skein_init_ext(skein_context<Words> * context, std::size_t hash_bits, std::uint64_t tree_info,
                   const std::uint8_t * key, std::size_t key_bytes)
{
    if (context == nullptr || (key == nullptr && key_bytes != 0)) return skein_fail;
    if (hash_bits == 0) return skein_bad_hash_length;
    constexpr std::size_t block_bytes = skein_context<Words>::block_bytes;
    threefish::block<Words> start{};
    if (key_bytes != 0) {
        // The key is hashed on its own into a full state's worth of chaining value.
        context->hash_bit_length = 8 * block_bytes;
        set_chain(*context, start);
        start_new_type(*context, type_key);
        skein_update(context, key, key_bytes);
        std::uint8_t keyed[block_bytes];
        skein_final_pad(context, keyed);
        start = load_words<Words>(keyed);
    }
    context->hash_bit_length = hash_bits;
    set_chain(*context, configure<Words>(start, hash_bits, tree_info));
    start_new_type(*context, type_message);
    return skein_success;
}

template <std::size_t Words>
int skein_update(skein_context<Words> * context, const std::uint8_t * message, std::size_t bytes)
{
    if (context == nullptr || (message == nullptr && bytes != 0)) return skein_fail;
    constexpr std::size_t block_bytes = skein_context<Words>::block_bytes;
    // Only blocks known not to be the last are compressed: the last one, full
    // or not, stays in the buffer for Final, which must flag it.
    if (bytes > block_bytes - context->buffered_bytes) {
        if (context->buffered_bytes != 0) {
            const std::size_t fill = block_bytes - context->buffered_bytes;
            std::memcpy(context->buffer + context->buffered_bytes, message, fill);
            message += fill;
            bytes -= fill;
            skein_process_block(context, context->buffer, 1, block_bytes);
            context->buffered_bytes = 0;
        }
        if (bytes > block_bytes) {
            const std::size_t whole = (bytes - 1) / block_bytes;
            skein_process_block(context, message, whole, block_bytes);
            message += whole * block_bytes;
            bytes -= whole * block_bytes;
        }
    }
    if (bytes != 0) {
        std::memcpy(context->buffer + context->buffered_bytes, message, bytes);
        context->buffered_bytes += bytes;
    }
    return skein_success;
}

template <std::size_t Words> int skein_final(skein_context<Words> * context, std::uint8_t * output)
{
    if (context == nullptr || output == nullptr) return skein_fail;
    finish_message(*context);
    run_output_stage(*context, output);
    return skein_success;
}

template <std::size_t Words> int skein_final_pad(skein_context<Words> * context, std::uint8_t * output)
{
    if (context == nullptr || output == nullptr) return skein_fail;
    finish_message(*context);
    store_bytes(context->chain, output, skein_context<Words>::block_bytes);
    return skein_success;
}

template <std::size_t Words> int skein_output(skein_context<Words> * context, std::uint8_t * output)
{
    if (context == nullptr || output == nullptr) return skein_fail;
    run_output_stage(*context, output);
    return skein_success;
}

#define YVO_SKEIN_INSTANTIATE(WORDS)                                                                         \
    template int skein_init<WORDS>(skein_context<WORDS> *, std::size_t);                                     \
    template int skein_init_ext<WORDS>(skein_context<WORDS> *, std::size_t, std::uint64_t,                   \
                                       const std::uint8_t *, std::size_t);                                   \
    template int skein_update<WORDS>(skein_context<WORDS> *, const std::uint8_t *, std::size_t);             \
    template int skein_final<WORDS>(skein_context<WORDS> *, std::uint8_t *);                                 \
    template int skein_final_pad<WORDS>(skein_context<WORDS> *, std::uint8_t *);                             \
    template int skein_output<WORDS>(skein_context<WORDS> *, std::uint8_t *);                                \
    template int skein_process_block<WORDS>(skein_context<WORDS> *, const std::uint8_t *, std::size_t,       \
                                            std::size_t);

YVO_SKEIN_INSTANTIATE(4)
YVO_SKEIN_INSTANTIATE(8)
YVO_SKEIN_INSTANTIATE(16)

#undef YVO_SKEIN_INSTANTIATE

} // namespace yvo::crypto
