#pragma once

// The payload kind that holds the values of an output column type (0 double,
// 1 blob, 2 int64, 3 timestamp, 4 string, 5 symbol), for the window kinds'
// insertions: calls `f` with an empty payload of that kind, one bucket for
// all time. A type outside 0 to 5 throws std::bad_variant_access.

#include "records/tables/timeseries_payload.hpp"

#include <cstdint>
#include <limits>
#include <variant>

namespace yvo::kernel {

template <typename F> decltype(auto) with_output_payload(std::uint8_t result_type, F && f)
{
    auto run = [&]<typename T>() -> decltype(auto) {
        timeseries_payload<T> payload;
        payload.shard_size = std::numeric_limits<std::int64_t>::max();
        return f(payload);
    };
    switch (result_type) {
    case 0:
        return run.template operator()<double>();
    case 2:
    case 5:
        return run.template operator()<std::int64_t>();
    case 3:
        return run.template operator()<yvo::timespec>();
    case 1:
    case 4:
        return run.template operator()<yvo::slice>();
    default:
        throw std::bad_variant_access{};
    }
}

} // namespace yvo::kernel
