#pragma once

#include <cstdint>

namespace yvo::auth {

// A user identifier as the cluster numbers its users.
using uid_t = std::uint32_t;

} // namespace yvo::auth
