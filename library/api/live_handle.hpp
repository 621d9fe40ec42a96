#pragma once

// The handle check of every function that takes a handle: the token is
// looked up among the live handles, then the handle's validity word is read,
// on memory that is still the handle's. A closed handle, NULL or anything
// that is not a handle's token is never read through.

#include "client/handle/handle_registry.hpp"
#include "client/handle/node_client_base.hpp"

#include <yvo/handle.h>

namespace yvo::api {

// The client behind a handle; null when the handle check fails.
inline client::node_client_base * live_client(yvo_handle_t handle) noexcept
{
    auto * client = client::handle_registry::find(handle);
    return client::node_client_base::valid(client) ? client : nullptr;
}

} // namespace yvo::api
