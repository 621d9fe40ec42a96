#pragma once

// The aggregators that keep one chosen data point: the least and greatest
// value and the least and greatest absolute value. Their own alternatives are
// the double, int64 and timestamp data points (4 to 6). A combine keeps the
// left point on ties and whenever a NaN makes the comparison unordered, and
// adds the two counts.

#include "kernel/aggregators/aggregator_base.hpp"

#include <cstdint>

namespace yvo::aggregation {

#define YVO_EXTREMUM_AGGREGATOR(name)                                                                        \
    struct name : aggregator_base<name>                                                                      \
    {                                                                                                        \
        static constexpr std::size_t own_first = 4;                                                          \
        static constexpr std::size_t own_last = 6;                                                           \
        data_point<double> do_merge_results(const data_point<double> & a,                                    \
                                            const data_point<double> & b) const;                             \
        data_point<std::int64_t> do_merge_results(const data_point<std::int64_t> & a,                        \
                                                  const data_point<std::int64_t> & b) const;                 \
        data_point<yvo::timespec> do_merge_results(const data_point<yvo::timespec> & a,                      \
                                                   const data_point<yvo::timespec> & b) const;               \
    }

YVO_EXTREMUM_AGGREGATOR(min_aggregator);
YVO_EXTREMUM_AGGREGATOR(max_aggregator);
YVO_EXTREMUM_AGGREGATOR(abs_min_aggregator);
YVO_EXTREMUM_AGGREGATOR(abs_max_aggregator);

#undef YVO_EXTREMUM_AGGREGATOR

} // namespace yvo::aggregation
