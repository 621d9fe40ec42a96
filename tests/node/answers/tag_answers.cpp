// Removal of entries and the tags of entries, answered from the node's entry
// store. The node's plain choices: a removal expecting a type other than 255
// refuses an entry of another type ("incompatible type"); a table is any
// node's to remove (the tables are one store); removal by prefix or suffix
// removes the node's own entries whose alias has the affix, the shard
// entries of its push store (table buckets) among them; a stamped removal of an entry keeps it
// until its transaction ends, for a rollback to put back.

#include "node/answers/alias_text.hpp"
#include "node/answers/answer_table.hpp"
#include "node/answers/families.hpp"
#include "node/stores/affix_erase.hpp"
#include "node/wire_bytes.hpp"

#include "errors/map_error.hpp"
#include "serialization/protocol/common/removal_messages.hpp"
#include "serialization/protocol/tag_messages.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <string>

namespace yvo::test_node {
namespace {

using removal_contents = entry_store::contents;

constexpr std::uint8_t any_entry_type = 255;
constexpr std::uint8_t table_entry_type = 18;

void note_removal_participant(removal_contents & store, const chord::chord_carrier_request & request)
{
    if (!(request.uuid == yvo::uuid{})) store.open.insert(transaction_key(request.uuid));
}

// The removal reply: the removed type, then 0x80 (no content) or 0x04 and
// the content as a byte string.
void removal_info(std::string & out, std::uint8_t type, const std::string * content)
{
    out.assign(1, static_cast<char>(type));
    if (content == nullptr || content->empty()) {
        out.push_back('\x80');
        return;
    }
    out.push_back('\x04');
    out += varint(content->size());
    out += *content;
}

template <typename Message>
void serve_removal_message(const chord::chord_carrier_request & request, answer_context & context,
                           chord::chord_carrier_reply & reply,
                           yvo_error_t (*apply)(const Message &, const chord::chord_carrier_request &,
                                                answer_context &, removal_contents &))
{
    Message message;
    if (!decode_or_refuse(request, message, reply)) return;
    const yvo_error_t outcome = context.entries().with_contents(
        [&](removal_contents & store) { return apply(message, request, context, store); });
    reply.result.error = client::map_error(outcome);
}

yvo_error_t stored_type(const protocol::common::get_type_for_removal & message,
                        const chord::chord_carrier_request &, answer_context & context,
                        removal_contents & store)
{
    const std::string alias = alias_text(message.name);
    if (const auto found = store.entries.find(alias); found != store.entries.end()) {
        context.content.assign(1, static_cast<char>(found->second.type));
        return yvo_e_ok;
    }
    if (context.data.tables.find(alias)) {
        context.content.assign(1, static_cast<char>(table_entry_type));
        return yvo_e_ok;
    }
    return yvo_e_alias_not_found;
}

// Removes the entry the message names when its type is the expected one;
// `keep` may refuse it after looking at it. The content goes into the reply
// when `with_content`.
template <typename Message, typename Keep>
yvo_error_t remove_named(const Message & message, std::uint8_t expected,
                         const chord::chord_carrier_request & request, answer_context & context,
                         removal_contents & store, bool with_content, Keep && keep)
{
    const std::string alias = alias_text(message.name);
    const auto found = store.entries.find(alias);
    if (found == store.entries.end()) {
        if ((expected == any_entry_type || expected == table_entry_type) && context.data.tables.find(alias)) {
            // Its buckets are entries of their own, which the client removes
            // before the table, as on a cluster: the table's entry goes alone.
            context.data.tables.remove(alias);
            removal_info(context.content, table_entry_type, nullptr);
            return yvo_e_ok;
        }
        return yvo_e_alias_not_found;
    }
    if (expected != any_entry_type && expected != found->second.type) return yvo_e_incompatible_type;
    if (const yvo_error_t refused = keep(found->second); refused != yvo_e_ok) return refused;
    // Asked with the carrier bit 4, the reply carries no content.
    if (!chord::has_bits(request.carrier_type, chord::carrier_type::tag_test))
        removal_info(context.content, found->second.type, with_content ? &found->second.bytes : nullptr);
    if (!(request.uuid == yvo::uuid{}))
        store.removed[transaction_key(request.uuid)].insert_or_assign(alias, found->second);
    store.entries.erase(found);
    note_removal_participant(store, request);
    return yvo_e_ok;
}

yvo_error_t accept_any(const entry_store::stored &)
{
    return yvo_e_ok;
}

yvo_error_t remove_entry(const protocol::common::remove & message,
                         const chord::chord_carrier_request & request, answer_context & context,
                         removal_contents & store)
{
    return remove_named(message, message.byte, request, context, store, false, accept_any);
}

yvo_error_t get_and_remove(const protocol::common::get_and_remove & message,
                           const chord::chord_carrier_request & request, answer_context & context,
                           removal_contents & store)
{
    return remove_named(message, message.byte, request, context, store, true, accept_any);
}

yvo_error_t remove_if(const protocol::common::remove_if & message,
                      const chord::chord_carrier_request & request, answer_context & context,
                      removal_contents & store)
{
    const std::string comparand = field_bytes(message.comparand);
    return remove_named(message, message.entry_type, request, context, store, false,
                        [&](const entry_store::stored & entry) {
                            return entry.bytes == comparand ? yvo_e_ok : yvo_e_unmatched_content;
                        });
}

void serve_affix_removal(const chord::chord_carrier_request & request, answer_context & context,
                         chord::chord_carrier_reply & reply)
{
    protocol::common::remove_by_affix message;
    if (!decode_or_refuse(request, message, reply)) return;
    const std::string affix = alias_text(message.name);
    const bool suffix = message.byte == 2;
    context.entries().with_contents([&](removal_contents & store) {
        store.affix_removals.emplace_back(reinterpret_cast<const char *>(request.payload.data),
                                          static_cast<std::size_t>(request.payload.size));
        erase_with_affix(store.entries, affix, suffix, [](const std::string &) {});
    });
    // The node's shard entries are entries too: a table's bucket prefix
    // reaches every bucket whose name begins with it, another table's as
    // well, as on a cluster. Each store is changed in a call of its own, as
    // a node removes what it finds while it serves other requests.
    context.data.pushes.at(context.node).remove_entries_with_affix(affix, suffix, context.data.snapshots);
    context.data.tables.remove_buckets_with_affix(affix, suffix);
    reply.result.error = client::map_error(yvo_e_ok);
}

// Whether a transaction other than `writer`'s, not ended yet, made the
// entry `alias`: the insert then takes it over, as if it were new. A root or
// link another transaction made stands at once, but is that transaction's
// until it ends: an insert that met it answered "already tagged", and the
// first transaction's rollback, coming late, then took the link its caller
// was told stood; kept from that rollback instead, a link whose root went
// with the first transaction's other parts stood without its root.
bool made_by_another(removal_contents & store, const std::string & alias, const std::string & writer,
                     const decided_transactions & decided)
{
    for (const auto & key : store.open) {
        // One a commit reached elsewhere has ended (entry_answers.cpp).
        if (key == writer || decided.contains(key)) continue;
        if (const auto made = store.created.find(key);
            made != store.created.end() && made->second.erase(alias) != 0)
            return true;
    }
    return false;
}

// A tag root or link that does not exist yet, or that another transaction
// made and has not ended; a stamped insert records it for a rollback. An
// existing root is "already exists", an existing link "already tagged".
yvo_error_t insert_new(const std::string & alias, std::uint8_t type, yvo_error_t exists,
                       const chord::chord_carrier_request & request, const answer_context & context,
                       removal_contents & store)
{
    store.tag_inserts.emplace_back(reinterpret_cast<const char *>(request.payload.data),
                                   static_cast<std::size_t>(request.payload.size));
    const std::string writer = transaction_key(request.uuid);
    if (store.entries.contains(alias) && !made_by_another(store, alias, writer, context.data.decided))
        return exists;
    store.entries[alias].type = type;
    if (!(request.uuid == yvo::uuid{})) {
        store.open.insert(writer);
        store.created[writer].insert(alias);
    }
    return yvo_e_ok;
}

yvo_error_t insert_root(const protocol::placeholder::put & message,
                        const chord::chord_carrier_request & request, answer_context & context,
                        removal_contents & store)
{
    return insert_new(alias_text(message.name), message.byte, yvo_e_alias_already_exists, request, context,
                      store);
}

yvo_error_t insert_link(const protocol::tag::leaf_insert & message,
                        const chord::chord_carrier_request & request, answer_context & context,
                        removal_contents & store)
{
    return insert_new(alias_text(message.name), 7, yvo_e_tag_already_set, request, context, store);
}

template <typename Message, yvo_error_t (*apply)(const Message &, const chord::chord_carrier_request &,
                                                 answer_context &, removal_contents &)>
void serve_removal(const chord::chord_carrier_request & request, answer_context & context,
                   chord::chord_carrier_reply & reply)
{
    serve_removal_message<Message>(request, context, reply, apply);
}

} // namespace

void add_tag_answers(answer_table & table)
{
    namespace c = protocol::common;
    // A removal looks at the node's entries and the tables, the entry store
    // locked around the table store's one call: it runs beside the other
    // nodes' answers, as a DROP TABLE does on a cluster.
    constexpr auto beside = answer_scope::beside_others;
    table.add(c::get_type_for_removal::number,
              with_content_faults<serve_removal<c::get_type_for_removal, stored_type>>, beside);
    table.add(c::remove::number, with_content_faults<serve_removal<c::remove, remove_entry>>, beside);
    table.add(c::get_and_remove::number,
              with_content_faults<serve_removal<c::get_and_remove, get_and_remove>>);
    table.add(c::remove_if::number, with_content_faults<serve_removal<c::remove_if, remove_if>>);
    table.add(c::remove_by_affix::number, serve_affix_removal, beside);
    table.add(protocol::placeholder::put::number, serve_removal<protocol::placeholder::put, insert_root>);
    table.add(protocol::tag::leaf_insert::number, serve_removal<protocol::tag::leaf_insert, insert_link>);
}

} // namespace yvo::test_node
