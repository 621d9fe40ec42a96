// The requests sent straight to one node by its endpoint, answered from that
// node's own entries whoever owns them on the ring (its backups:
// backup_answers.cpp). A removal takes the entry's tag links (and a tag's
// own links) with it, on whichever node keeps them, as a removal through the
// ring does.

#include "node/answers/alias_text.hpp"
#include "node/answers/answer_table.hpp"
#include "node/answers/families.hpp"
#include "node/wire_bytes.hpp"

#include "errors/map_error.hpp"
#include "node/stores/affix_erase.hpp"
#include "records/entries/tag_names.hpp"
#include "serialization/protocol/direct_messages.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

namespace yvo::test_node {
namespace {

namespace direct = protocol::direct;
using contents = entry_store::contents;

yvo_error_t apply(const direct::get & message, answer_context & context, contents & store,
                  protocol::result & result)
{
    const auto found = store.entries.find(alias_text(message.alias));
    if (found == store.entries.end()) return yvo_e_alias_not_found;
    if (found->second.type != message.entry_type) return yvo_e_incompatible_type;
    if (found->second.type == 1)
        result.value = static_cast<std::uint64_t>(found->second.integer);
    else
        context.content = found->second.bytes;
    return yvo_e_ok;
}

template <typename Id>
yvo_error_t apply(const direct::integer_message<Id> & message, answer_context &, contents & store,
                  protocol::result & result)
{
    const std::string alias = alias_text(message.alias);
    const auto found = store.entries.find(alias);
    const bool exists = found != store.entries.end();
    if (exists && found->second.type != 1) return yvo_e_incompatible_type;
    if constexpr (Id::number == direct::int_put::number) {
        if (exists) return yvo_e_alias_already_exists;
    } else if constexpr (Id::number == direct::int_add::number) {
        if (!exists) return yvo_e_alias_not_found;
        found->second.integer = static_cast<std::int64_t>(static_cast<std::uint64_t>(found->second.integer) +
                                                          static_cast<std::uint64_t>(message.value));
        result.value = static_cast<std::uint64_t>(found->second.integer);
        return yvo_e_ok;
    }
    result.value = exists ? 0 : 1;
    auto & entry = store.entries[alias];
    entry.type = 1;
    entry.integer = message.value;
    return yvo_e_ok;
}

template <typename Id>
yvo_error_t apply(const direct::blob_message<Id> & message, answer_context &, contents & store,
                  protocol::result & result)
{
    const std::string alias = alias_text(message.alias);
    const auto found = store.entries.find(alias);
    const bool exists = found != store.entries.end();
    if (exists && found->second.type != 0) return yvo_e_incompatible_type;
    if (Id::number == direct::blob_put::number && exists) return yvo_e_alias_already_exists;
    result.value = exists ? 0 : 1;
    auto & entry = store.entries[alias];
    entry.type = 0;
    entry.bytes.assign(static_cast<const char *>(message.content.data()), message.content.size());
    return yvo_e_ok;
}

constexpr std::uint8_t tag_type = 5;

// The removed entry's type; none when the node does not hold it.
std::optional<std::uint8_t> remove_entry(const std::string & alias, answer_context & context)
{
    return context.entries().with_contents([&](contents & store) -> std::optional<std::uint8_t> {
        const auto found = store.entries.find(alias);
        if (found == store.entries.end()) return std::nullopt;
        const std::uint8_t type = found->second.type;
        store.entries.erase(found);
        return type;
    });
}

// The links live on the nodes that own their names; each store is changed
// under its own lock, one after another.
void remove_links(const std::string & alias, bool tag, answer_context & context)
{
    const std::string suffix = tag_leaf_suffix(slice{alias});
    const std::string prefix = tag ? tag_leaf_prefix(slice{alias}) : std::string{};
    for (auto & node : context.data.entries)
        node.with_contents([&](contents & store) {
            erase_with_affix(store.entries, suffix, true, [](const std::string &) {});
            if (tag) erase_with_affix(store.entries, prefix, false, [](const std::string &) {});
        });
}

void serve_remove(const chord::chord_carrier_request & request, answer_context & context,
                  chord::chord_carrier_reply & reply)
{
    direct::remove message;
    if (!decode_or_refuse(request, message, reply)) return;
    const std::string alias = alias_text(message.alias);
    const auto removed = remove_entry(alias, context);
    if (!removed) {
        reply.result.error = client::map_error(yvo_e_alias_not_found);
        return;
    }
    remove_links(alias, *removed == tag_type, context);
    context.content.assign("\x00\x80", 2);
}

yvo_error_t apply(const direct::get_by_affix & message, answer_context & context, contents & store,
                  protocol::result &)
{
    const std::string affix = alias_text(message.affix);
    std::vector<std::pair<std::string, std::uint8_t>> found;
    for (const auto & [alias, entry] : store.entries)
        if (found.size() < message.max_count && alias.starts_with(affix))
            found.emplace_back(alias, entry.type);
    if (found.empty()) return yvo_e_alias_not_found;
    context.content += varint(found.size());
    for (const auto & [alias, type] : found) {
        context.content += varint(alias.size());
        context.content += alias;
        context.content.push_back(static_cast<char>(type));
    }
    return yvo_e_ok;
}

template <typename Message>
void serve(const chord::chord_carrier_request & request, answer_context & context,
           chord::chord_carrier_reply & reply)
{
    Message message;
    if (!decode_or_refuse(request, message, reply)) return;
    // A node keeps one entry under a name: a bucket's is not a blob's or an
    // integer's to write.
    if constexpr (!std::is_same_v<Message, direct::get> && !std::is_same_v<Message, direct::get_by_affix>)
        if (context.data.pushes.at(context.node).holds_entry(alias_text(message.alias))) {
            reply.result.error = client::map_error(yvo_e_incompatible_type);
            return;
        }
    reply.result.error = client::map_error(context.entries().with_contents(
        [&](contents & store) { return apply(message, context, store, reply.result); }));
}

} // namespace

void add_direct_answers(answer_table & table)
{
    table.add(direct::get::number, serve<direct::get>);
    table.add(direct::get_by_affix::number, serve<direct::get_by_affix>);
    table.add(direct::int_put::number, serve<direct::int_put>);
    table.add(direct::int_update::number, serve<direct::int_update>);
    table.add(direct::int_add::number, serve<direct::int_add>);
    table.add(direct::remove::number, serve_remove);
    table.add(direct::blob_put::number, serve<direct::blob_put>);
    table.add(direct::blob_update::number, serve<direct::blob_update>);
}

} // namespace yvo::test_node
