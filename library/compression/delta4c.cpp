#include "compression/delta4c.hpp"

#include "compression/analyze.hpp"
#include "compression/delta4c_rle_tokenizer.hpp"
#include "compression/lz4_block.hpp"
#include "compression/scratch.hpp"
#include "compression/streamvbyte.hpp"
#include "compression/varint.hpp"
#include "errors/serialization_error.hpp"
#include "simd/extremum.hpp"

#include <boost/unordered/unordered_flat_map.hpp>
#include <streamvbyte.h>
#include <tbb/scalable_allocator.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace yvo::compression::v2 {

using detail::bit_width;
using detail::byte_reader;
using detail::scratch_array;
using detail::unzigzag;
using detail::unzigzag32;
using detail::zigzag;
using serialization::error;

namespace {

constexpr std::uint8_t mode_linear = 2;
constexpr std::uint8_t mode_plain = 0x14;
constexpr std::uint8_t mode_dictionary = 0x15;

constexpr std::uint8_t encoding_raw = 0;
constexpr std::uint8_t encoding_lz4 = 5;
constexpr std::uint8_t encoding_streamvbyte = 7;
constexpr std::uint8_t zigzag_words = 0x80;

constexpr std::size_t dictionary_min_values = 10'000;
constexpr std::uint64_t dictionary_max_estimate = 255;
constexpr std::size_t plain_dictionary_limit = 256;
constexpr std::size_t null_filter_dictionary_limit = 8192;
constexpr std::size_t lz4_max_block = 0x7DFFFFFF;

constexpr std::int64_t null_value = std::numeric_limits<std::int64_t>::min();

// The room the encoding-7 layout asks for n words (with the writer's slack).
constexpr std::size_t streamvbyte_layout_room(std::size_t n) noexcept
{
    return (n + 3) / 4 + 18 + 4 * n;
}

struct block_writer
{
    std::uint8_t * const begin;
    std::uint8_t * out;
    std::uint8_t * const end;

    std::size_t room() const noexcept { return static_cast<std::size_t>(end - out); }
    std::size_t written() const noexcept { return static_cast<std::size_t>(out - begin); }
    void byte(std::uint8_t b) noexcept { *out++ = b; }
    void varint(std::uint64_t v) noexcept { out += detail::write_varint(out, v); }
};

std::uint64_t difference(std::int64_t later, std::int64_t earlier) noexcept
{
    return static_cast<std::uint64_t>(later) - static_cast<std::uint64_t>(earlier);
}

// True when every difference equals `step`; compares eight at a time.
bool is_linear(const std::int64_t * v, std::size_t n, std::uint64_t step) noexcept
{
    std::size_t i = 1;
    for (; i + 8 <= n; i += 8) {
        bool same = true;
        for (std::size_t j = 0; j < 8; ++j)
            same &= difference(v[i + j], v[i + j - 1]) == step;
        if (!same) return false;
    }
    for (; i < n; ++i)
        if (difference(v[i], v[i - 1]) != step) return false;
    return true;
}

bool few_deltas(const statistics & s, std::uint64_t n) noexcept
{
    const std::uint64_t tenth = n / 10;
    return (s.distinct_deltas != 0 && s.distinct_deltas < tenth) ||
           (s.distinct_delta_deltas != 0 && s.distinct_delta_deltas < tenth);
}

// The widths of the block, exact once asked for when they were sampled.
struct widths
{
    const std::int64_t * values;
    std::size_t n;
    statistics & stats;
    bool exact;

