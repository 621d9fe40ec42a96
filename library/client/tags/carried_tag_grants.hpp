#pragma once

// What the tags an entry still carries hand down. The entry keeps one
// inherited set per user for all its tags together (DENIED standing alone in
// it), so that taking away what one tag handed down (the tag detached or
// removed, a grant on it revoked) must leave each user what the others still
// hand down: a DENIED or a SELECT another tag gives is not withdrawn, and
// what a DENIED that goes had covered is handed back. The requests stay
// those of a withdrawal: one list to withdraw and one to hand down, or one
// change of a user's inherited set.

#include "client/entries/acl_requests.hpp"
#include "client/requests/transaction.hpp"
#include "records/entries/acl.hpp"
#include "records/entries/alias.hpp"
#include "records/entries/uid.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::client {

class node_client_base;

namespace detail {

// The lists of tags, each read once per call; a tag that does not exist has
// an empty list.
class tag_list_reads
{
  public:
    // The list of `tag`, or the failure of its read.
    yvo_error_t read(node_client_base & handle, const std::string & tag, const auth::acl *& list);
    // Reads the list of `tag` again at its next read: it changed.
    void forget(const std::string & tag) { lists_.erase(tag); }

  private:
    std::map<std::string, auth::acl> lists_;
};

// Per user that `users` names, the plain union of what the tags `entry`
// carries hand down (a tag's own grants and those it inherits), the tags of
// `leaving` left out, those of `staying` counted as carried (their links may
// not be found yet). The first failure is returned.
yvo_error_t carried_tag_grants(node_client_base & handle, const alias<> & entry,
                               std::span<const std::string> leaving, std::span<const alias<>> staying,
                               const auth::acl & users, tag_list_reads & reads, auth::acl_withdrawal & out);

// What to take from one user's inherited set, and what to hand back, so
// that the set holds what `carried` (the tags left) hands down once
// `removed` is taken away: nothing they give goes, and when a DENIED goes,
// what they give comes back.
struct kept_change
{
    std::uint64_t removed = 0;
    std::uint64_t handed_back = 0;
};
kept_change keep_carried(std::uint64_t removed, std::uint64_t carried) noexcept;

// The same for every user of a withdrawal.
struct kept_withdrawal
{
    auth::acl_withdrawal withdrawn;
    auth::acl handed_back;
};
kept_withdrawal keep_carried(const auth::acl_withdrawal & withdrawn, const auth::acl_withdrawal & carried);

// Withdraws `withdrawn` (the lists of the tags of `leaving`, whose links are
// gone) from the entry, leaving what the tags it still carries hand down,
// and hands it `also_handed_down` (the lists of tags attached beside), with
// one request; nothing is sent when nothing changes.
yvo_error_t withdraw_keeping_carried(node_client_base & handle, const alias<> & entry,
                                     const auth::acl_withdrawal & withdrawn,
                                     std::span<const std::string> leaving, std::span<const alias<>> staying,
                                     tag_list_reads & reads, const auth::acl & also_handed_down = {});

// Makes what `entry` inherits, user by user, what the tags it carries now
// hand down (each tag's own and inherited sets together), with one request
// at most: after a tag change that failed once it had copied or withdrawn
// privileges outside its transaction, whose links were then rolled back, so
// that what stays inherited follows the links that stand, and after a change
// of what a tag hands down that may have crossed a change of links beside
// it. An entry that no longer exists has nothing to settle. `changed`, when
// given, tells whether a write was sent, `unreadable` whether the entry's
// list was refused to the user.
yvo_error_t settle_inherited(node_client_base & handle, const alias<> & entry, bool * changed = nullptr,
                             bool * unreadable = nullptr);

// Of the entries a GRANT or a REVOKE on a tag could not hand its change down
// to (refused, once the tag's own list had taken it): the first that does
// not inherit what its tags now hand down, or whose list or tags cannot be
// read, or none. An entry linked to the tag beside the change, after the
// nodes checked it, refuses a user who may not change its grants; the maker
// of that link copies the tag's list as it then stands, so that such an
// entry is found settled once that copy is done.
std::optional<std::string> first_unsettled(node_client_base & handle, std::span<const std::string> entries);

// What a GRANT or a REVOKE on a tag hands down: to whom, and what a GRANT
// gives (nothing for a REVOKE); `loss` tells an unknown outcome of its
// writes.
struct statement_hand_down
{
    std::string_view user;
    std::uint64_t granted = 0;
    acl_change_loss * loss = nullptr;
};

// After what the tag `tag` hands down changed (its list, or what it inherits
// from the tags on itself): every entry it marks is settled
// (settle_inherited), and below each of those that is a tag and changed,
// every entry that one marks, and so on down the chain, each tag walked
// once. What a tag hands down through the tags that carry it then goes
// wherever it went, and comes wherever they are. The first failure stops
// the walk. `statement`, when given, is the GRANT or REVOKE whose change
// the walk hands down: an entry that refuses its settling is judged as
// left_by_refused_hand_down says.
yvo_error_t settle_below(node_client_base & handle, const alias<> & tag,
                         const statement_hand_down * statement = nullptr);

// settle_below of each entry of `entries` that is a tag.
yvo_error_t settle_below_tags(node_client_base & handle, std::span<const std::string> entries);
// settle_below of each of `tags`, known to be tags.
yvo_error_t settle_below_each(node_client_base & handle, std::span<const std::string> tags,
                              const statement_hand_down * statement = nullptr);

// After a change of the links of `entry` that stands: the entry is settled
// (a GRANT or a REVOKE on one of the tags it gained or lost may have been
// handed down beside the change, from a list read before it; a user who may
// not read the entry's list changed none of its links, and settles
// nothing), and, when it
// is a tag whose inherited sets the change or the settling wrote (`handed`:
// the change wrote some), the entries below it are (settle_below). A
// settling refused only for what tags other than `named` (those the change
// names that the entry carries once it stands) hand down leaves that to
// the change of those tags beside it, which writes it below them.
yvo_error_t settle_after_link_change(node_client_base & handle, const alias<> & entry, bool handed,
                                     std::span<const alias<>> named);

// After a GRANT or a REVOKE on `tag` changed what the entries of `reached`
// inherit: an entry whose link to the tag went meanwhile (a DETACH TAGS
// beside the statement, which read the tag's list before the change) is
// settled, so that it keeps nothing of a tag it no longer carries; and the
// change goes down the chain below each tag reached (settle_below, for
// `statement`).
yvo_error_t settle_after_hand_down(node_client_base & handle, const alias<> & tag,
                                   const tagged_entries_reached & reached,
                                   const statement_hand_down & statement);

// The users whose own set on an entry differs between two reads of its list:
// whom a change between them reached.
std::vector<auth::uid_t> changed_users(const auth::acl & before, const auth::acl & after);

} // namespace detail

// After a REVOKE of `revoked` from `user` on a tag: every entry the tag marks
// loses what the tag no longer hands down the user, and keeps what the tags
// it carries (this one included) still hand down. `holder` is the user's id,
// found by the change of the tag's list; without it the entries lose
// `revoked` as they are. One request an entry, each judged as
// send_acl_change_judged says; the first failure stops the walk, but for a
// refusal (access denied): the walk passes over such an entry and names it
// in `refused`.
yvo_error_t revoke_on_tagged_entries(transaction<node_client_base> & txn, const alias<> & tag,
                                     const std::string & user, std::optional<auth::uid_t> holder,
                                     std::uint64_t revoked, acl_change_loss & loss,
                                     std::vector<std::string> & refused);

} // namespace yvo::client
