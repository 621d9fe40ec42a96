#include "compression/streamvbyte.hpp"

#include "compression/varint.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace yvo::compression {

namespace {

// Data bytes of the four words one control byte describes, per layout.
template <bool zero_one_two_four> constexpr std::array<std::uint8_t, 256> make_group_lengths()
{
    std::array<std::uint8_t, 256> lengths{};
    for (unsigned key = 0; key < 256; ++key)
        for (unsigned word = 0; word < 4; ++word) {
            const unsigned code = (key >> (2 * word)) & 3;
            lengths[key] += zero_one_two_four ? (code == 3 ? 4 : code) : code + 1;
        }
    return lengths;
}

template <bool zero_one_two_four> std::uint8_t word_length(unsigned code) noexcept
{
    if constexpr (zero_one_two_four) return static_cast<std::uint8_t>(code == 3 ? 4 : code);
    return static_cast<std::uint8_t>(code + 1);
}

// Control bytes plus data bytes of a stream of `count` words, or nothing when
// the control bytes alone do not fit in `length`.
template <bool zero_one_two_four>
std::optional<std::uint64_t> stream_length(const std::uint8_t * in, std::size_t length,
                                           std::uint64_t count) noexcept
{
    static constexpr auto group_lengths = make_group_lengths<zero_one_two_four>();
    const std::uint64_t keys = (count + 3) / 4;
    if (keys > length) return std::nullopt;
    const std::uint64_t whole = count / 4;
    std::uint64_t data = 0;
    for (std::uint64_t k = 0; k < whole; ++k)
        data += group_lengths[in[k]];
    for (std::uint64_t word = 0; word < count % 4; ++word)
        data += word_length<zero_one_two_four>((in[whole] >> (2 * word)) & 3);
    return keys + data;
}

std::uint8_t standard_code(std::uint32_t word) noexcept
{
    return static_cast<std::uint8_t>((word >= (1u << 8)) + (word >= (1u << 16)) + (word >= (1u << 24)));
}

// Encodes n words: control bytes at `keys`, data from `data`; returns the data end.
std::uint8_t * encode_split(const std::uint32_t * words, std::size_t n, std::uint8_t * keys,
                            std::uint8_t * data) noexcept
{
    for (std::size_t i = 0; i < n; i += 4) {
        const std::size_t group = std::min<std::size_t>(4, n - i);
        std::uint8_t key = 0;
        for (std::size_t j = 0; j < group; ++j) {
            const std::uint32_t word = words[i + j];
            const std::uint8_t code = standard_code(word);
            std::memcpy(data, &word, sizeof word); // the stream's room allows 3 bytes beyond
            data += code + 1;
            key |= static_cast<std::uint8_t>(code << (2 * j));
        }
        keys[i / 4] = key;
    }
    return data;
}

} // namespace

bool streamvbyte_validate_stream(const std::uint8_t * in, std::size_t length, std::uint64_t count) noexcept
{
    const auto total = stream_length<false>(in, length, count);
    return total && *total == length;
}

std::optional<std::size_t> streamvbyte_0124_stream_length(const std::uint8_t * in, std::size_t length,
                                                          std::uint64_t count) noexcept
{
    const auto total = stream_length<true>(in, length, count);
    if (!total || *total > length) return std::nullopt;
    return static_cast<std::size_t>(*total);
}

namespace detail {

std::size_t streamvbyte_encode_int64(const std::int64_t * values, std::size_t n, std::uint8_t * out,
                                     streamvbyte_int64_encoding encoding) noexcept
{
    constexpr std::size_t chunk = 256;
    std::uint8_t * const keys = out;
    std::uint8_t * data = out + (n + 3) / 4;
    std::array<std::uint32_t, chunk> words;
    for (std::size_t start = 0; start < n; start += chunk) {
        const std::size_t count = std::min(chunk, n - start);
        for (std::size_t i = 0; i < count; ++i) {
            const auto low = static_cast<std::uint32_t>(values[start + i]);
            words[i] = encoding == streamvbyte_int64_encoding::zigzag
                           ? zigzag32(static_cast<std::int32_t>(low))
                           : low;
        }
        data = encode_split(words.data(), count, keys + start / 4, data);
    }
    return static_cast<std::size_t>(data - out);
}

std::size_t streamvbyte_encode_uint32(const std::uint32_t * values, std::size_t n,
                                      std::uint8_t * out) noexcept
{
    return static_cast<std::size_t>(encode_split(values, n, out, out + (n + 3) / 4) - out);
}

} // namespace detail

} // namespace yvo::compression
