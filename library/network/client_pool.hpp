#pragma once

#include "network/client.hpp"

#include <cstddef>
#include <memory>
#include <unordered_set>

namespace yvo::network {

// The connections of one endpoint: idle ones and lent ones, disjoint, at most
// `max_connections` together.
struct client_pool
{
    using client_ptr = std::shared_ptr<client::client>;

    struct client_ptr_hash
    {
        std::size_t operator()(const client_ptr & p) const noexcept
        {
            return std::hash<const void *>{}(p.get());
        }
    };
    struct client_ptr_equal
    {
        bool operator()(const client_ptr & a, const client_ptr & b) const noexcept
        {
            return a.get() == b.get();
        }
    };
    using client_set = std::unordered_set<client_ptr, client_ptr_hash, client_ptr_equal>;

    explicit client_pool(std::size_t maximum = 0) : max_connections{maximum}
    {
        free.max_load_factor(1.0F);
        busy.max_load_factor(1.0F);
        free.reserve(maximum);
        busy.reserve(maximum);
    }

    client_set free;
    client_set busy;
    std::size_t max_connections;
};

} // namespace yvo::network
