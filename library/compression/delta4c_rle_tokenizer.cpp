#include "compression/delta4c_rle_tokenizer.hpp"

#include "compression/lz4_block.hpp"
#include "compression/varint.hpp"
#include "compression/zstd.hpp"
#include "errors/serialization_error.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace yvo::compression {

using detail::bit_width;
using detail::byte_reader;
using detail::unzigzag;
using detail::write_varint;
using detail::zigzag;
using serialization::error;

namespace {

constexpr std::uint8_t compressed_tag = 0x80;
constexpr std::size_t inline_list_limit = 8;
// The method byte of compressed lists that is refused; every other value is zstd.
constexpr std::uint8_t refused_method = 6;

template <typename List>
tl::expected<std::size_t, boost::system::error_code> generic_encode(const List & list, std::uint8_t tag,
                                                                    std::uint64_t trivial, std::uint8_t * out,
                                                                    std::size_t room)
{
    using element = typename List::value_type;
    if (room <= 9) return tl::unexpected(make_error_code(error::too_large));
    std::size_t used = write_varint(out, list.size());
    if (tag == trivial) {
        if (room == used) return tl::unexpected(make_error_code(error::too_large));
        out[used++] = tag;
        return used;
    }
    if (list.size() <= inline_list_limit) {
        if (room - used < 10 * list.size() + 1) return tl::unexpected(make_error_code(error::too_large));
        out[used++] = tag;
        for (const element e : list)
            used += write_varint(out + used, e);
        return used;
    }
    out[used++] = static_cast<std::uint8_t>(tag | compressed_tag);
    out[used++] = 0; // method: zstd
    const std::size_t raw_bytes = list.size() * sizeof(element);
    if (room - used < zstd_bound(raw_bytes) + 4) return tl::unexpected(make_error_code(error::too_large));
    const auto frame = zstd_compress(list.data(), raw_bytes, out + used + 4, room - used - 4, zstd_level);
    if (!frame) return tl::unexpected(frame.error());
    detail::write_u32(out + used, static_cast<std::uint32_t>(*frame));
    return used + 4 + *frame;
}

// Reads the u32 length S of a list body and checks that S bytes follow.
boost::system::error_code read_body_length(byte_reader & in, std::uint32_t & length)
{
    if (!in.read_u32(length) || length == 0 || in.remaining < length) return error::truncated_input;
    return {};
}

template <typename List>
boost::system::error_code generic_decode(const std::uint8_t *& cursor, std::size_t & remaining,
                                         std::uint64_t trivial, List & list, std::size_t max_elements)
{
    using element = typename List::value_type;
    byte_reader in{cursor, remaining};
    std::uint32_t n = 0;
    if (!in.read_varint(n) || in.empty()) return error::truncated_input;
    const std::uint8_t tag = in.read_byte();
    if ((tag & compressed_tag) && in.empty()) return error::truncated_input;
    if (n > max_elements) return error::too_large;
    list.assign(n, 0);
    if ((tag & ~compressed_tag) == trivial) {
        std::fill(list.begin(), list.end(), static_cast<element>(trivial));
        return {};
    }
    if (n == 0) return {};
    if (n <= inline_list_limit) {
        for (element & e : list)
            if (!in.read_varint(e)) return error::truncated_input;
        return {};
    }
    const std::size_t raw_bytes = std::size_t{n} * sizeof(element);
    std::uint32_t length = 0;
    if (tag & compressed_tag) {
        if (in.empty()) return error::truncated_input;
        if (in.read_byte() == refused_method) return error::unsupported;
        if (auto failed = read_body_length(in, length)) return failed;
        const auto decoded = zstd_decompress(in.cursor, length, list.data(), raw_bytes);
        if (!decoded) return decoded.error();
        // A frame shorter than the list would leave elements undecoded.
        if (*decoded != raw_bytes) return error::truncated_input;
    } else {
        if (auto failed = read_body_length(in, length)) return failed;
        if (detail::lz4_decompress_exact({in.cursor, length}, list.data(), raw_bytes))
            return error::unexpected_byte;
    }
    in.skip(length);
    return {};
}

// Feeds the values to both tokenizers; the chosen kind, or nothing when
// neither pays.
template <typename T>
std::size_t compress_tokens(const T * v, std::size_t n, unsigned bits, std::uint8_t *& out, std::size_t room)
{
    const auto first = static_cast<std::int64_t>(v[0]);
    rle_tokenizer deltas(first, static_cast<std::uint32_t>(n));
    rle_tokenizer delta_deltas(first, static_cast<std::uint32_t>(n));
    if (n >= 2) {
        const std::uint64_t second =
            zigzag(static_cast<std::int64_t>(static_cast<std::uint64_t>(v[1]) - v[0]));
        deltas.second = delta_deltas.second = second;
    }
    for (std::size_t i = 2; i < n; ++i) {
        const std::uint64_t d = static_cast<std::uint64_t>(v[i]) - static_cast<std::uint64_t>(v[i - 1]);
        const bool deltas_pay = deltas.worth_it(n, bits);
        if (deltas_pay) deltas.add(zigzag(static_cast<std::int64_t>(d)));
        if (delta_deltas.worth_it(n, bits)) {
            const std::uint64_t previous =
                static_cast<std::uint64_t>(v[i - 1]) - static_cast<std::uint64_t>(v[i - 2]);
            delta_deltas.add(zigzag(static_cast<std::int64_t>(d - previous)));
        } else if (!deltas_pay)
            return 0;
    }
    const bool take_delta_deltas = delta_deltas.cost() < deltas.cost();
    const rle_tokenizer & chosen = take_delta_deltas ? delta_deltas : deltas;
    if (!chosen.worth_it(n, bits) || room == 0) return 0;
    out[0] = static_cast<std::uint8_t>(take_delta_deltas ? rle_kind::delta_deltas : rle_kind::deltas);
    const auto written = chosen.encode(out + 1, room - 1);
    if (!written) return 0;
    out += *written + 1;
    return *written + 1;
}

// Writes value + delta, value + 2 delta, ... (wrapping); returns the last.
// Equal runs are plain fills, which the compiler turns into vector stores.
template <typename T> T expand_run(T * run, T value, T delta, std::size_t count) noexcept
{
    if (delta == 0) {
        std::fill(run, run + count, value);
        return value;
    }
    for (std::size_t i = 0; i < count; ++i)
        run[i] = static_cast<T>(value + static_cast<T>(i + 1) * delta);
    return static_cast<T>(value + static_cast<T>(count) * delta);
}

} // namespace

