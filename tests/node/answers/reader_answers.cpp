#include "node/answers/answer_table.hpp"
#include "node/answers/bucket_bytes.hpp"
#include "node/answers/families.hpp"
#include "node/answers/pushed_columns.hpp"

#include "errors/map_error.hpp"
#include "errors/serialization_error.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace yvo::test_node {
namespace {

// The bulk read: the rows this node stores of the table inside the ranges,
// one bucket per shard, every requested column by its kind (a column asked
// for twice once; one the table no longer lists refuses the read). A read
// routed by a node (this one, or one it stands in for) reads every entry of
// the table the node holds in the ranges, whatever its name; one routed by
// the name of an entry reads that entry alone, and nothing when the node
// holds no such entry of the table: the node's plain choice, so that a
// client that reads one bucket by its name never gets another's rows (a
// bucket a move of the table emptied and removed meanwhile, a name that is
// no bucket of the table). A cell the row lacks is the column's null value. The
// node's plain choice: symbol columns carry the stored codes. The reply is
// written straight from the stored columns, sized first.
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
    std::vector<bucket_column> columns;
    for (const auto & column : message.columns) {
        const auto index = static_cast<std::uint64_t>(column.index);
        if (!listed_for_read(*names, index, context.faults.reads_ignore_dropped_columns)) continue;
        const auto name = names->find(index);
        if (name == names->end()) continue;
        if (std::ranges::any_of(columns, [&](const auto & seen) { return seen.index == column.index; }))
            continue;
        columns.push_back(
            {column.index, alternative_of(static_cast<kernel::column_type>(column.type)), name->second});
    }
    const auto & nodes = context.data.shared_ring.nodes;
    const bool by_node = std::ranges::any_of(
        nodes, [&](const chord::node_info & node) { return node.reference == request.target; });
    // The reply is written before the store's lock is let go.
    const auto answer = [&](std::span<const stored_shard * const> stored) {
        // Whole stored shards need no picking; otherwise the rows are picked.
        std::map<std::int64_t, std::vector<picked_row>> picked;
        std::vector<reply_bucket> buckets;
        if (const auto whole = whole_shards(stored, message.ranges, message.shard_size)) {
            for (const auto & [base, shard] : *whole)
                buckets.push_back(whole_shard_bucket(base, *shard));
        } else {
            picked = rows_by_shard(stored, message.ranges, message.shard_size);
            for (const auto & [base, rows] : picked)
                buckets.push_back({base, rows.size(), runs_of(rows)});
        }
        write_bucket_reply(context.content, {}, buckets, columns);
    };
    auto & pushes = context.data.pushes.at(context.node);
    if (by_node)
        pushes.read(message.table, message.ranges, answer);
    else
        pushes.read(message.table, message.ranges, request.target, answer);
    reply.result.content = boost::asio::buffer(context.content);
}

} // namespace

void add_reader_answers(answer_table & table)
{
    table.add(protocol::ts::bulk_reader::number, serve_bulk_read, answer_scope::beside_others);
}

} // namespace yvo::test_node
