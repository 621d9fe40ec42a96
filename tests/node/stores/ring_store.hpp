#pragma once

// The ring the nodes share: who is in it, what each node reports about
// itself, the configuration document and the stamp clock.

#include "serialization/chord/chord_message.hpp"
#include "serialization/chord/system_information.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace yvo::test_node {

// What every node reports about itself when asked for system information.
struct system_values
{
    std::uint64_t replication_factor = 1;
    std::uint64_t server_max_in_buf_size = 256ULL << 20;
    std::uint64_t profiling_enabled = 0;
    std::uint64_t async_pipelines_flush_enabled = 0;
    std::uint64_t async_pipelines_queue_length = 0;

    // 0 for the kinds the client never asks about.
    std::uint64_t value_of(kernel::system_get_information kind) const noexcept;
};

// The ring as the nodes share it: nodes in id order. Nodes taken away stop
// answering, and the others answer as if they had left the ring.
struct ring
{
    std::vector<chord::node_info> nodes;
    std::vector<bool> away;
    system_values values;
    // The configuration document every node returns, with the seed list
    // where nodes keep it; when empty, each node returns its own (its
    // listening endpoint at local.network.listen_on, the other nodes'
    // endpoints as its seeds), made once.
    std::string config;
    std::vector<std::string> own_configs;
    // Stamps handed out so far; each stamp is unique. Counted apart from
    // the nodes' lock: a node hands one out beside the others' answers.
    std::atomic<std::uint64_t> stamps = 0;

    bool present(std::size_t index) const { return index < away.size() ? !away[index] : true; }
    // The arc of a present node among the present nodes.
    chord::arc arc_of(std::size_t index) const;
    // The arc node `index` gives itself when it believes that a node of id
    // `target` joined just before it and owns `target` now: its range stops
    // short of `target` (a ring of two, when it was alone). A node with that
    // stale view answers a request about `target` with it.
    chord::arc arc_short_of(std::size_t index, const yvo::id & target) const;
    // The present node that owns `id`: the first whose id is not below it, wrapping.
    std::size_t owner_of(const yvo::id & id) const;
    const chord::node_info & successor_of(const yvo::id & id) const { return nodes[owner_of(id)]; }
};

} // namespace yvo::test_node