rle_tokenizer::rle_tokenizer(std::int64_t first_value, std::uint32_t size)
    : size(size), first(zigzag(first_value))
{
    const std::size_t reserved = (std::size_t{size} + 32) / 32 * 32;
    values.reserve(reserved);
    counts.reserve(reserved);
}

void rle_tokenizer::add(std::uint64_t w)
{
    if (values.empty() || values.back() != w) {
        values.push_back(w);
        counts.push_back(1);
        max_value = std::max(max_value, w);
    } else
        max_count = std::max(max_count, ++counts.back());
}

bool rle_tokenizer::worth_it(std::size_t n, unsigned bits) const noexcept
{
    if (n >= 2 * values.size()) return true;
    const unsigned budget = bits <= 32 ? bits : 64;
    return bit_width(max_value) <= 0.8 * budget;
}

std::size_t rle_tokenizer::cost() const noexcept
{
    return std::max(1u, bit_width(max_value) / 8) * values.size();
}

tl::expected<std::size_t, boost::system::error_code> rle_tokenizer::encode(std::uint8_t * out,
                                                                           std::size_t room) const
{
    if (room < 20) return tl::unexpected(make_error_code(error::too_large));
    std::size_t used = write_varint(out, first);
    if (size == 1) return used;
    used += write_varint(out + used, second);
    if (size == 2) return used;
    if (room - used <= 9) return tl::unexpected(make_error_code(error::too_large));
    const auto value_bytes =
        encode(values, static_cast<std::uint8_t>(bit_width(max_value)), 0, out + used, room - used);
    if (!value_bytes) return value_bytes;
    used += *value_bytes;
    const auto count_bytes =
        encode(counts, static_cast<std::uint8_t>(bit_width(max_count)), 1, out + used, room - used);
    if (!count_bytes) return count_bytes;
    return used + *count_bytes;
}

tl::expected<std::size_t, boost::system::error_code>
rle_tokenizer::encode(const value_list & list, std::uint8_t tag, std::uint64_t trivial, std::uint8_t * out,
                      std::size_t room)
{
    return generic_encode(list, tag, trivial, out, room);
}

tl::expected<std::size_t, boost::system::error_code>
rle_tokenizer::encode(const count_list & list, std::uint8_t tag, std::uint64_t trivial, std::uint8_t * out,
                      std::size_t room)
{
    return generic_encode(list, tag, trivial, out, room);
}

boost::system::error_code rle_tokenizer::decode(const std::uint8_t *& cursor, std::size_t & remaining,
                                                std::uint64_t trivial, value_list & list,
                                                std::size_t max_elements)
{
    return generic_decode(cursor, remaining, trivial, list, max_elements);
}

