#pragma once

#include "util/safe_handle.hpp"

#include <cstdint>

namespace yvo::log {

namespace detail {
struct sink_id_tag;
} // namespace detail

// Identifies a sink of the logger: numbered from 0 in the order of adding,
// never reused while the logger lives; all bits set is the invalid id.
using sink_id = tools::safe_handle<detail::sink_id_tag, std::uint64_t, ~std::uint64_t{0}>;

} // namespace yvo::log
