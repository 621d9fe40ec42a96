#pragma once

// A client handle connected to the loopback test cluster through its own
// transport, as an application's handle would be after connecting.

#include "client/handle/node_client_base.hpp"
#include "network/client.hpp"
#include "node/test_node.hpp"

#include <yvo/error.h>

#include <fmt/format.h>

#include <cstdint>
#include <shared_mutex>
#include <stdexcept>

namespace yvo::test_node {

class connected_handle
{
  public:
    // `timeout_ms` (at least 1000) bounds each exchange and each node's wait
    // in a grouped run.
    explicit connected_handle(const cluster & nodes, std::int64_t timeout_ms = 10'000)
        : handle_{timeout_ms, 0, std::uint64_t{1} << 28, std::uint64_t{1} << 28, 0, 360'000}
    {
        if (const yvo_error_t error = handle_.connect(nodes.uri().c_str()); error != yvo_e_ok)
            throw std::runtime_error(fmt::format("connecting to the test cluster: {:#x}", error));
    }

    client::node_client_base & operator*() noexcept { return handle_; }
    client::node_client_base * operator->() noexcept { return &handle_; }
    client::node_client_base * get() noexcept { return &handle_; }

    // A copy of the handle's ring.
    chord::map ring()
    {
        const std::shared_lock lock{handle_.ring().mutex};
        return handle_.ring().map;
    }

  private:
    client::node_client_base handle_;
};

} // namespace yvo::test_node
