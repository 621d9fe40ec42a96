#pragma once

// Reading and changing the access-control lists of entries. Each request
// goes to the node that owns the entry on the single-entry road (validity,
// reconnection, three attempts; a change is sent once there, see
// send_acl_change_judged); the node applies the change and answers.
// A tag hands its privileges down to the entries it marks: changing a tag's
// list, attaching and detaching tags rewrite the tagged entries' parent
// privileges with the requests here. None of them is part of a transaction.

#include "client/requests/carrier_request.hpp"
#include "client/requests/transaction.hpp"
#include "records/entries/acl.hpp"
#include "records/entries/alias.hpp"
#include "util/slice.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::client {

class node_client_base;
struct transaction_token;

// Merges the entry's list into `out`. An entry that does not exist has an
// empty list: `out` is emptied and the result is 0. The alias form always
// sends the terminating zero, also of an empty name; the slice form sends
// the slice's bytes as they are, under the digest of exactly those bytes.
yvo_error_t get_acl(node_client_base & handle, const alias<> & entry, auth::acl & out);
yvo_error_t get_acl(node_client_base & handle, slice name, auth::acl & out);
yvo_error_t get_acl(node_client_base & handle, const yvo::id & id, slice name, auth::acl & out);
// The same of an entry that must exist: one that does not is
// yvo_e_alias_not_found, `out` emptied (an entry that exists holds a list,
// empty or not).
yvo_error_t read_entry_acl(node_client_base & handle, const alias<> & entry, auth::acl & out);

// A change of an access list whose answer was lost or unreadable after it
// reached the node, and whose second sending did not succeed either: the
// entry, and the codes of both sendings.
void log_acl_change_resent(std::string_view entry, yvo_error_t first);

struct acl_change_loss
{
    std::string entry;
    yvo_error_t first = yvo_e_ok;
    yvo_error_t second = yvo_e_ok;
};

// Whether the answer of a change leaves unknown what the node did: lost
// after the request reached it, or unreadable.
bool acl_change_unknown(yvo_error_t code) noexcept;

// Sends a change (`send()` gives its code) and, when its answer leaves
// unknown what the node did, once more. A change leaves the list the same
// however often a node applies it, so a second answer that is a success
// says the list is in the state asked (the first answer's loss is logged at
// level info). Otherwise the outcome is unknown: `loss` says what is known
// and the code is yvo_e_partial_failure. Each sending waits at most the
// handle's time-out: a frozen node holds two copies at most.
template <typename Send>
yvo_error_t send_acl_change_judged(Send && send, std::string_view entry, acl_change_loss & loss)
{
    const yvo_error_t first = send();
    if (!acl_change_unknown(first)) return first;
    const yvo_error_t second = send();
    if (second == yvo_e_ok) {
        log_acl_change_resent(entry, first);
        return yvo_e_ok;
    }
    loss = {std::string{entry}, first, second};
    return yvo_e_partial_failure;
}

// Changes the user's specific privileges on the entry; `result` receives the
// entry's type and the privilege set the node answers.
yvo_error_t set_acl(node_client_base & handle, const alias<> & entry, auth::set_acl_result & result,
                    std::uint64_t pass_through, const std::string & user, std::uint64_t to_add,
                    std::uint64_t to_remove);

// Changes the user's parent privileges on one entry (a tag's hand-down),
// judged as send_acl_change_judged says (`loss` tells an unknown outcome).
// `is_tag`, when given, tells whether the node answered that the entry is a
// tag (what it hands down then changed too).
yvo_error_t set_inherited_acl(node_client_base & handle, const alias<> & entry, const std::string & user,
                              std::uint64_t to_add, std::uint64_t to_remove, acl_change_loss & loss,
                              bool * is_tag = nullptr);

// Changes the user's parent privileges on every entry the tag marks, one
// request each through the transaction's handle, each judged as
// send_acl_change_judged says (`loss` tells an unknown outcome); an entry
// listed that no longer exists is passed over, any other failure stops the
// walk and the entries changed before it stay changed.
// `reached`, when given, gets the entries changed and the tags among them,
// and those that refused the change (access denied), which the walk then
// passes over: the caller tells whether they inherit it all the same.
struct tagged_entries_reached
{
    std::vector<std::string> entries;
    std::vector<std::string> tags;
    std::vector<std::string> refused;
};
yvo_error_t set_inherited_acl_on_tagged_entries(transaction<node_client_base> & txn, const alias<> & tag,
                                                const std::string & user, std::uint64_t to_add,
                                                std::uint64_t to_remove, acl_change_loss & loss,
                                                tagged_entries_reached * reached = nullptr);

// Withdraws `to_withdraw` from the entry's parent privileges and hands
// `to_hand_down` to them. The transaction form sends through its handle,
// outside the transaction: a rollback does not undo it.
yvo_error_t copy_inherited_acls(node_client_base & handle, const alias<> & entry,
                                const auth::acl & to_hand_down, const auth::acl_withdrawal & to_withdraw);
yvo_error_t copy_inherited_acls(transaction<node_client_base> & txn, const alias<> & entry,
                                const auth::acl & to_hand_down, const auth::acl_withdrawal & to_withdraw);

// The list read of one grouped run, at `position`, stamped with the token's
// identity.
carrier_request_result make_get_acl_request(const alias<> & entry, std::uint64_t position,
                                            const transaction_token & token);

} // namespace yvo::client
