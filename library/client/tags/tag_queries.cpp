#include "client/tags/tag_queries.hpp"

#include "client/entries/affix_count.hpp"
#include "client/entries/alias_search.hpp"
#include "client/entries/metadata.hpp"
#include "client/entries/metadata_batch.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/requests/single_request.hpp"
#include "client/requests/transaction_token.hpp"
#include "client/requests/transaction_treatments.hpp"
#include "client/tags/entry_type_lookup.hpp"
#include "log/emit.hpp"
#include "network/client.hpp"
#include "records/entries/tag_names.hpp"

#include <algorithm>
#include <limits>

namespace yvo::client {

namespace {

using kernel::entry_type;
using protocol::common::affix_kind;

constexpr std::int64_t every_alias = std::numeric_limits<std::int64_t>::max();

// The links found by `affix`, read back with `parse`; no link at all is
// an empty list.
template <typename Parse>
yvo_error_t links_by_affix(node_client_base & handle, affix_kind kind, const std::string & affix,
                           std::vector<std::string> & out, Parse parse)
{
    aliases_list found;
    const yvo_error_t searched = affix_get(
        handle, kind, boost::asio::const_buffer{affix.data(), affix.size()}, every_alias, found, false);
    if (searched == yvo_e_alias_not_found) return yvo_e_ok;
    if (is_failure(searched)) return searched;
    std::vector<std::string> kept;
    for (const auto & result : found.entries()) {
        const auto link = name_text(slice{result.alias.data(), result.alias.size()});
        std::string parsed;
        if (parse(link.data(), link.data() + link.size(), parsed))
            kept.push_back(std::move(parsed));
        else
            log::emit(log::level::warning, "*** cannot parse tag link {}", link);
    }
    out = std::move(kept);
    return yvo_e_ok;
}

kernel::search_result result_of(const std::string & alias, entry_type type)
{
    kernel::search_result result;
    result.alias = yvo::buffer{slice{alias.c_str(), alias.size() + 1}};
    result.type = type;
    return result;
}

// Runs `body` in a transaction of its own opened on `id`, finalized with
// its result.
template <typename Body>
yvo_error_t in_own_transaction(node_client_base & handle, const yvo::id & id, bool informational_stops,
                               Body && body)
{
    transaction_token token;
    const yvo_error_t opened = token.initialize(handle, id, ring_mapping::cached, uuid_generation::generate);
    if (informational_stops ? opened != yvo_e_ok : is_failure(opened)) return opened;
    transaction<node_client_base> txn{handle, std::move(token)};
    return txn.finalize(body(txn));
}

} // namespace

alias<> compute_tag_link_alias(const alias<> & tag, const alias<> & entry)
{
    return yvo::compute_tag_link_alias(slice{tag.name}, slice{entry.name});
}

yvo_error_t has_tag(node_client_base & handle, const alias<> & entry, const alias<> & tag)
{
    const yvo_error_t link = check_if_exists(handle, compute_tag_link_alias(tag, entry));
    if (link == yvo_e_ok) return check_if_exists(handle, entry);
    if (link != yvo_e_alias_not_found) return link;
    return detail::missing_link_error(handle, entry, tag);
}

yvo_error_t detail::missing_link_error(node_client_base & handle, const alias<> & entry, const alias<> & tag)
{
    const auto found = detail::get_type(handle, tag);
    // A look-up that failed (its answer lost, late or refused) says nothing
    // of the tag's kind: its own failure is the answer, never "another kind
    // of entry", which would send the caller after a cause that is not so.
    if (found.error != yvo_e_alias_not_found && is_failure(found.error)) return found.error;
    if (found.error == yvo_e_alias_not_found || found.type == entry_type::tag) {
        const yvo_error_t exists = check_if_exists(handle, entry);
        return exists == yvo_e_ok ? yvo_e_tag_not_set : exists;
    }
    return yvo_e_incompatible_type;
}

namespace {

bool same_entry(const kernel::entry_metadata & left, const kernel::entry_metadata & right) noexcept
{
    return left.type == right.type && left.last_modification == right.last_modification;
}

// The links of one entry, read between two reads of its description that
// find the same entry: a removal takes the entry first and its links after
// (DROP TABLE, yvo_remove), and a table made again under its name is
// another entry (its last change differs), so that an entry the same on
// both sides had every link the listing found, and no other, while it was
// read. (A table made with tags is seen, within a transaction, only once
// its links stand.) Read again while the entry changes beside it; a
// conflict once it kept changing.
yvo_error_t linked_tags_of_one_entry(node_client_base & handle, transaction<node_client_base> & txn,
                                     const alias<> & entry, std::vector<std::string> & out)
{
    constexpr int reads = 3;
    for (int read = 0; read < reads; ++read) {
        kernel::entry_metadata before;
        if (const yvo_error_t error = detail::read_metadata(txn, entry, before); error != yvo_e_ok)
            return error;
        std::vector<std::string> tags;
        if (const yvo_error_t error = detail::linked_tags(handle, entry, tags); error != yvo_e_ok)
            return error;
        kernel::entry_metadata after;
        if (const yvo_error_t error = detail::read_metadata(txn, entry, after); error != yvo_e_ok)
            return error;
        if (!same_entry(before, after)) continue;
        out = std::move(tags);
        return yvo_e_ok;
    }
    log::emit(log::level::warning, "the tags of '{}' were read {} times while the entry changed beside them",
              entry.name, reads);
    return yvo_e_conflict;
}

} // namespace

yvo_error_t get_tags_aliases(node_client_base & handle, transaction<node_client_base> & txn,
                             const alias<> & entry, std::vector<std::string> & out)
{
    const protocol::common::get_metadata check{{}, alias_bytes(entry)};
    treatment::status_only status{handle.perf()};
    const yvo_error_t exists =
        send_request_process_reply(txn, entry, check, status, chord::carrier_type::tag_test);
    if (is_failure(exists)) return exists;
    return detail::linked_tags(handle, entry, out);
}

yvo_error_t detail::linked_tags(node_client_base & handle, const alias<> & entry,
                                std::vector<std::string> & out)
{
    return links_by_affix(handle, affix_kind::suffix, tag_leaf_suffix(slice{entry.name}), out,
                          &tag_link_parser::get_tag_alias);
}

yvo_error_t detail::tagged_entries(node_client_base & handle, const alias<> & tag,
                                   std::vector<std::string> & out)
{
    return links_by_affix(handle, affix_kind::prefix, tag_leaf_prefix(slice{tag.name}), out,
                          &tag_link_parser::get_entry_alias);
}

yvo_error_t get_tags(node_client_base & handle, const alias<> & entry, aliases_list & out)
{
    if (!out.empty()) return yvo_e_invalid_argument;
    return in_own_transaction(handle, entry.id, true, [&](transaction<node_client_base> & txn) {
        std::vector<std::string> tags;
        if (const yvo_error_t error = linked_tags_of_one_entry(handle, txn, entry, tags); error != yvo_e_ok)
            return error;
        std::vector<kernel::search_result> results;
        results.reserve(tags.size());
        for (const auto & tag : tags)
            results.push_back(result_of(tag, entry_type::tag_leaf));
        std::sort(results.begin(), results.end());
        out.add_sorted(results);
        out.update_pointers();
        return yvo_e_ok;
    });
}

yvo_error_t get_tagged_aliases(transaction<node_client_base> & txn, const alias<> & tag,
                               std::vector<std::string> & out)
{
    const auto found = detail::get_type(txn, tag);
    if (found.error == yvo_e_alias_not_found) return yvo_e_ok;
    if (found.error != yvo_e_ok) return found.error;
    if (found.type != entry_type::tag) return yvo_e_incompatible_type;
    return detail::tagged_entries(txn.handle(), tag, out);
}

yvo_error_t get_tagged(node_client_base & handle, const alias<> & tag, aliases_list & out)
{
    if (!out.empty()) return yvo_e_invalid_argument;
    return in_own_transaction(handle, tag.id, false, [&](transaction<node_client_base> & txn) {
        std::vector<std::string> entries;
        if (const yvo_error_t error = get_tagged_aliases(txn, tag, entries); is_failure(error)) return error;
        if (entries.empty()) return yvo_e_ok;
        std::vector<kernel::search_result> results;
        if (const yvo_error_t error = get_metadata(handle, txn.token(), entries, results); is_failure(error))
            return error;
        std::sort(results.begin(), results.end());
        out.add_sorted(results);
        out.update_pointers();
        return yvo_e_ok;
    });
}

tl::expected<std::vector<std::uint64_t>, yvo_error_t>
count_tagged(node_client_base & handle, const transaction_token & token, std::span<const slice> tags,
             std::uint64_t max_cardinality, bool approximate)
{
    std::vector<std::string> prefixes;
    prefixes.reserve(tags.size());
    for (const auto & tag : tags)
        prefixes.push_back(tag_leaf_prefix(tag));
    std::vector<boost::asio::const_buffer> affixes;
    affixes.reserve(prefixes.size());
    for (const auto & prefix : prefixes)
        affixes.emplace_back(prefix.data(), prefix.size());
    std::vector<std::uint64_t> counts;
    const yvo_error_t error =
        affix_count(handle, token, affix_kind::prefix, affixes, max_cardinality, false, approximate, counts);
    if (error != yvo_e_ok) return tl::unexpected(error);
    return counts;
}

} // namespace yvo::client
