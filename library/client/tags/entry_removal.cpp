#include "client/tags/entry_removal.hpp"

#include "client/entries/affix_count.hpp"
#include "client/entries/metadata.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/requests/outcome.hpp"
#include "client/requests/single_request.hpp"
#include "client/requests/tracked_copy.hpp"
#include "client/requests/transaction_token.hpp"
#include "client/tags/table_buckets.hpp"
#include "client/tags/tag_grants.hpp"
#include "compression/compressor.hpp"
#include "errors/error_string.hpp"
#include "errors/serialization_error.hpp"
#include "network/client.hpp"
#include "records/entries/bucket_names.hpp"
#include "records/entries/tag_names.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/codec.hpp"
#include "serialization/protocol/common/removal_messages.hpp"
#include "serialization/static_int_codec.hpp"

#include <fmt/format.h>

#include <string>

namespace yvo::client {

namespace {

using kernel::entry_type;
using protocol::common::affix_kind;

// The stored type the owner reports: the first byte of the reply.
struct stored_type_reply
{
    perf_tracker & tracker;
    entry_type type = entry_type::undefined;

    yvo_error_t operator()(const chord::chord_carrier_reply & reply, const shared_buffer &)
    {
        const auto & result = reply.result;
        record_profile(tracker, result);
        if (result.error.failed()) return map_error(result.error, yvo_e_origin_system_remote);
        if (result.content.size() == 0) return yvo_e_invalid_reply;
        type = static_cast<entry_type>(*static_cast<const std::uint8_t *>(result.content.data()));
        return yvo_e_ok;
    }
};

boost::system::error_code decode_removal_info(slice payload, std::string & content)
{
    serialization::read_view input = payload;
    std::uint8_t removed_type = 0;
    if (auto error = serialization::decode(input, removed_type)) return error;
    std::uint8_t marker = 0;
    if (auto error = serialization::decode(input, marker)) return error;
    if (marker == 0x80) return {};
    if (marker != 0x04) return serialization::make_error_code(serialization::error::unexpected_byte);
    boost::asio::const_buffer bytes;
    if (auto error = serialization::decode(input, bytes)) return error;
    content.assign(static_cast<const char *>(bytes.data()), bytes.size());
    return {};
}

// The removal's reply: the content the entry had. A reply that does not
// decode still reports the node's success to the request path, so that a
// removal the node performed is committed; the decoding failure is kept
// apart and becomes the call's result once the transaction is done.
struct removal_reply
{
    perf_tracker & tracker;
    std::string content;
    yvo_error_t undecodable = yvo_e_ok;

    yvo_error_t operator()(const chord::chord_carrier_reply & reply, const shared_buffer &)
    {
        const auto & result = reply.result;
        record_profile(tracker, result);
        if (result.error.failed()) return map_error(result.error, yvo_e_origin_system_remote);
        if (result.content.size() == 0) {
            undecodable = yvo_e_invalid_reply;
            return yvo_e_ok;
        }
        content.clear();
        if (const auto error =
                decode_removal_info(slice{result.content.data(), result.content.size()}, content)) {
            content.clear();
            undecodable = map_error(error, yvo_e_origin_system_local);
        }
        return yvo_e_ok;
    }
};

struct removal_outcome
{
    yvo_error_t error = yvo_e_ok;
    std::string content;
    // The removal went through but its reply did not decode.
    yvo_error_t undecodable = yvo_e_ok;
    removal_reach reach = removal_reach::removed;
    // The removal of the entry's own tag links, by suffix on every node and
    // outside any commit set, failed: some of them may be gone.
    bool links_in_part = false;
};

removal_outcome removal_failure(yvo_error_t error, removal_reach reach)
{
    return {error, {}, yvo_e_ok, reach};
}

// An affix sent with its terminating zero.
boost::asio::const_buffer affix_bytes(const std::string & affix) noexcept
{
    return {affix.c_str(), affix.size() + 1};
}

// The steps sent one by one through the handle, outside any transaction.
struct standalone_steps
{
    static constexpr bool undoes_removal = false;
    node_client_base & handle;

