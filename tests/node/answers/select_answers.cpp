#include "node/answers/alias_text.hpp"
#include "node/answers/answer_table.hpp"
#include "node/answers/bucket_bytes.hpp"
#include "node/answers/families.hpp"
#include "node/answers/pushed_columns.hpp"
#include "node/answers/sent_symbol_tables.hpp"
#include "node/answers/table_switches.hpp"
#include "node/engine/row_condition.hpp"
#include "node/engine/unmodelled_request.hpp"

#include "client/tables/evaluate_select_message.hpp"
#include "errors/kernel_error.hpp"
#include "records/tables/restriction_type.hpp"
#include "serialization/bool_codec.hpp"
#include "serialization/interval_codec.hpp"
#include "serialization/optional_codec.hpp"
#include "serialization/query/condition_codec.hpp"
#include "serialization/static_int_codec.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Row selections (message 151) over the rows pushes stored on the node: the
// rows inside the request's intervals that satisfy both conditions (read by
// the node's reference evaluator, select_conditions.hpp), in time order or
// its reverse, at most `limit` of them (0: all), grouped by shard into
// buckets, with the listed columns' cells. The restriction is logged, not
// applied. The counter is the number of rows inside the intervals.

namespace yvo::test_node {
namespace {

using serialization::codec;
using serialization::read_view;

struct decoded_select
{
    logged_select log;
    query::ast::table_info info;
    time::interval_list intervals;
    query::conditional_expression pre_where;
    query::conditional_expression where;
};

bool decode_restriction(read_view & input, logged_select & out)
{
    std::uint64_t count = 0;
    if (codec<std::uint8_t>::decode(input, out.restriction_type) ||
        codec<std::uint8_t>::decode(input, out.restriction_column_type) ||
        codec<std::uint64_t>::decode(input, out.restriction_column_index) ||
        serialization::decode(input, out.restriction_symbol_table) ||
        codec<std::uint64_t>::decode(input, count) || count > input.size())
        return false;
    out.restriction_columns.resize(static_cast<std::size_t>(count));
    for (auto & [index, name] : out.restriction_columns)
        if (codec<std::uint64_t>::decode(input, index) || codec<std::string>::decode(input, name))
            return false;
    return true;
}

bool decode_symbol_codes(read_view & input, logged_select & out)
{
    bool sent = false;
    symbol_texts tables;
    if (!decode_sent_symbol_tables(input, tables, &sent)) return false;
    if (sent) out.symbol_tables = std::move(tables);
    return true;
}

// Every field in the order the client writes them; false on anything else.
bool decode_select(read_view input, decoded_select & out)
{
    protocol::payload_header header;
    if (serialization::decode(input, header) || header.number != protocol::ts::evaluate_select::number ||
        header.version != protocol::ts::evaluate_select::format)
        return false;
    auto & log = out.log;
    log.message = header.number;
    boost::asio::const_buffer table;
    std::uint64_t count = 0;
    if (codec<boost::asio::const_buffer>::decode(input, table) || serialization::decode(input, out.info) ||
        serialization::decode(input, out.intervals) || codec<std::uint8_t>::decode(input, log.order) ||
        codec<std::uint64_t>::decode(input, log.limit) ||
        codec<query::conditional_expression>::decode(input, out.pre_where) ||
        codec<query::conditional_expression>::decode(input, out.where) || !decode_restriction(input, log) ||
        codec<std::uint64_t>::decode(input, count) || count > input.size() / 8)
        return false;
    log.table = alias_text(table);
    log.intervals.assign(out.intervals.begin(), out.intervals.end());
    log.pre_where = out.pre_where.print();
    log.where = out.where.print();
    log.columns.resize(static_cast<std::size_t>(count));
    for (auto & column : log.columns) {
        std::int64_t index = 0;
        if (codec<std::int64_t>::decode(input, index)) return false;
        column = static_cast<std::uint64_t>(index);
    }
    return decode_symbol_codes(input, log) && input.size() == 0;
}

// The requested columns; their names view `message`.
std::optional<std::vector<bucket_column>> output_columns(const decoded_select & message)
{
    std::vector<bucket_column> columns;
    for (const auto index : message.log.columns) {
        const auto found = std::find_if(message.info.columns.begin(), message.info.columns.end(),
                                        [&](const auto & column) { return column.second.index == index; });
        if (found == message.info.columns.end()) return std::nullopt;
        columns.push_back(
            {static_cast<std::int64_t>(index), alternative_of(found->second.type), found->first});
    }
    return columns;
}

// The buckets of the rows inside the intervals that satisfy `condition`,
// in the request's order, at most its limit of them (0: all); `scanned`
// counts the rows inside the intervals. The buckets' runs view `selected`.
std::vector<reply_bucket> picked_buckets(std::span<const stored_shard * const> stored,
                                         const decoded_select & message, std::int64_t shard_size,
                                         const row_condition & condition, std::uint64_t & scanned,
                                         std::vector<picked_row> & selected)
{
    // The rows in time order, each beside its shard start.
    std::vector<std::int64_t> starts;
    for (auto & [start, rows] : rows_by_shard(stored, message.intervals, shard_size)) {
        scanned += rows.size();
        for (const auto & row : rows)
            if (condition.matches(*row.shard, row.row)) {
                selected.push_back(row);
                starts.push_back(start);
            }
    }
    if (message.log.order != 0) {
        std::reverse(selected.begin(), selected.end());
        std::reverse(starts.begin(), starts.end());
    }
    if (message.log.limit != 0 && selected.size() > message.log.limit) {
        selected.resize(static_cast<std::size_t>(message.log.limit));
        starts.resize(selected.size());
    }
    // Rows of one shard next to each other make one bucket.
    std::vector<reply_bucket> buckets;
    for (std::size_t first = 0; first < selected.size();) {
        std::size_t last = first;
        while (last < selected.size() && starts[last] == starts[first])
            ++last;
        buckets.push_back(
            {starts[first], last - first, runs_of(std::span{selected}.subspan(first, last - first))});
        first = last;
    }
    return buckets;
}

void serve_select(const chord::chord_carrier_request & request, answer_context & context,
                  chord::chord_carrier_reply & reply)
{
    decoded_select message;
    if (!decode_select({request.payload.data, static_cast<std::size_t>(request.payload.size)}, message))
        return refuse_table_request(reply, yvo_e_invalid_argument);
    message.log.request_id = request.request_id;
    message.log.place = context.place;
    if (context.data.keeps_requests) context.data.selects.record(context.node, message.log);
    if (failed_by_switch(request, context, reply)) return;

    const auto names = column_names(context.data.tables, message.log.table);
    if (!names) {
        reply.result.error = kernel::make_error_code(kernel::error::not_found);
        return;
    }
    auto columns = output_columns(message);
    const auto shard_size = static_cast<std::int64_t>(message.info.shard_size);
    if (!columns || shard_size <= 0) return refuse_table_request(reply, yvo_e_invalid_argument);
    // The request names its columns as the client's copy of the definition
    // does; the values lie under the name the table lists by the index now.
    for (auto & column : *columns) {
        const auto index = static_cast<std::uint64_t>(column.index);
        if (!listed_for_read(*names, index, context.faults.reads_ignore_dropped_columns)) continue;
        if (const auto listed = names->find(index); listed != names->end()) column.name = listed->second;
    }
    row_condition condition;
    try {
        if (message.log.restriction_type != static_cast<std::uint8_t>(kernel::restriction_type::none))
            throw unmodelled_request{"RESTRICT TO"};
        condition.read_symbols(message.info, message.log.symbol_tables.value_or(symbol_texts{}));
        condition.require(message.pre_where);
        condition.require(message.where);
    } catch (const unmodelled_request & reason) {
        return refuse_unmodelled(reply, reason);
    }

    std::uint64_t scanned = 0;
    std::vector<picked_row> selected;
    try {
        context.data.pushes.at(context.node)
            .read(message.log.table, message.intervals, [&](std::span<const stored_shard * const> stored) {
                // Without conditions, order or limit, stored shards that each lie
                // whole in one bucket are sent as they lie, as a bulk read sends
                // them.
                std::vector<reply_bucket> buckets;
                const auto whole =
                    condition.always_holds() && message.log.order == 0 && message.log.limit == 0
                        ? whole_shards(stored, message.intervals, shard_size)
                        : std::nullopt;
                if (whole) {
                    for (const auto & [base, shard] : *whole) {
                        buckets.push_back(whole_shard_bucket(base, *shard));
                        scanned += shard->size();
                    }
                } else {
                    buckets = picked_buckets(stored, message, shard_size, condition, scanned, selected);
                }
                const std::uint64_t head[] = {scanned};
                write_bucket_reply(context.content, head, buckets, *columns);
                send_written_content(context, reply);
            });
    } catch (const unmodelled_request & reason) {
        return refuse_unmodelled(reply, reason);
    }
}

} // namespace

void add_select_answers(answer_table & table)
{
    table.add(protocol::ts::evaluate_select::number, serve_select, answer_scope::beside_others);
}

} // namespace yvo::test_node
