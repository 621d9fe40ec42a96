#include "node/answers/unended_creations.hpp"

#include "node/answers/later_writes.hpp"
#include "node/stores/entry_store.hpp"

#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/ts/create_table.hpp"
#include "serialization/protocol/ts/get_columns.hpp"
#include "serialization/protocol/ts/get_range.hpp"
#include "serialization/protocol/ts/table_listings.hpp"

#include <optional>
#include <string>

namespace yvo::test_node {

namespace {

bool hidden_from_sender(const std::optional<std::string> & name, const chord::chord_carrier_request & request,
                        answer_context & context)
{
    return name && context.data.tables.hidden_from(*name, transaction_key(request.uuid));
}

} // namespace

bool names_a_table_hidden_from_it(const chord::chord_carrier_request & request, answer_context & context)
{
    // Every request asks: naming its transaction and decoding a push's
    // table cost a node that holds no such table a tenth of its time.
    if (request.uuid == yvo::uuid{} || !context.data.tables.hides_any()) return false;
    const std::uint16_t number = carried_message_number(request);
    if (number == protocol::ts::create_root::number ||
        number == protocol::ts::create_aggregated_table_bucket::number ||
        number == protocol::common::set_transaction_state::number)
        return false;
    return hidden_from_sender(leading_alias(request), request, context) ||
           (is_push(number) && hidden_from_sender(pushed_table(request, context), request, context));
}

bool read_a_table_made_meanwhile(const chord::chord_carrier_request & request, answer_context & context)
{
    if (request.uuid == yvo::uuid{} || !context.data.tables.hides_any()) return false;
    const std::uint16_t number = carried_message_number(request);
    // The reads that find a table, its definition and its shards: a table
    // made beside them, and found, is taken back from their answer. (A
    // write that met it went into it as into any table, and keeps it from
    // its maker's rollback: later_writes.hpp.)
    const bool reads =
        number == protocol::common::get_metadata::number || number == protocol::ts::get_columns::number ||
        number == protocol::ts::get_shards::number || number == protocol::ts::get_range::number ||
        number == protocol::ts::get_timestamps::number;
    return reads && hidden_from_sender(leading_alias(request), request, context);
}

} // namespace yvo::test_node
