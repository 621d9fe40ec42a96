#pragma once

// How far the background trim, the compaction and the synchronisation with
// the master have come: every node is asked in one grouped run and the
// values the nodes report are added up.

#include <yvo/error.h>

#include <cstdint>

namespace yvo::client {

class node_client_base;

// `out` receives the sum, also when a node failed after others answered;
// it is left alone when nothing could be sent. A sum past 2^64 - 1 fails
// with yvo_e_overflow (`out` then holds the figures added before).
yvo_error_t trim_all_progress(node_client_base & handle, std::uint64_t & out);
yvo_error_t compact_progress(node_client_base & handle, std::uint64_t & out);
yvo_error_t sync_with_master_progress(node_client_base & handle, std::uint64_t & out);

} // namespace yvo::client
