#pragma once

// Who asks, and what that user holds: the pieces every privilege check of a
// secured node shares (request_rights.cpp for each request, entry_rights.cpp
// for single entries and a table's reserved entries).

#include "node/answers/answer_table.hpp"
#include "node/stores/admin_store.hpp"
#include "records/entries/acl.hpp"
#include "records/entries/privilege.hpp"

#include <cstdint>
#include <optional>

namespace yvo::test_node {

using rights_user = admin_store::user;

inline constexpr std::uint64_t denied_flag = auth::bits(auth::privilege::DENIED);
inline constexpr std::uint64_t every_flag = auth::bits(auth::privilege::ALL);

// The session's user as the node knows it now: the users CREATE USER made
// first (so that ALTER USER and DROP USER count at once), then those of the
// node's configuration. Nothing for a user dropped since it logged in, nor
// for one of its name whose key is not the one the session proved.
std::optional<rights_user> asking_user(answer_context & context);

// What `who` holds where `list` applies (null: its own privileges alone).
// DENIED in its own set or in the list leaves it nothing, a disabled user
// holds nothing, a superuser everything.
std::uint64_t rights(const rights_user & who, const auth::acl * list);

inline bool holds_all(std::uint64_t held, std::uint64_t needed) noexcept
{
    return (held & needed) == needed;
}

inline yvo_error_t allowed_if(bool allowed) noexcept
{
    return allowed ? yvo_e_ok : yvo_e_access_denied;
}

// The node's administration (backups, purges, compaction, trims of every
// entry, options, node stops, direct access to one node): SYSTEM among the
// user's own privileges, which a superuser holds.
inline bool administers(const rights_user & who)
{
    return holds_all(rights(who, nullptr), auth::bits(auth::privilege::SYSTEM));
}

} // namespace yvo::test_node
