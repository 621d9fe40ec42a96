#pragma once

#include <boost/container/flat_map.hpp>
#include <tbb/scalable_allocator.h>

#include <functional>
#include <string>
#include <utility>

namespace yvo::chord {

// Request properties: named texts that travel with a request, in name order.
// A sorted vector sized to what it holds rather than a hash table: a push
// gives every shard's request a map of its own, and the least room of a hash
// table (thirty pairs, about 2 KB) was most of what a shard of one row cost.
// A handle's user properties (at most 32) are kept in the same type, so that
// a snapshot of them is a request's map as it is.
using request_properties =
    boost::container::flat_map<std::string, std::string, std::less<>,
                               tbb::scalable_allocator<std::pair<std::string, std::string>>>;

} // namespace yvo::chord
