#pragma once

// The requests of one call that a node refused as "access denied". A node's
// answer carries the code alone, so the call's last error (and a statement's
// messages) can name what was refused only from the client's own record of
// what it asked: this list. A call of the flat interface keeps one while it
// runs; it is the calling thread's current list, handed on to the tasks the
// call gives the handle's pool and to the exchanges it starts, whose replies
// may arrive on other threads. Nothing is noted outside such a call.

#include "records/entries/privilege.hpp"
#include "serialization/chord/chord_message.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace yvo::client {

// What a refused request needed, by what the client asked of the entry.
enum class refused_need : std::uint8_t
{
    // `right` on the table `entry`: its rows or its definition.
    on_table,
    // `right` on the entry `entry`: its removal, or a tag put on it or taken
    // off it (SET_ACL).
    on_entry,
    // `right` among the user's own privileges, to create the table `entry`.
    to_create,
    // A change of the grants on `entry` giving `given`.
    grants,
    // What tags hand down to `entry` (`given`): SET_ACL there.
    hand_down,
    // What the tags of `entry` hand down once they change (`given`): as
    // hand_down, and, when it is a tag, on every entry below it too, where
    // the change may hand down what `given` does not show (a DENIED taken
    // off the tag hands back what it covered).
    links_hand_down,
    // A change of the user `entry` giving `given` (one record per user the
    // request names).
    users,
    // The making of the user `entry` giving `given`: also a uid that may
    // hold the grants a dropped user left.
    user_made,
    // The upload or reload of the users' configuration.
    users_configuration,
    // The listing of the users (SHOW USERS, SHOW USER).
    users_listing,
    // A read of the single entry `entry` (its content, or a comparison with
    // it).
    entry_read,
    // A write of the single entry `entry`: its making, or a change of its
    // content or expiry.
    entry_write,
    // A read or a write of the entries of the symbol table `entry` (its
    // strings, their codes, their count).
    symbol_table_read,
    symbol_table_write,
    // A change of a string or a code the symbol table `entry` may hold
    // already (an update, an addition, an expiry), which reaches the rows of
    // every table that names it.
    symbol_table_change,
    // A truncating push into the table `entry`, which erases the rows of
    // its ranges too.
    truncation,
    // A read of the grants on `entry` (SHOW GRANTS).
    grants_read,
    // The cluster's or a node's administration: backups, purges, trims of
    // every entry, compaction, options, direct access to a node.
    administration,
    // Any other request on `entry` (empty when it names none).
    other,
};

struct refused_request
{
    refused_need need = refused_need::other;
    auth::privilege right = auth::privilege::DENIED;
    std::string entry;
    std::uint64_t given = 0;
    // The symbol tables a table made, or its columns added, name (on_table
    // and to_create): naming one that exists needs the right to write it.
    std::vector<std::string> symbol_tables{};

    friend auto operator<=>(const refused_request &, const refused_request &) = default;
};

// The refused requests of one call, in the order they were first refused,
// each once however many of its shards or nodes refused it. Thread safe.
class refused_requests
{
  public:
    // Notes the carried request a node refused.
    void note(const chord::chord_carrier_request & request);
    std::vector<refused_request> list() const;

  private:
    mutable std::mutex lock_;
    std::vector<refused_request> refused_;
    std::set<refused_request> seen_;
};

using refused_requests_ptr = std::shared_ptr<refused_requests>;

// What the carried request asked of which entry, read from its payload: one
// record, or one per user a change of users names; an `other` request
// without an entry when it does not decode.
std::vector<refused_request> describe_refused(const chord::chord_carrier_request & request);

// The calling thread's current list: null outside a call.
const refused_requests_ptr & current_refused_requests() noexcept;

// Makes `list` the thread's current list for the scope's life (null keeps
// none), and the one before current again after it.
class refused_requests_scope
{
  public:
    explicit refused_requests_scope(refused_requests_ptr list) noexcept;
    ~refused_requests_scope();
    refused_requests_scope(const refused_requests_scope &) = delete;
    refused_requests_scope & operator=(const refused_requests_scope &) = delete;

  private:
    refused_requests_ptr before_;
};

// Notes into `list` each carried request of `request` whose reply in
// `reply` is refused as "access denied" (replies answer the requests in
// order). Anything else is left alone. Never throws: a refusal that cannot
// be noted is only not named.
void note_refused_requests(refused_requests & list, const chord::chord_message & request,
                           const chord::chord_message & reply) noexcept;

} // namespace yvo::client