    template <typename Message, typename Treat>
    yvo_error_t send(const alias<> & entry, const Message & m, Treat & t)
    {
        return send_request_process_reply(handle, entry.id, m, t);
    }
    yvo_error_t remove_affix(affix_kind kind, const std::string & affix)
    {
        return affix_remove(handle, kind, affix_bytes(affix));
    }
};

// The steps sent through a transaction: the single-entry requests carry its
// identity and the removed entry joins its commit set; the removals by
// affix carry its identity but stay out of the commit set.
struct transaction_steps
{
    // A failure rolls the entry's removal back.
    static constexpr bool undoes_removal = true;
    transaction<node_client_base> & txn;

    template <typename Message, typename Treat>
    yvo_error_t send(const alias<> & entry, const Message & m, Treat & t)
    {
        return send_request_process_reply(txn, entry, m, t);
    }
    yvo_error_t remove_affix(affix_kind kind, const std::string & affix)
    {
        return affix_remove(txn.handle(), txn.token(), kind, affix_bytes(affix));
    }
};

// Whether the removal takes away the links of a tag: a stored tag that the
// expected type accepts.
bool removes_tag_links(entry_type stored, entry_type expected) noexcept
{
    return stored == entry_type::tag && (expected == entry_type::undefined || expected == entry_type::tag);
}

bool removes_table_buckets(entry_type stored, entry_type expected) noexcept
{
    return stored == entry_type::ts && (expected == entry_type::undefined || expected == entry_type::ts);
}

// Whether the removal sends the removal of contents of its own before the
// entry's: a tag's links, a table's buckets.
bool removes_contents(entry_type stored, entry_type expected) noexcept
{
    return removes_tag_links(stored, expected) || removes_table_buckets(stored, expected);
}

// The links of a tag, or the buckets of a table, removed before the entry
// itself; any other stored type only when any type is accepted. A table's
// buckets go by their prefix unless another table's begin alike
// (`buckets_shared`): then one by one, by their names.
template <typename Steps>
yvo_error_t remove_contents(Steps & steps, node_client_base & handle, const alias<> & entry,
                            entry_type stored, entry_type expected, bool buckets_shared)
{
    const bool any = expected == entry_type::undefined;
    if (removes_tag_links(stored, expected))
        return steps.remove_affix(affix_kind::prefix, tag_leaf_prefix(slice{entry.name}));
    if (removes_table_buckets(stored, expected)) {
        (void)handle.ts_remove_table_from_cache(entry);
        if (buckets_shared) return remove_own_buckets_by_name(handle, entry);
        // With the dot: the buckets of "t" only, never those of "t.bkt2".
        return steps.remove_affix(affix_kind::prefix, compute_ts_bucket_prefix(slice{entry.name}).name + ".");
    }
    return any ? yvo_e_ok : yvo_e_incompatible_type;
}

// A tag hands its list down to the entries that carry it: the list and
// those entries are read before the links go, and the list is withdrawn
// from them once the tag is gone. A step that fails after the links went
// puts them back, the privileges they gave still in place, so that a
// failed removal can be made again and no privilege outlives its tag.
template <typename Steps, typename Message>
removal_outcome remove_and_untag_entry(Steps & steps, node_client_base & handle, const alias<> & entry,
                                       const Message & message, entry_type expected)
{
    detail::tag_grants grants;
    if (removal_looks_up_type(expected)) {
        stored_type_reply stored{handle.perf(), entry_type::undefined};
        const protocol::common::get_type_for_removal lookup{{}, alias_bytes(entry)};
        if (const yvo_error_t error = steps.send(entry, lookup, stored); is_failure(error))
            return removal_failure(error, removal_reach::nothing_sent);
        if (removes_tag_links(stored.type, expected))
            if (const yvo_error_t error = detail::read_tag_grants(handle, entry, grants); error != yvo_e_ok)
                return removal_failure(error, removal_reach::nothing_sent);
        bool buckets_shared = false;
        if (removes_table_buckets(stored.type, expected))
            if (const yvo_error_t error = find_bucket_prefix_sharers(handle, entry, buckets_shared);
                is_failure(error))
                return removal_failure(error, removal_reach::nothing_sent);
        if (const yvo_error_t error =
                remove_contents(steps, handle, entry, stored.type, expected, buckets_shared);
            is_failure(error)) {
            detail::put_links_back(handle, entry, grants);
            return removal_failure(error, removes_contents(stored.type, expected)
                                              ? removal_reach::contents
                                              : removal_reach::nothing_sent);
        }
    }
    // A refusal of the node ends the removal even when its code is only
    // informational (a comparand that does not match).
    removal_reply removed{handle.perf(), {}, yvo_e_ok};
    if (const yvo_error_t error = steps.send(entry, message, removed); error != yvo_e_ok) {
        detail::put_links_back(handle, entry, grants);
        return removal_failure(error, removal_reach::entry);
    }
    const yvo_error_t untagged = steps.remove_affix(affix_kind::suffix, tag_leaf_suffix(slice{entry.name}));
    if (untagged != yvo_e_ok) {
        // Outside a transaction the tag stays removed: what it handed down
        // goes all the same.
        if constexpr (Steps::undoes_removal)
            detail::put_links_back(handle, entry, grants);
        else
            (void)detail::withdraw_tag_grants(handle, entry, grants);
        return {untagged, std::move(removed.content), removed.undecodable, removal_reach::removed, true};
    }
    if (const yvo_error_t withdrawn = detail::withdraw_tag_grants(handle, entry, grants);
        withdrawn != yvo_e_ok)
        return removal_failure(withdrawn, removal_reach::removed);
    return {yvo_e_ok, std::move(removed.content), removed.undecodable};
}

// What a caller's finisher does with the outcome before the transaction
// ends: it may turn a success into a failure, which rolls the removal back.
using outcome_check = yvo_error_t (*)(removal_outcome &);

yvo_error_t accept_outcome(removal_outcome &)
{
    return yvo_e_ok;
}

// The transaction ends as a removal's must: a removal a node applied at once
// and whose commit, or rollback, that node never confirmed may stand, and
// the answer says so (finalize_standing_changes), never "Connection refused"
// or a time-out that would say the entry is still there.
template <typename Message>
outcome remove_in_own_transaction(node_client_base & handle, const alias<> & entry, const Message & message,
                                  entry_type expected, removal_outcome & removal,
                                  outcome_check check = accept_outcome)
{
    transaction_token token;
    if (const yvo_error_t error =
            token.initialize(handle, entry.id, ring_mapping::cached, uuid_generation::generate);
        is_failure(error))
        return outcome_of(error);
    transaction<node_client_base> txn{handle, std::move(token)};
    transaction_steps steps{txn};
    removal = remove_and_untag_entry(steps, handle, entry, message, expected);
    yvo_error_t result = removal.error;
    if (result == yvo_e_ok) result = check(removal);
    std::string note;
    result = finalize_standing_changes(txn, result, note);
    if (!note.empty()) return outcome::may_have(std::move(note), result);
    // The entry's links go by suffix on every node, outside the commit set:
    // a failure there leaves the entry (rolled back) with some of its links
    // gone, however the nodes answered.
    if (removal.links_in_part && is_failure(removal.error))
        return outcome::in_part(fmt::format(
            "Removing entry '{}': removing its tag links failed ({}); the entry is kept, but some of its tag "
            "links may have been removed. Read its tags before making the call again.",
            entry.name, error_string(removal.error)));
    // The removal itself timed out at its node: the rollback does not tell
    // what it did, as the request may still be on its way there and be
    // carried out after it. An answer that came back, even unreadable or
    // cut, says the node carried the request out before the rollback came,
    // which undid it.
    if (removal.reach == removal_reach::entry && removal.error == yvo_e_timeout)
        return outcome::may_have(lost_answer_note(
            handle, entry.id,
            change_words{fmt::format("Removing entry '{}'", entry.name),
                         "the entry may have been removed. Read the entry before making the call again",
                         "of the entry"},
            removal.error));
    if (result != yvo_e_ok) return outcome_of(result);
    return outcome_of(removal.undecodable);
}

protocol::common::remove remove_message(const alias<> & entry, entry_type expected)
{
    return {{}, alias_bytes(entry), static_cast<std::uint8_t>(expected)};
}

// Expands the content before the transaction ends: content that cannot be
// handed out rolls the removal back.
yvo_error_t expand_content(removal_outcome & outcome)
{
    if (outcome.content.empty()) return yvo_e_ok;
    compression::data_decompressor expander{slice{outcome.content}, {}, {}};
    expander.uncompress();
    if (expander.output.empty()) return yvo_e_invalid_reply;
    if (expander.storage)
        outcome.content.assign(reinterpret_cast<const char *>(expander.output.data()),
                               expander.output.size());
    return yvo_e_ok;
}

outcome get_and_remove(node_client_base & handle, const alias<> & entry, entry_type expected,
                       const void ** content, std::size_t * size)
{
    if (!handle.valid()) return outcome::not_done(yvo_e_invalid_handle);
    removal_outcome removal;
    const protocol::common::get_and_remove message{
        {}, alias_bytes(entry), static_cast<std::uint8_t>(expected)};
    auto removed = remove_in_own_transaction(handle, entry, message, expected, removal, expand_content);
    if (removed.code != yvo_e_ok) return removed;
    *content = track_copy(handle.objects(), slice{removal.content}, "associated buffer");
    *size = removal.content.size();
    return removed;
}

outcome remove_if(node_client_base & handle, const alias<> & entry, entry_type expected,
                  const void * comparand, std::size_t size)
{
    if (!handle.valid()) return outcome::not_done(yvo_e_invalid_handle);
    removal_outcome removal;
    const protocol::common::remove_if message{
        alias_bytes(entry), {comparand, size}, static_cast<std::uint8_t>(expected)};
    return remove_in_own_transaction(handle, entry, message, expected, removal);
}

} // namespace

bool removal_looks_up_type(entry_type expected) noexcept
{
    const auto code = static_cast<unsigned>(expected);
    switch (code) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 17:
    case 50:
        return false;
    default:
        return !((code >= 20 && code <= 24) || (code >= 30 && code <= 34));
    }
}

