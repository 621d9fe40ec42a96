#include "serialization/timeseries_bucket_codec.hpp"

#include "compression/delta4c.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/compressed_container_codec.hpp"
#include "serialization/slice_list_codec.hpp"
#include "serialization/static_int_codec.hpp"

#include <cstring>
#include <limits>

namespace yvo::serialization {

namespace {

using bucket = timeseries<slice>;
using u64_fixed = detail::static_int_codec<std::uint64_t>;

constexpr std::uint64_t versioned_list = std::numeric_limits<std::uint64_t>::max();

detail::slice_list list_of(bucket & value)
{
    return {value.values, value.arena};
}

} // namespace

boost::system::error_code codec<bucket>::decode(read_view & input, bucket & value)
{
    if (auto ec = decode_signed_leb128(input, value.shard_size)) return ec;
    if (auto ec = decode_signed_leb128(input, value.base_time)) return ec;
    using timestamps_codec =
        fallback_compression_codec<time_offsets_vector, compression::v2::delta4c_null_filter_compressor>;
    if (auto ec = timestamps_codec::decode(input, value.time_offsets)) return ec;
    std::uint32_t compression = 0;
    if (auto ec = codec<std::uint32_t>::decode(input, compression)) return ec;
    if (compression != 0) return make_error_code(error::unsupported);
    value.values.clear();
    value.arena = memory_arena{};
    std::uint64_t count = 0;
    if (auto ec = codec<std::uint64_t>::decode(input, count)) return ec;
    boost::system::error_code ec;
    if (count != versioned_list) {
        ec = detail::decode_tagged_entries(count, input, list_of(value), detail::absent_entries::refused);
    } else {
        std::uint16_t version = 0;
        if (auto failed = codec<std::uint16_t>::decode(input, version)) return failed;
        if (version >= decode_values_functions.size() || decode_values_functions[version] == nullptr)
            return make_error_code(error::unsupported);
        ec = decode_values_functions[version](input, value);
    }
    return ec;
}

boost::system::error_code codec<bucket>::decode_values_v1(read_view & input, bucket & value)
{
    std::uint64_t count = 0;
    if (auto ec = u64_fixed::decode(input, count)) return ec;
    if (count == 0) return {};
    if (count > input.size() / sizeof(std::uint64_t)) return truncated();
    const std::uint8_t * sizes = input.data();
    consume(input, static_cast<std::size_t>(count) * sizeof(std::uint64_t));
    // The sizes already bound the count by the bytes they took.
    value.values.reserve(static_cast<std::size_t>(count));
    slice chunk;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t size = 0;
        std::memcpy(&size, sizes + i * sizeof(size), sizeof(size));
        if (size == 0) {
            value.values.emplace_back();
            continue;
        }
        if (chunk.size() < size) {
            boost::asio::const_buffer next;
            if (auto ec = codec<boost::asio::const_buffer>::decode(input, next)) return ec;
            chunk = slice{next.data(), next.size()};
            // A value lies wholly inside one chunk.
            if (chunk.size() < size) return truncated();
        }
        detail::append_slice(list_of(value), slice{chunk.data(), static_cast<std::size_t>(size)});
        chunk.advance(static_cast<std::size_t>(size));
    }
    return {};
}

boost::system::error_code codec<bucket>::decode_values_v2(read_view & input, bucket & value)
{
    return detail::decode_byte_strings(input, list_of(value));
}

boost::system::error_code codec<bucket>::decode_values_v3(read_view & input, bucket & value)
{
    std::uint64_t count = 0;
    if (auto ec = u64_fixed::decode(input, count)) return ec;
    value.values.clear();
    if (auto ec = detail::reserve_slices(count, sizeof(std::uint64_t), input, list_of(value))) return ec;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t length = 0;
        if (auto ec = u64_fixed::decode(input, length)) return ec;
        if (length > input.size()) return truncated();
        detail::append_slice(list_of(value), slice{input.data(), static_cast<std::size_t>(length)});
        consume(input, static_cast<std::size_t>(length));
    }
    return {};
}

} // namespace yvo::serialization
