#pragma once

// Nodes without a transport: their stores and fault switches answer carried
// requests in the caller's thread, with the same families of answers as the
// cluster's nodes but no ring check. For tests that play the transport
// themselves.

#include "node/faults.hpp"
#include "node/stores/stores.hpp"
#include "serialization/chord/carrier.hpp"

#include <cstddef>
#include <mutex>
#include <string>

namespace yvo::test_node {

class offline_nodes
{
  public:
    explicit offline_nodes(std::size_t count);

    std::size_t size() const noexcept { return faults_.nodes.size(); }

    // Node `node`'s reply; `content` receives the bytes the reply's content
    // must view (the caller keeps them and points the reply at them).
    chord::chord_carrier_reply answer(std::size_t node, const chord::chord_carrier_request & request,
                                      std::string & content);

    entry_store & entries(std::size_t node) { return data_.entries.at(node); }
    // The entry stores of every node, by node index.
    const std::deque<entry_store> & entry_stores() const noexcept { return data_.entries; }
    // The tables the nodes know and the rows each stores; set up before
    // requests are answered.
    table_store & tables() { return data_.tables; }
    push_store & pushes(std::size_t node) { return data_.pushes.at(node); }
    // Set before requests are answered.
    node_faults & faults(std::size_t node) { return faults_.nodes.at(node); }

  private:
    std::mutex mutex_;
    stores data_;
    fault_switches faults_;
};

} // namespace yvo::test_node
