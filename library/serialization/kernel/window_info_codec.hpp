#pragma once

// A window definition on the wire, in this order: the partition columns as a
// raw vector (a LEB128 count, then 8 little-endian bytes per index), the
// window size and the hop size as variants (index byte 0 then a LEB128 row
// count, or 1 then a calendar duration), the columns and the aggregations as
// flat maps keyed by column index, then the watermark (LEB128). Decoding stops
// at the first failing field; the caller drops the partly filled record.

#include "records/tables/window_info.hpp"
#include "serialization/codec.hpp"

namespace yvo::serialization {

template <> struct codec<kernel::window_info>
{
    static constexpr std::size_t min_wire_size = 8;

    static boost::system::error_code decode(read_view & input, kernel::window_info & info);
};

} // namespace yvo::serialization
