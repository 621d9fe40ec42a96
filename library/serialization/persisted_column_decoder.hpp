#pragma once

// Reading one stored column vector (int64, double or timestamp values, or the
// nanosecond offsets of its points): the algorithm identifier in front of it
// selects a decoder, which reads the algorithm's framing (element count and
// compressed block) and inflates the block straight into the vector.

#include "compression/delta4c.hpp"
#include "compression/lz4.hpp"
#include "compression/swap64_lz4.hpp"
#include "compression/zstd.hpp"
#include "serialization/container_codec.hpp"
#include "serialization/dispatcher.hpp"
#include "serialization/read_view.hpp"
#include "serialization/static_int_codec.hpp"

#include <boost/system/error_code.hpp>

#include <yvo/value_records.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace yvo::compression {

// The stored algorithm identifiers; the others (2, 4, 5, 9 to 17) have no
// decoder.
enum class persisted_algorithm : std::uint32_t
{
    none = 0,
    lz4 = 1,
    zstd = 3,
    xor_diff = 6,
    swap64_lz4 = 7,
    swap64_delta_lz4 = 8,
    delta4c = 18,
    delta4c_null_filter = 19,
};

inline constexpr std::size_t persisted_algorithm_slots = 20;

namespace v1 {

// The raw form: the element count, then the elements' bytes.
struct none_decompressor
{
};

// Registered for doubles, but its stored form is unknown here: reading it
// fails as not implemented rather than pass off an untouched vector.
struct xor_diff_decompressor
{
};

} // namespace v1

template <typename Vector>
using decode_function = boost::system::error_code(serialization::read_view &, Vector &);

template <typename Vector>
using decompression_dispatcher = dispatcher<decode_function<Vector>, persisted_algorithm_slots>;

namespace detail {

// The identifier each block decompressor is stored under.
template <typename Decompressor> constexpr persisted_algorithm algorithm_of() noexcept
{
    using enum persisted_algorithm;
    if constexpr (std::is_same_v<Decompressor, v1::lz4_decompressor>)
        return lz4;
    else if constexpr (std::is_same_v<Decompressor, v1::zstd_decompressor>)
        return zstd;
    else if constexpr (std::is_same_v<Decompressor, v1::swap64_lz4_decompressor>)
        return swap64_lz4;
    else if constexpr (std::is_same_v<Decompressor, v1::swap64_delta_lz4_decompressor>)
        return swap64_delta_lz4;
    else if constexpr (std::is_same_v<Decompressor, v2::delta4c_decompressor>)
        return delta4c;
    else
        return delta4c_null_filter;
}

// The most bytes the block that follows an element count can inflate to,
// judged from the bytes left without consuming any: lets a decoder refuse a
// count before sizing the vector for it.
std::size_t block_capacity(persisted_algorithm algorithm, serialization::read_view after_count) noexcept;

// Reads the block of a compressed vector (after its count): an 8-byte size
// and that many bytes, or for zstd a LEB128 length and the bytes. Advances
// past the block, also when the algorithm later refuses it.
boost::system::error_code read_block(persisted_algorithm algorithm, serialization::read_view & input,
                                     std::span<const std::uint8_t> & block) noexcept;

boost::system::error_code not_implemented(persisted_algorithm algorithm) noexcept;

template <typename Decompressor>
boost::system::error_code inflate(std::span<const std::uint8_t> block, void * destination,
                                  std::size_t capacity)
{
    if constexpr (requires { Decompressor{block}.read(destination, capacity); })
        return Decompressor{block}.read(destination, capacity);
    else
        return Decompressor::read(block, static_cast<std::int64_t *>(destination), capacity);
}

} // namespace detail

// What follows the identifier, for one algorithm and one vector type. These
// are the functions of the dispatch tables.
template <typename Decompressor> struct decoder
{
    template <typename Vector>
    static boost::system::error_code decode(serialization::read_view & input, Vector & target)
    {
        using element = typename Vector::value_type;
        constexpr auto algorithm = detail::algorithm_of<Decompressor>();
        std::uint64_t count = 0;
        if (auto ec = serialization::decode(input, count)) return ec;
        // A count is believed only as far as the bytes left could hold or
        // inflate to it, so damaged input never sizes the vector beyond them.
        const std::size_t capacity = std::max(input.size(), detail::block_capacity(algorithm, input));
        if (count > capacity / sizeof(element)) return serialization::truncated();
        target.resize(static_cast<std::size_t>(count));
        if (count == 0) return {};
        std::span<const std::uint8_t> block;
        if (auto ec = detail::read_block(algorithm, input, block)) {
            // A delta4c vector never has an empty block.
            if (ec == serialization::error::unexpected_byte) target.clear();
            return ec;
        }
        return detail::inflate<Decompressor>(block, target.data(), target.size() * sizeof(element));
    }
};

