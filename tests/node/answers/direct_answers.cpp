// The requests sent straight to one node by its endpoint, answered from that
// node's own entries whoever owns them on the ring (its backups:
// backup_answers.cpp).

#include "node/answers/alias_text.hpp"
#include "node/answers/answer_table.hpp"
#include "node/answers/families.hpp"
#include "node/wire_bytes.hpp"

#include "errors/map_error.hpp"
#include "serialization/protocol/direct_messages.hpp"

#include <yvo/error.h>

#include <string>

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

yvo_error_t apply(const direct::remove & message, answer_context & context, contents & store,
                  protocol::result &)
{
    if (store.entries.erase(alias_text(message.alias)) == 0) return yvo_e_alias_not_found;
    context.content.assign("\x00\x80", 2);
    return yvo_e_ok;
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
    table.add(direct::remove::number, serve<direct::remove>);
    table.add(direct::blob_put::number, serve<direct::blob_put>);
    table.add(direct::blob_update::number, serve<direct::blob_update>);
}

} // namespace yvo::test_node
