// Searches of a node's own entries: by prefix or suffix, by both, by type,
// and counts by affix. The time-series tables a node owns (the owner of the
// table's name) are entries among the others, as on a cluster: searches
// list them and counts count them; so are the shard entries (buckets) it
// stores, for a search or a count by affix. The node's plain choices: a search with no match is
// answered "alias not found"; results come sorted by alias; odd-numbered
// nodes send each alias with its terminating zero and even-numbered ones
// without it (nodes differ in this, and the client must cope); a listing by
// affix skips as many matches as its offset says (a type listing ignores
// it); a count is exact whatever the approximate flag says; a content
// scan matches plain patterns as byte strings and regular expressions in the
// ECMAScript dialect (blobs for the blob scan, strings for the string
// scan), and returns at most the count asked for (none asked:
// none returned, the node's "not found"). On a secured node a listing,
// a count and a scan answer only the entries the user may read
// (entry_rights.hpp), as the names and contents of the others are theirs.

#include "node/answers/answer_table.hpp"
#include "node/answers/entry_rights.hpp"
#include "node/answers/families.hpp"
#include "node/stores/entry_store.hpp"
#include "node/wire_bytes.hpp"

#include "errors/map_error.hpp"
#include "records/entries/entry_type.hpp"
#include "records/entries/id.hpp"
#include "serialization/protocol/blob_scan.hpp"
#include "serialization/protocol/common/search_messages.hpp"
#include "serialization/protocol/string_scan.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::test_node {
namespace {

using contents = entry_store::contents;

std::string_view text_of(const boost::asio::const_buffer & bytes)
{
    std::string_view text{static_cast<const char *>(bytes.data()), bytes.size()};
    if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    return text;
}

bool has_affix(std::string_view alias, std::string_view affix, std::uint8_t kind)
{
    return kind == 2 ? alias.ends_with(affix) : alias.starts_with(affix);
}

// The entries the filter keeps, at most `max_count`, as a search reply.
// `tables`: the time-series tables this node owns, which live in the shared
// table store rather than among the node's entries and are listed with them;
// `buckets`: the shard entries of this node's push store, listed as a
// bucket (the type its metadata reports).
template <typename Filter>
yvo_error_t answer_matches(answer_context & context, std::uint64_t max_count, Filter && keep,
                           std::uint64_t offset = 0, const std::vector<std::string> & tables = {},
                           const std::vector<std::string> & buckets = {})
{
    std::map<std::string, std::uint8_t, std::less<>> listed;
    context.entries().with_contents([&](contents & store) {
        for (const auto & [alias, entry] : store.entries)
            listed.emplace(alias, entry.type);
    });
    for (const std::string & table : tables)
        listed.emplace(table, static_cast<std::uint8_t>(kernel::entry_type::ts));
    for (const std::string & bucket : buckets)
        listed.emplace(bucket, static_cast<std::uint8_t>(kernel::entry_type::double_column));
    std::vector<std::pair<std::string, std::uint8_t>> found;
    std::uint64_t skipped = 0;
    entry_reads reads{context};
    for (const auto & [alias, type] : listed) {
        if (found.size() >= max_count || !keep(alias, type) || !reads.allowed(alias)) continue;
        if (skipped < offset) {
            ++skipped;
            continue;
        }
        found.emplace_back(alias, type);
    }
    if (found.empty()) return yvo_e_alias_not_found;
    const bool terminated = context.node % 2 == 1;
    std::string & out = context.content;
    out += varint(found.size());
    for (const auto & [alias, type] : found) {
        out += varint(alias.size() + (terminated ? 1 : 0));
        out += alias;
        if (terminated) out.push_back('\0');
        out.push_back(static_cast<char>(type));
    }
    return yvo_e_ok;
}

// The tables this node owns, but for those another transaction made and
// has not yet precommitted (unended_creations.hpp), which a listing within
// a transaction does not see.
std::vector<std::string> owned_tables(const chord::chord_carrier_request & request, answer_context & context)
{
    const std::string reader = sending_transaction_key(request.uuid);
    std::vector<std::string> owned;
    for (std::string & name : context.data.tables.names())
        if (context.data.shared_ring.owner_of(compute_alias_id(name)) == context.node &&
            !context.data.tables.hidden_from(name, reader))
            owned.push_back(std::move(name));
    return owned;
}

// The shard entries of this node with the affix: entries as any other on a
// cluster, found by an affix search and counted by an affix count.
std::vector<std::string> bucket_entries(answer_context & context, const boost::asio::const_buffer & affix,
                                        std::uint8_t kind)
{
    return context.data.pushes.at(context.node).entry_names_with_affix(text_of(affix), kind == 2);
}

template <typename Message>
void serve_search(const chord::chord_carrier_request & request, answer_context & context,
                  chord::chord_carrier_reply & reply)
{
    Message message;
    if (!decode_or_refuse(request, message, reply)) return;
    yvo_error_t outcome = yvo_e_ok;
    if constexpr (std::is_same_v<Message, protocol::common::get_by_type>) {
        outcome = answer_matches(
            context, message.max_count,
            [&](const std::string &, std::uint8_t type) { return type == message.entry_type; }, 0,
            owned_tables(request, context));
    } else if constexpr (std::is_same_v<Message, protocol::common::get_by_affix>) {
        std::uint64_t offset = message.offset;
        if (auto & times = context.faults.listings_from_start; times != 0) {
            --times;
            offset = 0;
        }
        outcome = answer_matches(
            context, message.max_count,
            [&](const std::string & alias, std::uint8_t) {
                return has_affix(alias, text_of(message.affix), message.affix_type);
            },
            offset, owned_tables(request, context),
            bucket_entries(context, message.affix, message.affix_type));
        // A node without a match answers an empty list, not a failure.
        if (outcome == yvo_e_alias_not_found) {
            context.content = varint(0);
            outcome = yvo_e_ok;
        }
    } else {
        outcome = answer_matches(
            context, message.max_count,
            [&](const std::string & alias, std::uint8_t) {
                return alias.starts_with(text_of(message.prefix)) && alias.ends_with(text_of(message.suffix));
            },
            0, owned_tables(request, context));
    }
    reply.result.error = client::map_error(outcome);
}

template <typename Message, std::uint8_t scanned_type>
void serve_scan(const chord::chord_carrier_request & request, answer_context & context,
                chord::chord_carrier_reply & reply)
{
    Message message;
    if (!decode_or_refuse(request, message, reply)) return;
    const std::string pattern{static_cast<const char *>(message.pattern.data()), message.pattern.size()};
    const bool regex = message.type == static_cast<std::uint8_t>(protocol::blob::pattern_type::regex);
    std::regex expression;
    if (regex) {
        try {
            expression = std::regex{pattern};
        } catch (const std::regex_error &) {
            reply.result.error = client::map_error(yvo_e_invalid_argument);
            return;
        }
    }
    const auto wanted = static_cast<std::int64_t>(message.max_count);
    std::map<std::string, std::string> blobs;
    context.entries().with_contents([&](contents & store) {
        for (const auto & [alias, entry] : store.entries)
            if (entry.type == scanned_type) blobs.emplace(alias, entry.bytes);
    });
    reply.result.error =
        client::map_error(answer_matches(context, wanted < 0 ? 0 : static_cast<std::uint64_t>(wanted),
                                         [&](const std::string & alias, std::uint8_t) {
                                             const auto blob = blobs.find(alias);
                                             if (blob == blobs.end()) return false;
                                             return regex ? std::regex_search(blob->second, expression)
                                                          : blob->second.find(pattern) != std::string::npos;
                                         }));
}

void serve_count(const chord::chord_carrier_request & request, answer_context & context,
                 chord::chord_carrier_reply & reply)
{
    protocol::common::count_by_affix message;
    if (!decode_or_refuse(request, message, reply)) return;
    std::vector<std::string> names = owned_tables(request, context);
    context.entries().with_contents([&](contents & store) {
        for (const auto & [alias, entry] : store.entries)
            names.push_back(alias);
    });
    for (std::string & bucket : bucket_entries(context, message.affix, message.affix_type))
        names.push_back(std::move(bucket));
    // Counted as the listing lists them: those the user may read.
    entry_reads reads{context};
    std::uint64_t count = 0;
    for (const std::string & alias : names)
        if (count < message.max_cardinality && has_affix(alias, text_of(message.affix), message.affix_type) &&
            reads.allowed(alias))
            ++count;
    reply.result.value = context.faults.affix_count.value_or(count);
}

} // namespace

void add_search_answers(answer_table & table)
{
    namespace c = protocol::common;
    // A listing reads the node's entries, the tables and its push store,
    // each in one locked call, as a cluster's node lists what it holds while
    // it serves writes: it does not wait for the reads the other nodes answer.
    constexpr auto beside = answer_scope::beside_others;
    table.add(c::get_by_type::number, serve_search<c::get_by_type>, beside);
    table.add(c::get_by_affix::number, serve_search<c::get_by_affix>, beside);
    table.add(c::get_by_prefix_suffix::number, serve_search<c::get_by_prefix_suffix>, beside);
    table.add(c::count_by_affix::number, serve_count, beside);
    table.add(protocol::blob::scan::number, serve_scan<protocol::blob::scan, 0>);
    table.add(protocol::string::scan::number, serve_scan<protocol::string::scan, 12>);
}

} // namespace yvo::test_node