template <> struct decoder<v1::none_decompressor>
{
    template <typename Vector>
    static boost::system::error_code decode(serialization::read_view & input, Vector & target)
    {
        using element = typename Vector::value_type;
        static_assert(std::is_trivially_copyable_v<element> && sizeof(element) % 8 == 0);
        std::uint64_t count = 0;
        if (auto ec = serialization::decode(input, count)) return ec;
        if (count > input.size() / sizeof(element)) return serialization::truncated();
        const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(element);
        target.resize(static_cast<std::size_t>(count));
        if (bytes != 0) std::memcpy(target.data(), input.data(), bytes);
        serialization::consume(input, bytes);
        return {};
    }
};

template <> struct decoder<v1::xor_diff_decompressor>
{
    template <typename Vector> static boost::system::error_code decode(serialization::read_view &, Vector &)
    {
        return detail::not_implemented(persisted_algorithm::xor_diff);
    }
};

// Fills identifiers 0, 19, 18 and 8, the decoders every 64-bit vector shares;
// stops at the first slot already filled.
template <typename Vector> boost::system::error_code register_all(decompression_dispatcher<Vector> & table)
{
    using enum persisted_algorithm;
    for (auto [algorithm, function] :
         {std::pair{none, &decoder<v1::none_decompressor>::decode<Vector>},
          std::pair{delta4c_null_filter, &decoder<v2::delta4c_null_filter_decompressor>::decode<Vector>},
          std::pair{delta4c, &decoder<v2::delta4c_decompressor>::decode<Vector>},
          std::pair{swap64_delta_lz4, &decoder<v1::swap64_delta_lz4_decompressor>::decode<Vector>}}) {
        if (auto ec = table.register_function(static_cast<std::size_t>(algorithm), function)) return ec;
    }
    return {};
}

// Fills a table with the decoders of its element type: int64 adds swap64
// LZ4, LZ4 and zstd to the shared set; double has none, xor_diff, swap64 LZ4,
// LZ4 and zstd; the timestamp forms and nanosecond offsets the shared set.
template <typename Vector>
boost::system::error_code register_decoders(decompression_dispatcher<Vector> & table)
{
    using element = typename Vector::value_type;
    using enum persisted_algorithm;
    const auto add = [&table]<typename Decompressor>(persisted_algorithm algorithm, Decompressor) {
        return table.register_function(static_cast<std::size_t>(algorithm),
                                       &decoder<Decompressor>::template decode<Vector>);
    };
    if constexpr (std::is_same_v<element, double>) {
        if (auto ec = add(none, v1::none_decompressor{})) return ec;
        if (auto ec = add(xor_diff, v1::xor_diff_decompressor{})) return ec;
        if (auto ec = add(swap64_lz4, v1::swap64_lz4_decompressor{})) return ec;
        if (auto ec = add(lz4, v1::lz4_decompressor{})) return ec;
        return add(zstd, v1::zstd_decompressor{});
    } else {
        static_assert(std::is_same_v<element, std::int64_t> || std::is_same_v<element, yvo::timespec> ||
                      std::is_same_v<element, yvo_timespec_t> ||
                      std::is_same_v<element, std::chrono::nanoseconds>);
        if (auto ec = register_all(table)) return ec;
        if constexpr (std::is_same_v<element, std::int64_t>) {
            if (auto ec = add(swap64_lz4, v1::swap64_lz4_decompressor{})) return ec;
            if (auto ec = add(lz4, v1::lz4_decompressor{})) return ec;
            return add(zstd, v1::zstd_decompressor{});
        }
        return {};
    }
}

// Reads a stored vector with `table`: the identifier (32-bit LEB128), then
// its decoder. An identifier past the table or without a decoder is logged and
// fails as unsupported.
template <typename Vector>
boost::system::error_code decode_stored_vector(const decompression_dispatcher<Vector> & table,
                                               serialization::read_view & input, Vector & target)
{
    std::uint32_t identifier = 0;
    if (auto ec = serialization::decode(input, identifier)) return ec;
    if (identifier >= persisted_algorithm_slots) {
        log::emit(log::level::error,
                  "Unsupported persistence compression algorithm (identifier {} is out of range, max "
                  "supported {:d})",
                  identifier, persisted_algorithm_slots);
        return serialization::error::unsupported;
    }
    auto * function = table.find(identifier);
    if (function == nullptr) return detail::not_implemented(static_cast<persisted_algorithm>(identifier));
    return function(input, target);
}

} // namespace yvo::compression
