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
    const auto shards =
        rows_by_shard(context.data.pushes.at(context.node), message.table, message.ranges, message.shard_size);

    std::vector<bucket_result> buckets;
    for (const auto & [base, rows] : shards) {
        auto & bucket = buckets.emplace_back();
        bucket.base_time = base;
        for (const auto & row : rows)
            bucket.time_offsets.push_back(row.time_ns - base * 1'000'000);
        for (const auto & column : message.columns) {
            const auto name = names->find(static_cast<std::uint64_t>(column.index));
            if (name == names->end()) continue;
            auto cell = [&](const pushed_row & row) { return cell_of(row, name->second); };
            column_values values;
            switch (column.type) {
            case 0: {
                auto & out = values.emplace<1>();
                for (const auto & row : rows) out.push_back(double_cell(cell(row)));
                break;
            }
            case 1:
            case 4: {
                auto & out = values.emplace<0>();
                for (const auto & row : rows) {
                    const auto * text = cell(row);
                    out.push_back(text ? slice{std::string_view{*text}} : slice{});
                }
                // The slices view the stored rows, which live until encoding.
                break;
            }
            case 3: {
                auto & out = values.emplace<3>();
                for (const auto & row : rows) out.push_back(timestamp_cell(cell(row)));
                break;
            }
            default: {
                auto & out = values.emplace<2>();
                for (const auto & row : rows) out.push_back(integer_cell(cell(row)));
                break;
            }
            }
            bucket.columns.emplace(column.index, std::move(values));
        }
    }
    context.content = protocol::ts::encode_bulk_reader_reply(buckets);
    reply.result.content = boost::asio::buffer(context.content);
}

} // namespace

void add_reader_answers(answer_table & table)
{
    table.add(protocol::ts::bulk_reader::number, serve_bulk_read);
}

} // namespace yvo::test_node
