#pragma once

// A data point: its timestamp's seconds and nanoseconds and its count, 8
// little-endian bytes each, then its value. Numbers take 8 bytes, a timestamp
// value 16 (seconds, then nanoseconds). Buffer values (blobs, strings and
// symbols) take a marker byte whose meaning is the reverse of the shared
// buffer form elsewhere: 0x80 then a byte string for a present value, 0x04
// for an absent one. Decoding stops at the first failing field; the fields
// after it keep their previous content.

#include "records/aggregation/data_point.hpp"
#include "records/aggregation/text_results.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/static_int_codec.hpp"
#include "util/shared_buffer.hpp"

#include <cstdint>

namespace yvo::serialization {
namespace detail {

template <typename T> struct data_point_value_codec
{
    static constexpr std::size_t min_wire_size = codec<T>::min_wire_size;

    static boost::system::error_code decode(read_view & input, T & value)
    {
        return codec<T>::decode(input, value);
    }
};

template <> struct data_point_value_codec<yvo::timespec>
{
    static constexpr std::size_t min_wire_size = 16;

    static boost::system::error_code decode(read_view & input, yvo::timespec & value) noexcept
    {
        if (input.size() < min_wire_size) return truncated();
        codec<std::int64_t>::decode(input, value.tv_sec);
        return codec<std::int64_t>::decode(input, value.tv_nsec);
    }
};

struct data_point_buffer_codec
{
    static constexpr std::uint8_t present = 0x80;
    static constexpr std::uint8_t absent = 0x04;
    static constexpr std::size_t min_wire_size = 1;

    // An unknown marker fails with unexpected_byte, the marker consumed.
    static boost::system::error_code decode(read_view & input, shared_buffer & value)
    {
        std::uint8_t marker = 0;
        if (auto ec = codec<std::uint8_t>::decode(input, marker)) return ec;
        if (marker == absent) {
            value.reset();
            return {};
        }
        if (marker != present) return make_error_code(error::unexpected_byte);
        boost::asio::const_buffer bytes;
        if (auto ec = codec<boost::asio::const_buffer>::decode(input, bytes)) return ec;
        value = make_shared_buffer(slice{bytes.data(), bytes.size()});
        return {};
    }
};

template <> struct data_point_value_codec<shared_buffer> : data_point_buffer_codec
{
};

template <> struct data_point_value_codec<aggregation::string_result>
{
    static constexpr std::size_t min_wire_size = 1;

    static boost::system::error_code decode(read_view & input, aggregation::string_result & value)
    {
        return data_point_buffer_codec::decode(input, value.value);
    }
};

template <> struct data_point_value_codec<aggregation::symbol_result>
{
    static constexpr std::size_t min_wire_size = 1;

    static boost::system::error_code decode(read_view & input, aggregation::symbol_result & value)
    {
        return data_point_buffer_codec::decode(input, value.value);
    }
};

} // namespace detail

template <typename T> struct codec<yvo::data_point<T>>
{
    using value_codec = detail::data_point_value_codec<T>;

    static constexpr std::size_t min_wire_size = 24 + value_codec::min_wire_size;

    static boost::system::error_code decode(read_view & input, yvo::data_point<T> & point)
    {
        if (auto ec = codec<std::int64_t>::decode(input, point.timestamp.tv_sec)) return ec;
        if (auto ec = codec<std::int64_t>::decode(input, point.timestamp.tv_nsec)) return ec;
        if (auto ec = detail::static_int_codec<std::uint64_t>::decode(input, point.count)) return ec;
        return value_codec::decode(input, point.value);
    }
};

} // namespace yvo::serialization
