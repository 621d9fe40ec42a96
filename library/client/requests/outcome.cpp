#include "client/requests/outcome.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/handle/security_material.hpp"
#include "errors/api_exception.hpp"
#include "errors/error_string.hpp"
#include "errors/result_code.hpp"
#include "errors/unapplied_failures.hpp"
#include "network/endpoint.hpp"

#include <fmt/format.h>

namespace yvo::client {

namespace {

// "127.0.0.1:2836", the node that owns the entry.
std::string owner_text(node_client_base & handle, const yvo::id & entry, const char * unplaced)
{
    chord::node_info node;
    if (handle.find_successor(entry, chord::carrier_type::none, node, false)) return unplaced;
    return boost::asio::ip::to_string(node.endpoint);
}

} // namespace

outcome outcome_of(yvo_error_t code)
{
    return is_failure(code) ? outcome::not_done(code) : outcome::done(code);
}

yvo_error_t code_of(const outcome & outcome)
{
    if (outcome.made() || outcome.known.empty()) return outcome.code;
    throw api_exception(outcome.code, log::level::error, "{}", outcome.known);
}

bool answer_lost(yvo_error_t code) noexcept
{
    return is_failure(code) && error_origin(code) == yvo_e_origin_connection && !request_never_applied(code);
}

namespace {

// The refusals counted for the call on this thread (reply_refusals_scope).
thread_local const security_store * call_store = nullptr;
thread_local std::uint64_t call_refused_before = 0;

// An answer that came back and could not be read or trusted.
bool answer_unreadable(yvo_error_t code) noexcept
{
    if (code == yvo_e_invalid_reply) return true;
    return code == yvo_e_login_failed && call_store != nullptr &&
           call_store->refused_replies() != call_refused_before;
}

} // namespace

reply_refusals_scope::reply_refusals_scope(const security_store & store) noexcept
    : outer_store_{call_store}, outer_before_{call_refused_before}
{
    call_store = &store;
    call_refused_before = store.refused_replies();
}

reply_refusals_scope::~reply_refusals_scope()
{
    call_store = outer_store_;
    call_refused_before = outer_before_;
}

bool answer_unknown(yvo_error_t code) noexcept
{
    return answer_lost(code) || answer_unreadable(code);
}

namespace {

std::string lost_answer_text(std::string_view node, const change_words & change, yvo_error_t error)
{
    return fmt::format("{}: the request reached node {} ({}); its answer {}", change.subject, node,
                       error_string(error), answer_unreadable(error) ? "could not be read" : "was lost");
}

} // namespace

std::string lost_answer_text(node_client_base & handle, const yvo::id & entry, const change_words & change,
                             yvo_error_t error)
{
    return lost_answer_text(owner_text(handle, entry, change.unplaced), change, error);
}

std::string lost_answer_note(node_client_base & handle, const yvo::id & entry, const change_words & change,
                             yvo_error_t error)
{
    return fmt::format("{}; {}.", lost_answer_text(handle, entry, change, error), change.may_have);
}

std::string lost_answer_note(std::string_view node, const change_words & change, yvo_error_t error)
{
    return fmt::format("{}; {}.", lost_answer_text(node, change, error), change.may_have);
}

std::string redirected_put_note(node_client_base & handle, const yvo::id & entry, const change_words & change)
{
    return fmt::format("{}: the request went out again after a node answered that another node owns the "
                       "entry, then node {} answered that the entry already exists, which the first request "
                       "may have made; {}.",
                       change.subject, owner_text(handle, entry, change.unplaced), change.may_have);
}

std::string unconfirmed_redirect_note(node_client_base & handle, const yvo::id & entry,
                                      const change_words & change)
{
    return fmt::format("{}: node {} answered that another node owns the entry, and the ring did not name "
                       "another owner; the answer may be an earlier one played back after the node carried "
                       "the request out, so the request was not sent again; {}.",
                       change.subject, owner_text(handle, entry, change.unplaced), change.may_have);
}

outcome judge_answer(node_client_base & handle, const yvo::id & entry, const change_words & change,
                     yvo_error_t code)
{
    if (!answer_unknown(code)) return outcome_of(code);
    return outcome::may_have(lost_answer_note(handle, entry, change, code));
}

} // namespace yvo::client
