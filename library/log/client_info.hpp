#pragma once

#include <boost/unordered/unordered_flat_map_fwd.hpp>

#include <string>

namespace yvo::log {

// Client information attached to a record (key to value), written by the
// JSON sink as "client_" members.
using client_info = boost::unordered_flat_map<std::string, std::string>;

} // namespace yvo::log
