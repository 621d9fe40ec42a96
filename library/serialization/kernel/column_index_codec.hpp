#pragma once

// The column index, time vector and tracker records of a table package, each
// read after its data key by the generic map form (a count, then key and
// record pairs; the first record of a key wins, later ones are still read and
// checked).

#include "records/tables/column_index.hpp"
#include "serialization/aggregation/data_point_codec.hpp"
#include "serialization/container_codec.hpp"
#include "serialization/kernel/data_key_codec.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace yvo::serialization {

namespace detail {

inline bool is_null_value(double value) noexcept
{
    return std::isnan(value);
}
inline bool is_null_value(std::int64_t value) noexcept
{
    return value == aggregation::null_value<std::int64_t>();
}
inline bool is_null_value(const yvo::timespec & value) noexcept
{
    return value.is_null();
}
// An empty present buffer counts as null too.
inline bool is_null_value(const shared_buffer & value) noexcept
{
    return !value || value->empty();
}

// The record's one form, for every kind, begins with this byte.
inline constexpr std::uint8_t column_index_form = 2;

// Both counts set: every point has a timestamp and (but for buffers) a
// value, and a number's scalar is not null. A zero count: every point is
// null, timestamp and value.
template <typename T> bool is_consistent(const kernel::column_index<T> & index) noexcept
{
    if (index.first_count < index.second_count) return false;
    const bool empty = index.first_count == 0 || index.second_count == 0;
    for (const auto & point : index.points) {
        const bool null_value = is_null_value(point.value);
        if (empty && (!point.timestamp.is_null() || !null_value)) return false;
        if (empty) continue;
        if (point.timestamp.is_null()) return false;
        if (!std::is_same_v<T, shared_buffer> && null_value) return false;
    }
    if constexpr (kernel::detail::has_scalar<T>) {
        if (!empty && is_null_value(index.scalar)) return false;
    }
    return true;
}

// Logs the refusal; inconsistent_result.
boost::system::error_code inconsistent_column_index();

} // namespace detail

// The form byte (2; any other is unsupported), the two counts (LEB128), the
// data points, then a number's scalar (8 bytes).
template <typename T> struct codec<kernel::column_index<T>>
{
    using index_type = kernel::column_index<T>;

    static constexpr std::size_t min_wire_size =
        3 + index_type::point_count * serialization::min_wire_size<data_point<T>>() +
        (kernel::detail::has_scalar<T> ? 8 : 0);

    static boost::system::error_code decode(read_view & input, index_type & index)
    {
        std::uint8_t form = 0;
        if (auto ec = codec<std::uint8_t>::decode(input, form)) return ec;
        if (form != detail::column_index_form) return make_error_code(error::unsupported);
        if (auto ec = codec<std::uint64_t>::decode(input, index.first_count)) return ec;
        if (auto ec = codec<std::uint64_t>::decode(input, index.second_count)) return ec;
        for (auto & point : index.points) {
            if (auto ec = codec<data_point<T>>::decode(input, point)) return ec;
        }
        if constexpr (kernel::detail::has_scalar<T>) {
            if (auto ec = codec<T>::decode(input, index.scalar)) return ec;
        }
        return detail::is_consistent(index) ? boost::system::error_code{}
                                            : detail::inconsistent_column_index();
    }
};

// A compressed vector of nanosecond offsets, with the time vectors' own
// dispatch table.
template <> struct codec<kernel::time_vector>
{
    static constexpr std::size_t min_wire_size = 2;

    static boost::system::error_code decode(read_view & input, kernel::time_vector & vector);
};

// The version (32-bit LEB128; 0xFFFFFFFF is fixed mode), the number of
// columns (LEB128), then per column its index, the name of its time vector
// (a byte string) and that name's key (LEB128), each recorded in the tracker.
template <> struct codec<kernel::time_vector_tracker>
{
    static constexpr std::size_t min_wire_size = 2;

    static boost::system::error_code decode(read_view & input, kernel::time_vector_tracker & tracker);
};

} // namespace yvo::serialization
