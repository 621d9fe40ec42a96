#pragma once

// The descriptions of many entries at once: one get_metadata request per
// alias, one batched request per owning node, the nodes served in parallel.
// Entries that do not exist are left out. Records come node by node in the
// order the nodes' replies were folded, and within a node in alias order:
// callers match records to aliases by their alias, never by position.

#include "client/requests/batch_token.hpp"
#include "client/requests/transaction_token.hpp"
#include "serialization/kernel/entry_metadata.hpp"

#include <yvo/error.h>

#include <boost/system/error_code.hpp>
#include <tbb/queuing_mutex.h>

#include <string>
#include <vector>

namespace yvo::client {

class node_client_base;
class perf_tracker;

// Folds one node's replies into the caller's vector under its own lock.
struct get_metadata_batch_policy
{
    perf_tracker * tracker;
    std::vector<kernel::entry_metadata> * output;
    tbb::queuing_mutex mutex{};

    // Skips "not found" statuses (kernel or persistence); any other failing
    // status or a payload that does not decode ends the fold.
    boost::system::error_code on_success(const aliased_batch & group,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer & buffer);
};

// An empty alias list sends nothing. `result` is cleared only once every
// request is queued; after a failure it may hold the records folded so far.
yvo_error_t get_metadata(node_client_base & handle, const transaction_token & token,
                         const std::vector<std::string> & aliases,
                         std::vector<kernel::entry_metadata> & result);

// Alias and type only, sorted by alias bytes then type. `result` is left
// untouched on failure; an informational code counts as success.
yvo_error_t get_metadata(node_client_base & handle, const transaction_token & token,
                         const std::vector<std::string> & aliases,
                         std::vector<kernel::search_result> & result);

} // namespace yvo::client
