#include "node/answers/later_writes.hpp"

#include "records/entries/tag_names.hpp"
#include "serialization/protocol/blob_messages.hpp"
#include "serialization/protocol/common/acl_messages.hpp"
#include "serialization/protocol/common/expiry.hpp"
#include "serialization/protocol/common/removal_messages.hpp"
#include "serialization/protocol/direct_messages.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/string_messages.hpp"
#include "serialization/protocol/tag_messages.hpp"
#include "serialization/protocol/ts/alter_table.hpp"
#include "serialization/protocol/ts/batch_push.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace yvo::test_node {
namespace {

// What a change names first: a single entry (a tag root among them), a
// tag link (which changes what the entry it names carries), a table, or the
// rows of a pushed table.
enum class changed : std::uint8_t
{
    entry,
    link,
    table,
    pushed_table,
};

// The changes that keep what they reach. The hand-downs of a tag's
// privileges (copy_inherited_acls, set_inherited_acl) follow the links and
// travel outside every transaction, those of the transaction that made the
// table too: they keep nothing.
const std::map<std::uint16_t, changed> & changes()
{
    namespace p = protocol;
    static const std::map<std::uint16_t, changed> kinds = {
        {p::blob::put::number, changed::entry},
        {p::blob::update::number, changed::entry},
        {p::blob::get_and_update::number, changed::entry},
        {p::blob::compare_and_swap::number, changed::entry},
        {p::blob::compare_and_swap_partial::number, changed::entry},
        {p::blob::merge::number, changed::entry},
        {p::string::put::number, changed::entry},
        {p::string::update::number, changed::entry},
        {p::string::get_and_update::number, changed::entry},
        {p::string::compare_and_swap::number, changed::entry},
        {p::string::compare_and_swap_partial::number, changed::entry},
        {p::string::merge::number, changed::entry},
        {p::double_::put::number, changed::entry},
        {p::double_::update::number, changed::entry},
        {p::double_::add::number, changed::entry},
        {p::timestamp::put::number, changed::entry},
        {p::timestamp::update::number, changed::entry},
        {p::timestamp::add::number, changed::entry},
        {p::integer::put::number, changed::entry},
        {p::integer::update::number, changed::entry},
        {p::integer::add::number, changed::entry},
        {p::common::expires_at::number, changed::entry},
        {p::common::expires_from_now::number, changed::entry},
        {p::common::remove::number, changed::entry},
        {p::common::get_and_remove::number, changed::entry},
        {p::common::remove_if::number, changed::entry},
        {p::common::set_acl::number, changed::entry},
        {p::direct::int_put::number, changed::entry},
        {p::direct::int_update::number, changed::entry},
        {p::direct::int_add::number, changed::entry},
        {p::direct::remove::number, changed::entry},
        {p::direct::blob_put::number, changed::entry},
        {p::direct::blob_update::number, changed::entry},
        {p::placeholder::put::number, changed::entry},
        {p::tag::leaf_insert::number, changed::link},
        {p::ts::alter_root::number, changed::table},
        {p::ts::insert_columns::number, changed::table},
        {p::ts::drop_columns::number, changed::table},
        {p::ts::rename_columns::number, changed::table},
        {p::ts::batch_push::number, changed::pushed_table},
        {p::ts::batch_push_truncate::number, changed::pushed_table},
        {p::ts::batch_push_async::number, changed::pushed_table},
    };
    return kinds;
}

} // namespace

bool is_push(std::uint16_t number)
{
    const auto found = changes().find(number);
    return found != changes().end() && found->second == changed::pushed_table;
}

std::optional<std::string> pushed_table(const chord::chord_carrier_request & request,
                                        const answer_context & context)
{
    if (!context.pushed_table.empty()) return context.pushed_table;
    protocol::ts::decoded_batch_push message;
    if (protocol::ts::decode_batch_push(
            {request.payload.data, static_cast<std::size_t>(request.payload.size)}, message))
        return std::nullopt;
    return message.table;
}

void keep_from_earlier_rollbacks(const chord::chord_carrier_request & request, answer_context & context,
                                 const chord::chord_carrier_reply & reply)
{
    const auto found = changes().find(carried_message_number(request));
    if (found == changes().end() || reply.result.error.failed()) return;
    const changed kind = found->second;
    const auto name = kind == changed::pushed_table ? pushed_table(request, context) : leading_alias(request);
    if (!name) return;
    // Outside a transaction the key is that of the all-zero identity, which
    // no transaction holds.
    // A definition change keeps the time to live another transaction set
    // from that one's rollback, and one made within a transaction is filed,
    // so that a test can tell how that transaction ended (table_store.hpp).
    if (kind == changed::table)
        context.data.tables.note_definition_change(*name, sending_transaction_key(request.uuid));
    if (kind == changed::table || kind == changed::pushed_table) {
        context.data.tables.keep_from_earlier_rollbacks(*name, request.uuid);
        return;
    }
    const std::string writer = transaction_key(request.uuid);
    context.entries().with_contents(
        [&](entry_store::contents & store) { keep_from_earlier_rollbacks(store, *name, writer); });
    // A grant changes a table's list as well as an entry's; a link changes
    // what the entry it names carries.
    std::string table = *name;
    if (kind == changed::link) {
        table.clear();
        if (!tag_link_parser::get_entry_alias(name->data(), name->data() + name->size(), table)) return;
    }
    context.data.tables.keep_from_earlier_rollbacks(table, request.uuid);
}

} // namespace yvo::test_node
