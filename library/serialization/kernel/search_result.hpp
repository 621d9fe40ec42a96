#pragma once

// The order, equality and wire form of alias search results (the record is
// kernel::search_result: the alias bytes as a node sent them, with or without
// a terminating zero, and the entry's type byte).

#include "serialization/kernel/entry_metadata.hpp"
#include "serialization/read_view.hpp"

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <vector>

namespace yvo::kernel {

// By alias bytes (unsigned, the shorter first on a common prefix), then by
// the type byte taken as signed.
bool operator<(const search_result & a, const search_result & b) noexcept;
bool operator==(const search_result & a, const search_result & b) noexcept;

// A count, then per result its alias (length and bytes) and its type byte.
// Replaces the vector's contents; a count the input cannot hold fails before
// anything is allocated.
boost::system::error_code decode_search_results(serialization::read_view & input,
                                                std::vector<search_result> & results);

} // namespace yvo::kernel
