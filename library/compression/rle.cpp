#include "compression/rle.hpp"

#include "compression/delta4c_rle_tokenizer.hpp"
#include "compression/scratch.hpp"
#include "compression/streamvbyte.hpp"
#include "compression/varint.hpp"
#include "errors/serialization_error.hpp"
#include "simd/count_identical.hpp"

#include <streamvbyte.h>

namespace yvo::compression {

using serialization::error;

tl::expected<rle_words, rle_words> rle_compress(const std::uint32_t * values, std::size_t n,
                                                std::size_t limit)
{
    rle_words words;
    std::size_t i = 0;
    while (i < n) {
        const std::uint32_t value = values[i];
        const std::size_t run = 1 + simd::count_next_uint32(values + i + 1, n - i - 1, value);
        words.push_back(value);
        words.push_back(static_cast<std::uint32_t>(run));
        i += run;
        if (i < n && limit != 0 && words.size() >= limit) return tl::unexpected(std::move(words));
    }
    return words;
}

std::size_t rle_container_encode(const rle_words & words, std::uint8_t *& out)
{
    if (words.size() % 2 != 0) return 0;
    const auto count = static_cast<std::uint32_t>(words.size());
    std::size_t written = detail::write_varint(out, count);
    written += streamvbyte_encode_0124(words.data(), count, out + written);
    out += written;
    return written;
}

boost::system::error_code rle_container_delta_decompress(const std::uint8_t *& cursor,
                                                         std::size_t & remaining, std::uint32_t *& out,
                                                         std::size_t & room)
{
    detail::byte_reader in{cursor, remaining};
    std::uint32_t count = 0;
    if (!in.read_varint(count)) return error::truncated_input;
    if (count == 0) return {};
    if (in.empty()) return error::truncated_input;
    if (count % 2 != 0) return error::unexpected_byte;
    // The stream must lie within the input before anything is sized by its count.
    const auto length = streamvbyte_0124_stream_length(in.cursor, in.remaining, count);
    if (!length) return error::truncated_input;
    detail::scratch_array<std::uint32_t> words(count);
    streamvbyte_decode_0124(in.cursor, words.data(), count);
    in.skip(*length);

    std::uint32_t sum = 0; // one running sum through all pairs
    for (std::uint32_t pair = 0; pair < count; pair += 2) {
        const std::uint32_t step = words[pair];
        const std::uint32_t run = words[pair + 1];
        if (room / sizeof(std::uint32_t) < run) return error::unexpected_byte;
        sum = rle_delta_decode_inplace(out, 0, sum, step, run);
        out += run;
        room -= std::size_t{run} * sizeof(std::uint32_t);
    }
    return {};
}

} // namespace yvo::compression
