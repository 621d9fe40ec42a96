#pragma once

// The disk space a time-series table takes over the whole cluster: every
// node of the token's ring snapshot is asked once for its own figure and
// the figures are added up.

#include "records/entries/alias.hpp"

#include <yvo/error.h>

#include <tl/expected.hpp>

#include <cstdint>

namespace yvo::client {

class node_client_base;
struct transaction_token;

// A total that would pass 2^64 fails with yvo_e_overflow instead of
// wrapping around.
tl::expected<std::uint64_t, yvo_error_t> ts_disk_usage(node_client_base & handle, const alias<> & table,
                                                       const transaction_token & token);

} // namespace yvo::client
