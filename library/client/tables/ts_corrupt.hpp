#pragma once

#include "records/entries/alias.hpp"
#include "time/interval.hpp"

#include <yvo/error.h>

#include <cstdint>

namespace yvo::client {

class node_client_base;

// Repair aid: every node of the ring is asked to corrupt the table's data
// within the ranges; `mode` goes to the nodes unchanged. No ranges: nothing
// is read or sent.
yvo_error_t ts_corrupt_table(node_client_base & handle, const yvo::alias<> & table,
                             const time::interval_list & ranges, std::uint8_t mode);

} // namespace yvo::client
