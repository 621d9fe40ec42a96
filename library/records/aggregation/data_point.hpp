#pragma once

#include "records/aggregation/null_values.hpp"
#include "time/timespec.hpp"

#include <cstdint>
#include <type_traits>

namespace yvo {

// One value with its timestamp and the number of values it stands for. A
// default point is null: null timestamp, null value, no values.
template <typename Value> struct data_point
{
    yvo::timespec timestamp = yvo::timespec::null();
    Value value = aggregation::null_value<Value>();
    std::uint64_t count = 0;
};

template <typename T> struct is_data_point : std::false_type
{
};
template <typename T> struct is_data_point<data_point<T>> : std::true_type
{
};

} // namespace yvo
