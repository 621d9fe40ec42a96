#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace yvo::auth {

// A user identifier as the cluster numbers its users.
using uid_t = std::uint32_t;

// No uid: refused by the user registry; asks the user commands to choose one.
inline constexpr uid_t no_uid = 0xFFFFFFFF;

// The built-in user's uid, held by no other user.
inline constexpr uid_t builtin_uid = 0;

// The uids given to users asked for without one.
inline constexpr uid_t first_automatic_uid = 100;
inline constexpr uid_t last_automatic_uid = 10000;

// The smallest uid from 100 to 10000 that none of `held` is; none when all
// are held.
inline std::optional<uid_t> smallest_free_uid(std::vector<uid_t> held)
{
    std::erase_if(held, [](uid_t uid) { return uid < first_automatic_uid || uid > last_automatic_uid; });
    std::ranges::sort(held);
    held.erase(std::unique(held.begin(), held.end()), held.end());
    uid_t candidate = first_automatic_uid;
    for (const uid_t uid : held) {
        if (uid != candidate) break;
        if (uid == last_automatic_uid) return std::nullopt;
        candidate = uid + 1;
    }
    return candidate;
}

} // namespace yvo::auth