outcome remove_entry(node_client_base & handle, const alias<> & entry, entry_type expected)
{
    if (!handle.valid()) return outcome::not_done(yvo_e_invalid_handle);
    removal_outcome removal;
    return remove_in_own_transaction(handle, entry, remove_message(entry, expected), expected, removal);
}

yvo_error_t remove_entry_transactional(node_client_base & handle, transaction<node_client_base> & txn,
                                       const alias<> & entry, entry_type expected)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    transaction_steps steps{txn};
    const auto outcome =
        remove_and_untag_entry(steps, handle, entry, remove_message(entry, expected), expected);
    return is_failure(outcome.error) || outcome.undecodable == yvo_e_ok ? outcome.error : outcome.undecodable;
}

standalone_removal remove_entry_non_transactional(node_client_base & handle, const alias<> & entry,
                                                  entry_type expected)
{
    if (!handle.valid()) return {yvo_e_invalid_handle, removal_reach::nothing_sent};
    standalone_steps steps{handle};
    const auto outcome =
        remove_and_untag_entry(steps, handle, entry, remove_message(entry, expected), expected);
    return {is_failure(outcome.error) || outcome.undecodable == yvo_e_ok ? outcome.error
                                                                         : outcome.undecodable,
            outcome.reach};
}

outcome blob_get_and_remove(node_client_base & handle, const alias<> & entry, const void ** content,
                            std::size_t * size)
{
    return get_and_remove(handle, entry, entry_type::blob, content, size);
}

outcome string_get_and_remove(node_client_base & handle, const alias<> & entry, const char ** content,
                              std::size_t * size)
{
    const void * bytes = nullptr;
    auto result = get_and_remove(handle, entry, entry_type::string, &bytes, size);
    if (result.code == yvo_e_ok) *content = static_cast<const char *>(bytes);
    return result;
}

outcome blob_remove_if(node_client_base & handle, const alias<> & entry, const void * comparand,
                       std::size_t size)
{
    return remove_if(handle, entry, entry_type::blob, comparand, size);
}

outcome string_remove_if(node_client_base & handle, const alias<> & entry, const char * comparand,
                         std::size_t size)
{
    return remove_if(handle, entry, entry_type::string, comparand, size);
}

} // namespace yvo::client
