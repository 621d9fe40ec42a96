#pragma once

// What a call that changes the cluster did, as far as the client can tell:
// the one value a write or a definition call hands back, and that its caller
// (a statement's executor, a function of the flat interface) words once.
//
// - done: the change was made once; the code is 0 or informational.
// - not done: nothing changed; the code is the failure, which may be run again.
// - may have been done: once or not at all (a request that reached a node
//   and whose answer was lost, unreadable or late; a commit that a node has
//   not confirmed); `known` says what is known, and the call must not be
//   made again blindly.
// - done in part: some of the change stands; `known` says which part.
//
// No message's bytes depend on this value's shape: `known` holds the texts
// the callers have always been given.

#include "records/entries/id.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace yvo::client {

class node_client_base;
class security_store;

enum class outcome_kind : std::uint8_t
{
    done,
    not_done,
    may_have,
    in_part,
};

// For a change that may have been made: what the client found of the state
// the call asked for, once it looked. `found`: the cluster holds that state,
// but nothing tells whether this call made it (another client may have).
enum class asked_state : std::uint8_t
{
    unread,
    found,
    other,
};

struct outcome
{
    outcome_kind kind = outcome_kind::done;
    yvo_error_t code = yvo_e_ok;
    // What the caller is told beyond the code: empty for a plain success or
    // a failure the code says all of. A change judged done by the state it
    // found keeps here the loss of its first answer, which was logged.
    std::string known;
    asked_state state = asked_state::unread;

    static outcome done(yvo_error_t code = yvo_e_ok) { return {outcome_kind::done, code, {}, {}}; }
    static outcome not_done(yvo_error_t code, std::string known = {})
    {
        return {outcome_kind::not_done, code, std::move(known), {}};
    }
    static outcome may_have(std::string known, yvo_error_t code = yvo_e_partial_failure,
                            asked_state state = asked_state::unread)
    {
        return {outcome_kind::may_have, code, std::move(known), state};
    }
    static outcome in_part(std::string known, yvo_error_t code = yvo_e_partial_failure)
    {
        return {outcome_kind::in_part, code, std::move(known), {}};
    }

    bool made() const noexcept { return kind == outcome_kind::done; }
    bool unknown() const noexcept { return kind == outcome_kind::may_have || kind == outcome_kind::in_part; }
};

// A code alone: a success (informational codes too) is done, a failure not
// done.
outcome outcome_of(yvo_error_t code);

// The code of a call that reports through yvo::api_exception (the flat
// interface's frame makes its message the last error): an outcome that was
// not made and knows more than its code throws it.
yvo_error_t code_of(const outcome & outcome);

// Whether the request may have reached the node while its answer did not
// reach the client: the connection failed after sending, or the answer was
// late.
bool answer_lost(yvo_error_t code) noexcept;

// Whether the request reached the node, which may have carried it out,
// while the client cannot tell what it did: its answer was lost, or came
// back in a form the client cannot read (a bare result, a byte too many,
// another request's id, a message of another kind, an enciphered reply
// refused during the call on this thread: forged, played back or changed on
// the way, which fails as a login, reply_refusals_scope).
bool answer_unknown(yvo_error_t code) noexcept;

// While it lives, the call on this thread counts the replies the handle's
// secured sessions refuse (security_store::refused_replies), on any thread:
// a change whose call then fails as a login reached its node, whose answer
// the client could not trust.
class reply_refusals_scope
{
  public:
    explicit reply_refusals_scope(const security_store & store) noexcept;
    ~reply_refusals_scope();
    reply_refusals_scope(const reply_refusals_scope &) = delete;
    reply_refusals_scope & operator=(const reply_refusals_scope &) = delete;

  private:
    const security_store * outer_store_;
    std::uint64_t outer_before_;
};

// What a change is, for its messages.
struct change_words
{
    // "Creating table 'td'".
    std::string subject;
    // "the table may have been created".
    std::string may_have;
    // The node named when the ring cannot place the entry any more.
    const char * unplaced = "of the table";
};

// "Creating table 'td': the request reached node 127.0.0.1:2836 (The
// operation timed out.); its answer was lost", of the node that owns
// `entry`; "its answer could not be read" for an answer that came back
// unreadable.
std::string lost_answer_text(node_client_base & handle, const yvo::id & entry, const change_words & change,
                             yvo_error_t error);

// The same, then "; the table may have been created.".
std::string lost_answer_note(node_client_base & handle, const yvo::id & entry, const change_words & change,
                             yvo_error_t error);
// The same of a request sent to `node` ("127.0.0.1:2836") by its address.
std::string lost_answer_note(std::string_view node, const change_words & change, yvo_error_t error);

// "Putting blob 'b': the request went out again after a node answered that
// another node owns the entry, then node 127.0.0.1:2836 answered that the
// entry already exists, which the first request may have made; the blob may
// have been made.": a node that sends a request on may have carried it out
// first, its answer an earlier one played back on a plain link.
std::string redirected_put_note(node_client_base & handle, const yvo::id & entry,
                                const change_words & change);

// "Adding to integer 'a': node 127.0.0.1:2836 answered that another node
// owns the entry, and the ring did not name another owner; the answer may be
// an earlier one played back after the node carried the request out, so the
// request was not sent again; the addition may have been made.": a
// request that runs once, held back (request_builder::unconfirmed_redirect).
std::string unconfirmed_redirect_note(node_client_base & handle, const yvo::id & entry,
                                      const change_words & change);

// A change whose request reached the node and whose answer was lost or
// unreadable (answer_unknown(code)) may have been made; any other code is
// what it says.
outcome judge_answer(node_client_base & handle, const yvo::id & entry, const change_words & change,
                     yvo_error_t code);

} // namespace yvo::client
