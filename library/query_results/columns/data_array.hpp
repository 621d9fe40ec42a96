#pragma once

// An array of the values aggregated, kept whole (for functions that need every
// value). Only its two header fields travel between node and client; the
// values are filled on the side that aggregates, and the exported values only
// by the code that hands an array out through the flat interface.

#include <tbb/scalable_allocator.h>
#include <yvo/value_records.h>

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace yvo {

template <typename T> struct data_array
{
    using values_type = std::vector<T, tbb::scalable_allocator<T>>;

    template <typename Record> using exported_vector = std::shared_ptr<std::vector<Record>>;
    using exported_type = std::variant<exported_vector<yvo_timespec_t>, exported_vector<yvo_string_t>,
                                       exported_vector<yvo_blob_t>>;

    // Their meaning is the aggregating side's; they are carried unchanged.
    std::uint64_t header_a = 0;
    std::uint64_t header_b = 0;
    // One value-initialised element until filled, so that a fresh array
    // reports a count of one.
    std::shared_ptr<values_type> values = std::make_shared<values_type>(1);
    exported_type exported;
};

} // namespace yvo
