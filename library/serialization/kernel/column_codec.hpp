#pragma once

// The series of a table package's column maps: duration and base time
// (LEB128), the timestamps as a compressed vector, then the values as a
// compressed vector of the column's kind. Blob and string series are stored
// buckets. The maps themselves are the generic map form: a count, then
// data keys and series; the first series of a key wins.

#include "serialization/container_codec.hpp"
#include "serialization/kernel/column.hpp"
#include "serialization/kernel/data_key_codec.hpp"
#include "serialization/timeseries_bucket_codec.hpp"

#include <yvo/value_records.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace yvo::serialization {

namespace detail {

boost::system::error_code decode_column_values(read_view & input, column_vector<double> & values);
boost::system::error_code decode_column_values(read_view & input, column_vector<std::int64_t> & values);
// Timestamps come in a versioned form (identifier 0, the largest 64-bit count,
// version 1, then a compressed vector of timestamps) or in the legacy form (a
// compressed vector of the flat interface's timestamps) read from its start.
boost::system::error_code decode_column_values(read_view & input, column_vector<yvo::timespec> & values);

boost::system::error_code decode_column_timestamps(read_view & input, time_offsets_vector & timestamps);

} // namespace detail

template <typename T> struct codec<timeseries<T>, std::enable_if_t<!std::is_same_v<T, slice>>>
{
    static constexpr std::size_t min_wire_size = 4;

    static boost::system::error_code decode(read_view & input, timeseries<T> & series)
    {
        if (auto ec = decode_signed_leb128(input, series.shard_size)) return ec;
        if (auto ec = decode_signed_leb128(input, series.base_time)) return ec;
        if (auto ec = detail::decode_column_timestamps(input, series.time_offsets)) return ec;
        return detail::decode_column_values(input, series.values);
    }
};

} // namespace yvo::serialization
