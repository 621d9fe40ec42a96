#pragma once

// A q-digest: its compression factor, minimum and maximum as 8 bytes each
// (doubles as their IEEE 754 pattern, integers in two's complement), its total
// count and its node map (a LEB128 count, then per node the identifier's low
// and high halves and its count, all LEB128). The factor must be finite and
// within [0, 1], the minimum not above the maximum, and for the double sketch
// both finite with a range whose image fits the tree; anything else fails
// with unexpected_byte. The digest is replaced only by a fully decoded one.

#include "records/aggregation/qdigest.hpp"
#include "serialization/codec.hpp"

#include <cstdint>

namespace yvo::serialization {

template <> struct codec<yvo::qdigest<std::int64_t>>
{
    static constexpr std::size_t min_wire_size = 26;

    static boost::system::error_code decode(read_view & input, yvo::qdigest<std::int64_t> & digest);
};

template <> struct codec<yvo::qdigest<double>>
{
    static constexpr std::size_t min_wire_size = 26;

    static boost::system::error_code decode(read_view & input, yvo::qdigest<double> & digest);
};

} // namespace yvo::serialization
