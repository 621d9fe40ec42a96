#pragma once

#include <boost/fusion/include/adapt_struct.hpp>

#include <cstdint>

namespace yvo::perf {

// One timing a node returns with a result, for the handle's performance
// tracker. On the wire: the label as one byte, the value as LEB128.
struct measurement
{
    std::uint8_t label = 0;
    std::uint64_t value = 0;

    friend bool operator==(const measurement &, const measurement &) = default;
};

} // namespace yvo::perf

BOOST_FUSION_ADAPT_STRUCT(yvo::perf::measurement, label, value)
