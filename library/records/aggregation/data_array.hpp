#pragma once

// An array of the values aggregated, kept whole (for functions that need every
// value). Only its timestamp travels between node and client; the values are
// filled on the side that aggregates, and the converted values only when the
// array is finished into flat-interface records.

#include "time/timespec.hpp"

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

    template <typename Record> using converted_vector = std::shared_ptr<std::vector<Record>>;
    using converted_type = std::variant<converted_vector<yvo_timespec_t>, converted_vector<yvo_string_t>,
                                        converted_vector<yvo_blob_t>>;

    yvo::timespec timestamp{};
    // Shared by every copy; null until something is collected.
    std::shared_ptr<values_type> values;
    // Filled when the array is finished, also through a read-only array.
    mutable converted_type converted;
};

} // namespace yvo
