#pragma once

// A window object on the wire, after its kind byte: the window definition,
// the latest timestamp (two LEB128 patterns), the result series (a column
// payload map), a LEB128 partition count, then per partition its key (a
// values tuple) and its per-column map: a LEB128 count, then per entry a
// column index and the kind's state (row: a payload; time: a LEB128 bucket
// count, then per bucket its start time and a partial aggregate; infinite: a
// partial aggregate). Maps end sorted with one entry per key, the first read.
//
// The object copies into its own arena every byte it keeps from the input
// (partition keys and the values of byte-view payloads), so it outlives the
// buffer it was decoded from. A failing definition leaves the output pointer
// untouched; a later failure leaves the partly decoded object in it.
//
// In the stored maps a kind byte comes first: 0 for no object (a null
// pointer), 1 row, 2 time, 3 infinite; a higher kind fails with the kernel's
// not_implemented.

#include "records/aggregation/window_object.hpp"
#include "serialization/codec.hpp"

#include <memory>

namespace yvo::serialization {
namespace detail {

template <typename T> struct window_object_codec
{
    static boost::system::error_code decode(read_view & input,
                                            std::shared_ptr<kernel::window_object> & object);
};

} // namespace detail

template <> struct codec<std::shared_ptr<kernel::window_object>>
{
    static constexpr std::size_t min_wire_size = 1;

    static boost::system::error_code decode(read_view & input,
                                            std::shared_ptr<kernel::window_object> & object);
};

} // namespace yvo::serialization
