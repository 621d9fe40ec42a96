#pragma once

// The record of a statement's ASOF join, as preparation fills it: the join
// type, its interpolation and look-back, and for each side its tables and
// their timeline.

#include "language/parse/join_keywords.hpp"
#include "records/entries/alias.hpp"
#include "time/duration.hpp"
#include "time/timespec.hpp"

#include <boost/container/flat_set.hpp>
#include <tbb/scalable_allocator.h>

#include <functional>
#include <string>
#include <vector>

namespace yvo::query {

// Ascending timestamps, duplicates kept.
using asof_timeline = boost::container::flat_multiset<yvo::timespec, std::less<yvo::timespec>,
                                                      tbb::scalable_allocator<yvo::timespec>>;

struct asof_timestamps
{
    struct info
    {
        std::vector<alias<std::string>> tables;
        asof_timeline timestamps;
    };

    join_type join{join_type::none};
    interpolation_spec interpolation;
    // Read after the alignment, not by it.
    yvo::time::duration lookback;
    info left;
    info right;
};

} // namespace yvo::query
