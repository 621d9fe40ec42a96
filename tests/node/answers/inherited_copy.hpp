#pragma once

// How a node changes an entry's list for a copy of inherited sets: per user,
// the withdrawn sets leave the entry's parent set, then the handed-down
// ones (each user's specific and parent sets together) join it. The answer
// applies it, and the privilege check works out what a tag would hand down
// below it once it is applied.

#include "records/entries/acl.hpp"
#include "serialization/protocol/common/acl_messages.hpp"

#include <cstdint>

namespace yvo::test_node {

inline void copy_inherited_into(auth::acl & list, const protocol::common::copy_inherited_acls & message)
{
    for (const auto & [user, held] : message.to_withdraw.entries()) {
        const std::uint64_t lost = held.specific | held.parent;
        list.set_privileges<&auth::acl::entry_privileges::parent>(
            user, 0, std::identity{}, 0, [lost](std::uint64_t kept, std::uint64_t) { return kept & ~lost; });
    }
    for (const auto & [user, held] : message.to_hand_down.entries())
        list.add_parent(user, held.specific | held.parent);
}

} // namespace yvo::test_node
