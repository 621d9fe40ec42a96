#pragma once

#include "serialization/record_codec.hpp"
#include "serialization/timespec_codec.hpp"
#include "time/interval.hpp"

#include <boost/fusion/include/adapt_struct.hpp>

// A time range on the wire: its begin, then its end, each a timespec standing
// alone (seconds and nanoseconds as LEB128), so 4 to 40 bytes.
BOOST_FUSION_ADAPT_STRUCT(yvo::time::interval, begin, end)
