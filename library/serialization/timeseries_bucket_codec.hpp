#pragma once

#include "records/tables/timeseries_bucket.hpp"
#include "serialization/codec.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace yvo::serialization {

// A stored blob or string bucket: duration and base time (LEB128), the
// timestamps as a compressed vector, the values' compression identifier
// (LEB128, only 0 is supported), then the values: a legacy list of present
// shared buffers, or after the largest 64-bit count a 16-bit version of the
// list's layout, 1 to 3.
template <> struct codec<timeseries<slice>>
{
    using bucket = timeseries<slice>;
    using decode_values_function = boost::system::error_code (*)(read_view &, bucket &);

    static constexpr std::size_t min_wire_size = 5;

    static boost::system::error_code decode(read_view & input, bucket & value);

    // Version 1: a u64 count, the values' sizes (u64 each), then byte strings
    // (chunks) that hold the values back to back; a value never spans chunks.
    static boost::system::error_code decode_values_v1(read_view & input, bucket & value);
    // Version 2: a LEB128 count, then byte strings.
    static boost::system::error_code decode_values_v2(read_view & input, bucket & value);
    // Version 3: a u64 count, then values each with a u64 length.
    static boost::system::error_code decode_values_v3(read_view & input, bucket & value);

    static constexpr std::array<decode_values_function, 4> decode_values_functions{
        nullptr, &decode_values_v1, &decode_values_v2, &decode_values_v3};
};

} // namespace yvo::serialization
