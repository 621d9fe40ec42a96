#include "node/answers/answer_table.hpp"
#include "node/answers/families.hpp"

#include "client/errors/map_error.hpp"
#include "kernel/error.hpp"
#include "serialization/protocol/ts/get_columns.hpp"

#include <string_view>

namespace yvo::test_node {
namespace {

// The schema record of the table a request names. An unknown table is the
// kernel's "entry not found", the plain answer of a node that lacks the entry.
void serve_schema(const chord::chord_carrier_request & request, answer_context & context,
                  chord::chord_carrier_reply & reply)
{
    protocol::ts::get_columns message;
    if (!decode_carried(request, message)) {
        reply.result.error = client::map_error(yvo_e_invalid_argument);
        return;
    }
    std::string_view name{static_cast<const char *>(message.table.data()), message.table.size()};
    if (!name.empty() && name.back() == '\0') name.remove_suffix(1);
    const auto record = context.data.tables.schema_record(std::string{name});
    if (!record) {
        reply.result.error = kernel::make_error_code(kernel::error::not_found);
        return;
    }
    reply.result.content = *record;
    reply.result.content_buffers.push_back(*record);
}

} // namespace

void add_table_answers(answer_table & table)
{
    table.add(protocol::ts::get_columns::number, serve_schema);
}

} // namespace yvo::test_node
