#include "node/answers/answer_table.hpp"
#include "node/answers/families.hpp"
#include "node/answers/pushed_columns.hpp"

#include "errors/map_error.hpp"
#include "errors/serialization_error.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"

#include <map>

namespace yvo::test_node {
namespace {

using protocol::ts::bulk_reply::bucket_result;
using protocol::ts::bulk_reply::column_values;

// The cells of one column of the rows, as the values of the requested type.
column_values column_values_of(const std::vector<picked_row> & rows, const std::string & name, std::uint8_t type)
{
    column_cells cells{name};
    column_values values;
    auto fill = [&](auto & out, auto cell) {
        out.reserve(rows.size());
        for (const auto & row : rows) out.push_back(cell(row));
    };
    switch (type) {
    case 0: fill(values.emplace<1>(), [&](const picked_row & row) { return cells.double_at(row); }); break;
    case 1:
    case 4:
        fill(values.emplace<0>(), [&](const picked_row & row) {
            const auto * bytes = cells.bytes_at(row);
            return bytes ? slice{*bytes} : slice{};
        });
        break;
    case 3: fill(values.emplace<3>(), [&](const picked_row & row) { return cells.timestamp_at(row); }); break;
    default: fill(values.emplace<2>(), [&](const picked_row & row) { return cells.integer_at(row); }); break;
    }
    return values;
}

// The bulk read: the rows this node stores of the table inside the ranges,
// one bucket per shard, every requested column by its kind. A cell the row
// lacks is the column's null value. The node's plain choice: symbol columns
// carry the stored codes.
void serve_bulk_read(const chord::chord_carrier_request & request, answer_context & context,
                     chord::chord_carrier_reply & reply)
{
    protocol::ts::decoded_bulk_reader message;
    const slice payload{request.payload.data, static_cast<std::size_t>(request.payload.size)};
    if (protocol::ts::decode_bulk_reader(payload, message) || message.shard_size <= 0) {
        reply.result.error = serialization::make_error_code(serialization::error::unexpected_byte);
        return;
    }
    const auto names = column_names(context.data.tables, message.table);
    if (!names) {
        reply.result.error = client::map_error(yvo_e_alias_not_found);
        return;
    }
    // The slices of the buckets view the stored bytes: the reply is encoded
    // before the store's lock is let go.
    context.data.pushes.at(context.node).read(message.table, [&](std::span<const stored_shard * const> stored) {
        std::vector<bucket_result> buckets;
        for (const auto & [base, rows] : rows_by_shard(stored, message.ranges, message.shard_size)) {
            auto & bucket = buckets.emplace_back();
            bucket.base_time = base;
            bucket.time_offsets.reserve(rows.size());
            for (const auto & row : rows) bucket.time_offsets.push_back(row.time_ns - base * 1'000'000);
            for (const auto & column : message.columns) {
                const auto name = names->find(static_cast<std::uint64_t>(column.index));
                if (name == names->end()) continue;
                bucket.columns.emplace(column.index, column_values_of(rows, name->second, column.type));
            }
        }
        context.content = protocol::ts::encode_bulk_reader_reply(buckets);
    });
    reply.result.content = boost::asio::buffer(context.content);
}

} // namespace

void add_reader_answers(answer_table & table)
{
    table.add(protocol::ts::bulk_reader::number, serve_bulk_read);
}

} // namespace yvo::test_node
