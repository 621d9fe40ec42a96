#pragma once

#include <cstdint>

namespace yvo::auth {

// A user identifier as the cluster numbers its users.
using uid_t = std::uint32_t;

// No uid: refused by the user registry; asks the user commands to choose one.
inline constexpr uid_t no_uid = 0xFFFFFFFF;

// The built-in user's uid, held by no other user.
inline constexpr uid_t builtin_uid = 0;

} // namespace yvo::auth