    void make_exact() noexcept
    {
        if (exact) return;
        const extremum e = analyze_extremum(values, n);
        stats.zigzag_bits = e.zigzag_bits;
        stats.unsigned_bits = e.unsigned_bits;
        exact = true;
    }
};

// Occurrences of each value while counting, then the code of each value.
using value_map = boost::unordered_flat_map<std::int64_t, std::uint32_t>;
using int64_list = std::vector<std::int64_t, tbb::scalable_allocator<std::int64_t>>;

struct dictionary
{
    int64_list entries; // by code
    scratch_array<std::uint32_t> codes;
};

// Entry order: most frequent first; the position is the code.
int64_list direct_code_assignment(const value_map & counts)
{
    std::vector<std::pair<std::int64_t, std::uint32_t>,
                tbb::scalable_allocator<std::pair<std::int64_t, std::uint32_t>>>
        ranked(counts.begin(), counts.end());
    std::sort(ranked.begin(), ranked.end(), [](const auto & a, const auto & b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    int64_list entries;
    entries.reserve(ranked.size());
    for (const auto & [value, count] : ranked)
        entries.push_back(value);
    return entries;
}

// Counts the values and codes them; nothing when the limit is reached.
std::optional<dictionary> build_dictionary(const std::int64_t * values, std::size_t n, std::size_t limit)
{
    value_map counts;
    for (std::size_t i = 0; i < n; ++i) {
        ++counts[values[i]];
        if (counts.size() >= limit) return std::nullopt;
    }
    dictionary d{direct_code_assignment(counts), scratch_array<std::uint32_t>(n)};
    value_map code_of;
    for (std::uint32_t code = 0; code < d.entries.size(); ++code)
        code_of[d.entries[code]] = code;
    for (std::size_t i = 0; i < n; ++i)
        d.codes[i] = code_of.find(values[i])->second;
    return d;
}

using error_code = boost::system::error_code;

// Mode 0x15 after the count: the entries, then the codes as run-length tokens
// or streamvbyte words.
error_code write_dictionary_block(const dictionary & d, std::size_t n, const statistics & stats,
                                  block_writer & w)
{
    const std::size_t entries = d.entries.size();
    if (w.room() == 0) return error::too_large;
    w.byte(mode_dictionary);
    if (w.room() < 10 * entries) return error::too_large;
    w.varint(entries);
    if (w.room() < (2 * entries + 3) / 4 + 16 + 8 * entries) return error::too_large;
    std::array<std::uint32_t, 2 * null_filter_dictionary_limit> words;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint64_t z = zigzag(d.entries[i]);
        words[2 * i] = static_cast<std::uint32_t>(z);
        words[2 * i + 1] = static_cast<std::uint32_t>(z >> 32);
    }
    const std::size_t stream = detail::streamvbyte_encode_uint32(words.data(), 2 * entries, w.out + 4);
    detail::write_u32(w.out, static_cast<std::uint32_t>(stream));
    w.out += 4 + stream;

    const unsigned code_bits = bit_width(entries - 1);
    if (few_deltas(stats, n) && multi_delta_rle_compress(d.codes.data(), n, code_bits, w.out, w.room()) != 0)
        return {};
    if (w.room() < streamvbyte_layout_room(n)) return error::too_large;
    w.byte(encoding_streamvbyte);
    w.byte(zigzag_words);
    w.out += detail::streamvbyte_encode_uint32(d.codes.data(), n, w.out);
    return {};
}

// Mode 0x14 after the count; false when only the raw layout is left.
std::optional<error_code> write_plain_block(const std::int64_t * values, std::size_t n, widths & exact,
                                            block_writer & w)
{
    statistics & stats = exact.stats;
    if (few_deltas(stats, n)) {
        exact.make_exact();
        if (multi_delta_rle_compress(values, n, stats.zigzag_bits, w.out, w.room()) != 0) return error_code{};
    }
    if (stats.zigzag_bits <= 33 && n > 7) {
        exact.make_exact();
        const bool negative = stats.unsigned_bits == 0;
        const unsigned bits = negative ? stats.zigzag_bits : stats.unsigned_bits;
        if (bits <= 32) {
            if (w.room() < streamvbyte_layout_room(n)) return error::too_large;
            w.byte(encoding_streamvbyte);
            w.byte(negative ? zigzag_words : 0);
            w.out += detail::streamvbyte_encode_int64(values, n, w.out,
                                                      negative ? streamvbyte_int64_encoding::zigzag
                                                               : streamvbyte_int64_encoding::low_bits);
            return error_code{};
        }
    }
    const std::size_t length = n * sizeof(std::int64_t);
    if (stats.distinct_values != 0 && w.room() > 0 && length <= lz4_max_block &&
        w.room() - 1 >= detail::lz4_bound(length)) {
        const std::size_t packed = detail::lz4_compress(values, length, w.out + 1, w.room() - 1);
        if (packed >= 1 && packed < length) {
            w.byte(encoding_lz4);
            w.out += packed;
            return error_code{};
        }
    }
    return std::nullopt;
}

error_code delta4c_write(const std::int64_t * values, std::size_t length, std::span<std::uint8_t> & dst,
                         std::size_t dictionary_limit)
{
    if (length == 0) {
        dst = dst.first(0);
        return {};
    }
    if (dst.size() < 10) return error::too_large;
    const std::size_t n = length / sizeof(std::int64_t);
    // The count field holds 32 bits; no larger block is ever handed over.
    if (n == 0 || n > std::numeric_limits<std::uint32_t>::max()) return error::too_large;
    block_writer w{dst.data(), dst.data(), dst.data() + dst.size()};
    w.varint(n);
    statistics stats = analyze_probabilistic(values, n);
    widths exact{values, n, stats, stats.sample_size == n};

    if (n < 3 || stats.distinct_deltas == 1) {
        const std::uint64_t step = n == 1 ? 0 : difference(values[1], values[0]);
        if (is_linear(values, n, step)) {
            if (w.room() < 21) return error::too_large;
            w.byte(mode_linear);
            w.varint(zigzag(values[0]));
            w.varint(zigzag(static_cast<std::int64_t>(step)));
            dst = dst.first(w.written());
            return {};
        }
    }

    if (n >= dictionary_min_values && stats.distinct_values >= 1 &&
        stats.distinct_values <= dictionary_max_estimate) {
        if (auto d = build_dictionary(values, n, dictionary_limit)) {
            if (auto failed = write_dictionary_block(*d, n, stats, w)) return failed;
            dst = dst.first(w.written());
            return {};
        }
    }

    if (w.room() == 0) return error::too_large;
    w.byte(mode_plain);
    if (auto done = write_plain_block(values, n, exact, w)) {
        if (*done) return *done;
        dst = dst.first(w.written());
        return {};
    }

    const std::size_t raw = n * sizeof(std::int64_t);
    if (dst.size() < raw + 12) return error::too_large;
    w.out = w.begin;
    w.varint(n);
    w.byte(mode_plain);
    w.byte(encoding_raw);
    std::memcpy(w.out, values, raw);
    w.out += raw;
    dst = dst.first(w.written());
    return {};
}

// Expands N streamvbyte words decoded into the upper half of dst into the N
// values, in place: word i lies at or after the bytes of value i, so a chunk
// copied out before its values are written never loses an unread word.
template <typename Convert>
void expand_words_in_place(std::int64_t * dst, std::size_t n, Convert convert) noexcept
{
    constexpr std::size_t chunk = 256;
    const auto * words = reinterpret_cast<const std::uint8_t *>(dst) + 4 * n;
    std::array<std::uint32_t, chunk> copy;
    for (std::size_t start = 0; start < n; start += chunk) {
        const std::size_t count = std::min(chunk, n - start);
        std::memcpy(copy.data(), words + 4 * start, 4 * count);
        for (std::size_t i = 0; i < count; ++i)
            dst[start + i] = convert(copy[i]);
    }
}

error_code read_dictionary(byte_reader & in, int64_list & entries)
{
    std::uint64_t count = 0;
    std::uint32_t length = 0;
    if (!in.read_varint(count) || !in.read_u32(length)) return error::truncated_input;
    if (in.remaining < length) return error::truncated_input;
    // Every word takes a data byte and a quarter of a control byte: a count
    // the stream cannot hold is refused before anything is sized by it.
    if (count > length || (2 * count + 3) / 4 + 2 * count > length ||
        !streamvbyte_validate_stream(in.cursor, length, 2 * count))
        return error::unexpected_byte;
    scratch_array<std::uint32_t> words(2 * count);
    if (count != 0) streamvbyte_decode(in.cursor, words.data(), static_cast<std::uint32_t>(2 * count));
    in.skip(length);
    entries.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        entries[i] = unzigzag(std::uint64_t{words[2 * i]} | std::uint64_t{words[2 * i + 1]} << 32);
    return {};
}

error_code read_streamvbyte_block(byte_reader & in, std::int64_t * dst, std::size_t n,
                                  std::span<const std::int64_t> entries)
{
    if (in.empty()) return error::truncated_input;
    const bool zigzagged = in.read_byte() != 0;
    if (!streamvbyte_validate_stream(in.cursor, in.remaining, n)) return error::unexpected_byte;
    auto * words = reinterpret_cast<std::uint32_t *>(reinterpret_cast<std::uint8_t *>(dst) + 4 * n);
    streamvbyte_decode(in.cursor, words, static_cast<std::uint32_t>(n));
    in.skip(in.remaining);
    if (!entries.empty()) {
        if (simd::max(words, words + n) >= entries.size()) return error::unexpected_byte;
        expand_words_in_place(dst, n, [entries](std::uint32_t w) { return entries[w]; });
    } else if (zigzagged)
        expand_words_in_place(dst, n, [](std::uint32_t w) { return std::int64_t{unzigzag32(w)}; });
    else
        expand_words_in_place(dst, n, [](std::uint32_t w) { return static_cast<std::int64_t>(w); });
    return {};
}

error_code delta4c_read(std::span<const std::uint8_t> src, std::int64_t * dst, std::size_t length)
{
    if (length == 0) return {};
    if (src.empty()) return error::truncated_input;
    const std::uint8_t * cursor = src.data();
    std::size_t remaining = src.size();
    byte_reader in{cursor, remaining};
    std::uint32_t n = 0;
    if (!in.read_varint(n)) return error::truncated_input;
    if (n == 0) return error::unexpected_byte;
    if (length < n * sizeof(std::int64_t)) return error::too_large;
    // A block of fewer values than asked for would leave stale values behind.
    if (length != n * sizeof(std::int64_t)) return error::truncated_input;
    if (in.empty()) return error::truncated_input;
    const std::uint8_t mode = in.read_byte();

    if (mode == mode_linear) {
        std::uint64_t first = 0;
        std::uint64_t step = 0;
        if (!in.read_varint(first) || !in.read_varint(step)) return error::truncated_input;
        first = static_cast<std::uint64_t>(unzigzag(first));
        step = static_cast<std::uint64_t>(unzigzag(step));
        auto * out = reinterpret_cast<std::uint64_t *>(dst);
        for (std::size_t k = 0; k < n; ++k)
            out[k] = first + k * step;
        return {};
    }

    int64_list entries;
    if (mode == mode_dictionary) {
        if (auto failed = read_dictionary(in, entries)) return failed;
    } else if (mode != mode_plain)
        return error::unsupported;

    if (in.empty()) return error::truncated_input;
    const std::uint8_t encoding = *in.cursor;
    switch (encoding) {
    case static_cast<std::uint8_t>(rle_kind::deltas):
    case static_cast<std::uint8_t>(rle_kind::delta_deltas):
        return multi_delta_rle_decompress(dst, n, cursor, remaining, entries);
    case encoding_streamvbyte:
        in.skip(1);
        return read_streamvbyte_block(in, dst, n, entries);
    case encoding_lz4:
        in.skip(1);
        if (in.empty()) return error::truncated_input;
        return detail::lz4_decompress_exact({in.cursor, in.remaining}, dst, length);
    case encoding_raw:
        in.skip(1);
        if (in.remaining != length) return error::truncated_input;
        std::memcpy(dst, in.cursor, length);
        return {};
    default:
        return error::unsupported;
    }
}

} // namespace

error_code delta4c_compressor::write(const std::int64_t * values, std::size_t length,
                                     std::span<std::uint8_t> & dst)
{
    return delta4c_write(values, length, dst, plain_dictionary_limit);
}

std::size_t delta4c_compressor::max_size(std::size_t length) noexcept
{
    return multi_delta_rle_compress_max_size(length) + 2573;
}

error_code delta4c_decompressor::read(std::span<const std::uint8_t> src, std::int64_t * dst,
                                      std::size_t length)
{
    return delta4c_read(src, dst, length);
}

error_code delta4c_null_filter_compressor::write(const std::int64_t * values, std::size_t length,
                                                 std::span<std::uint8_t> & dst)
{
    if (length == 0) {
        dst = dst.first(0);
        return {};
    }
    if (dst.size() < 12) return error::too_large;
    const std::size_t n = length / sizeof(std::int64_t);
    std::size_t nulls = 0;
    std::int64_t largest = null_value;
    for (std::size_t i = 0; i < n; ++i) {
        const bool is_null = values[i] == null_value;
        nulls += is_null;
        largest = is_null ? largest : std::max(largest, values[i]);
    }
    std::size_t header = 1;
    std::span<std::uint8_t> rest;
    error_code failed;
    if (nulls > length / 512 && largest != std::numeric_limits<std::int64_t>::max() && nulls != n) {
        const std::int64_t substitute = largest + 1;
        dst[0] = 1;
        header += detail::write_varint(dst.data() + 1, zigzag(substitute));
        scratch_array<std::int64_t> replaced(n);
        for (std::size_t i = 0; i < n; ++i)
            replaced[i] = values[i] == null_value ? substitute : values[i];
        rest = dst.subspan(header);
        failed = delta4c_write(replaced.data(), length, rest, null_filter_dictionary_limit);
    } else {
        dst[0] = 0;
        rest = dst.subspan(header);
        failed = delta4c_write(values, length, rest, null_filter_dictionary_limit);
    }
    if (failed) return failed;
    dst = dst.first(header + rest.size());
    return {};
}

std::size_t delta4c_null_filter_compressor::max_size(std::size_t length) noexcept
{
    return delta4c_compressor::max_size(length) + 84504;
}

error_code delta4c_null_filter_decompressor::read(std::span<const std::uint8_t> src, std::int64_t * dst,
                                                  std::size_t length)
{
    if (length == 0) return {};
    if (src.empty()) return error::truncated_input;
    const std::uint8_t filter = src[0];
    const std::uint8_t * cursor = src.data() + 1;
    std::size_t remaining = src.size() - 1;
    if (filter == 0) return delta4c_read({cursor, remaining}, dst, length);
    if (filter != 1) return error::unsupported;
    byte_reader in{cursor, remaining};
    std::uint64_t zigzagged = 0;
    if (!in.read_varint(zigzagged) || in.empty()) return error::truncated_input;
    const std::int64_t substitute = unzigzag(zigzagged);
    if (auto failed = delta4c_read({cursor, remaining}, dst, length)) return failed;
    const std::size_t words = length / sizeof(std::int64_t);
    for (std::size_t i = 0; i < words; ++i)
        dst[i] = dst[i] == substitute ? null_value : dst[i];
    return {};
}

std::size_t delta4c_block_capacity(std::span<const std::uint8_t> block, bool null_filter) noexcept
{
    const std::uint8_t * cursor = block.data();
    std::size_t remaining = block.size();
    byte_reader in{cursor, remaining};
    if (null_filter) {
        if (in.empty()) return 0;
        const std::uint8_t filter = in.read_byte();
        if (filter > 1) return 0;
        std::uint64_t substitute = 0;
        if (filter == 1 && !in.read_varint(substitute)) return 0;
    }
    std::uint32_t values = 0;
    if (!in.read_varint(values) || in.empty()) return 0;
    const std::size_t whole = std::size_t{values} * sizeof(std::int64_t);
    const std::uint8_t mode = in.read_byte();
    if (mode == mode_linear || mode == mode_dictionary) return whole;
    if (mode != mode_plain || in.empty()) return 0;
    const std::uint8_t encoding = in.read_byte();
    switch (encoding) {
    case static_cast<std::uint8_t>(rle_kind::deltas):
    case static_cast<std::uint8_t>(rle_kind::delta_deltas):
        return whole;
    case encoding_streamvbyte:
        // A byte of data at least for each value, after the zigzag flag.
        return std::min(whole, (in.remaining == 0 ? 0 : in.remaining - 1) * sizeof(std::int64_t));
    case encoding_lz4:
        return std::min(whole, detail::lz4_max_expansion(in.remaining));
    case encoding_raw:
        return std::min(whole, in.remaining);
    default:
        return 0;
    }
}

} // namespace yvo::compression::v2
