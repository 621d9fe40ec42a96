#pragma once

// A values tuple is read in place: its 4-byte length L (these 4 bytes alone
// when L is 0, which leaves the tuple as it was), then the rest of its L
// bytes, checked as one well-formed tuple. The decoded tuple points into the
// input, so it lives as long as the input; holders that outlive it copy the
// bytes. A short input fails with truncated_input and a malformed tuple with
// unexpected_byte, both consuming nothing.

#include "records/aggregation/values_tuple.hpp"
#include "serialization/codec.hpp"

namespace yvo::serialization {

template <> struct codec<aggregation::values_tuple>
{
    static constexpr std::size_t min_wire_size = 4;

    static boost::system::error_code decode(read_view & input, aggregation::values_tuple & tuple) noexcept;
};

} // namespace yvo::serialization
