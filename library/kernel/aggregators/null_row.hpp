#pragma once

// The NULL value of each input kind of the window kernels: any NaN, the
// smallest int64, the timestamp whose two fields are both the smallest int64,
// and a slice without data or bytes.

#include "time/timespec.hpp"
#include "util/slice.hpp"

#include <cstdint>
#include <limits>
#include <type_traits>

namespace yvo::kernel::detail {

template <typename T> bool is_null_row(const T & value) noexcept
{
    if constexpr (std::is_same_v<T, double>)
        return value != value;
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return value == std::numeric_limits<std::int64_t>::min();
    else if constexpr (std::is_same_v<T, yvo::timespec>)
        return value.is_null();
    else
        return value.data() == nullptr || value.size() == 0;
}

} // namespace yvo::kernel::detail