boost::system::error_code rle_tokenizer::decode(const std::uint8_t *& cursor, std::size_t & remaining,
                                                std::uint64_t trivial, count_list & list,
                                                std::size_t max_elements)
{
    return generic_decode(cursor, remaining, trivial, list, max_elements);
}

boost::system::error_code rle_tokenizer::decode(const std::uint8_t *& cursor, std::size_t & remaining,
                                                value_list & values, count_list & counts,
                                                std::size_t max_tokens)
{
    if (auto failed = decode(cursor, remaining, 0, values, max_tokens)) return failed;
    return decode(cursor, remaining, 1, counts, max_tokens);
}

std::size_t multi_delta_rle_compress(const std::int64_t * values, std::size_t n, unsigned bits,
                                     std::uint8_t *& out, std::size_t room)
{
    return compress_tokens(values, n, bits, out, room);
}

std::size_t multi_delta_rle_compress(const std::uint32_t * values, std::size_t n, unsigned bits,
                                     std::uint8_t *& out, std::size_t room)
{
    return compress_tokens(values, n, bits, out, room);
}

std::size_t multi_delta_rle_compress_max_size(std::size_t length) noexcept
{
    if (length <= 64) return 213;
    if (length >= 0xFF00FF00FF00FF00) return 53;
    return 2 * (zstd_bound(length) + 16) + 21;
}

boost::system::error_code multi_delta_rle_decompress(std::int64_t * dst, std::size_t n,
                                                     const std::uint8_t *& cursor, std::size_t & remaining,
                                                     std::span<const std::int64_t> dictionary)
{
    byte_reader in{cursor, remaining};
    if (in.empty()) return error::truncated_input;
    const std::uint8_t kind = in.read_byte();
    if (kind != static_cast<std::uint8_t>(rle_kind::deltas) &&
        kind != static_cast<std::uint8_t>(rle_kind::delta_deltas))
        return error::unexpected_byte;
    std::uint64_t first = 0;
    if (!in.read_varint(first)) return error::truncated_input;
    first = static_cast<std::uint64_t>(unzigzag(first));
    if (n == 0) return error::too_large;
    auto * out = reinterpret_cast<std::uint64_t *>(dst);
    out[0] = first;
    if (n == 1) return {};
    std::uint64_t difference = 0;
    if (!in.read_varint(difference)) return error::truncated_input;
    difference = static_cast<std::uint64_t>(unzigzag(difference));
    out[1] = first + difference;
    if (n == 2) return {};

    rle_tokenizer::value_list tokens;
    rle_tokenizer::count_list runs;
    // Every token covers at least one of the n - 2 values left.
    if (auto failed = rle_tokenizer::decode(cursor, remaining, tokens, runs, n - 2)) return failed;
    if (tokens.size() != runs.size() || tokens.empty()) return error::unexpected_byte;

    std::size_t position = 2;
    std::uint64_t value = out[1];
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        const std::size_t run = runs[t];
        if (run == 0) return error::unexpected_byte;
        if (run > n - position) return error::too_large;
        const auto step = static_cast<std::uint64_t>(unzigzag(tokens[t]));
        if (kind == static_cast<std::uint8_t>(rle_kind::deltas))
            value = rle_delta_decode_inplace(out, position, value, step, run);
        else
            delta_delta_rle_decompress(out, position, difference, value, step, run);
        position += run;
    }
    // Tokens that stop short would leave the rest of the block undecoded.
    if (position != n) return error::truncated_input;

    if (!dictionary.empty()) {
        const std::size_t entries = dictionary.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (out[i] >= entries) return error::unexpected_byte;
            dst[i] = dictionary[out[i]];
        }
    }
    return {};
}

std::uint64_t rle_delta_decode_inplace(std::uint64_t * dst, std::size_t position, std::uint64_t value,
                                       std::uint64_t delta, std::size_t count) noexcept
{
    return expand_run(dst + position, value, delta, count);
}

std::uint32_t rle_delta_decode_inplace(std::uint32_t * dst, std::size_t position, std::uint32_t value,
                                       std::uint32_t delta, std::size_t count) noexcept
{
    return expand_run(dst + position, value, delta, count);
}

void delta_delta_rle_decompress(std::uint64_t * dst, std::size_t position, std::uint64_t & difference,
                                std::uint64_t & value, std::uint64_t step, std::size_t count) noexcept
{
    std::uint64_t * run = dst + position;
    if (step == 0 && difference == 0) {
        std::fill(run, run + count, value);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        difference += step;
        value += difference;
        run[i] = value;
    }
}

} // namespace yvo::compression
