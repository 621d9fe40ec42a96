#include "node/answers/aggregation_rows.hpp"
#include "node/answers/alias_text.hpp"
#include "node/answers/answer_table.hpp"
#include "node/answers/families.hpp"
#include "node/answers/pushed_columns.hpp"
#include "node/answers/sent_symbol_tables.hpp"
#include "node/answers/table_switches.hpp"
#include "node/engine/unmodelled_request.hpp"
#include "node/stores/row_run_visits.hpp"
#include "node/wire_bytes.hpp"

#include "client/tables/evaluate_aggregation_message.hpp"
#include "errors/kernel_error.hpp"
#include "records/tables/restriction_type.hpp"
#include "records/tables/ts_root.hpp"
#include "serialization/duration_codec.hpp"
#include "serialization/interval_codec.hpp"
#include "serialization/optional_codec.hpp"
#include "serialization/protocol/ts/aggregation_results.hpp"
#include "serialization/protocol/ts/column_aggregates.hpp"
#include "serialization/query/condition_codec.hpp"
#include "time/row_time.hpp"

#include <algorithm>
#include <bit>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Aggregations over a table's rows.
//
// The aggregation request, where a test gave the node a table's times, sees
// the rows by those times only: first, last, min and max of `$timestamp` as
// timestamp data points, and count as a count, in one entry keyed by the
// first interval's begin; any other function is answered with an empty
// result. Otherwise the node's evaluator
// (engine/) answers from the rows pushes stored: the rows inside the
// intervals that satisfy the conditions, grouped by bucket and key, every
// function in its partial-result form. A condition over aggregates (the
// HAVING the third condition carries) drops the groups of the node's own
// rows that it does not keep, as a cluster node decides it; the row limit
// and order are left to the client. A RESTRICT TO, and whatever the
// evaluator does not model, is refused with "not implemented".
//
// The column aggregates (one message per column kind) read the rows pushes
// stored on the node, each aggregation by the same evaluator.

namespace yvo::test_node {
namespace {

using serialization::codec;
using serialization::read_view;

struct decoded_function
{
    query::native_function function;
    std::uint64_t position = 0;
    std::uint64_t period = 0;
    kernel::column_info column;
};

struct decoded_aggregation
{
    std::string table;
    time::interval_list intervals;
    std::vector<decoded_function> functions;
    std::int64_t query_time = 0;
    query::ast::table_info info;
    std::uint64_t limit = 0;
    std::vector<query::conditional_expression> conditions;
    std::uint8_t restriction = 0;
    time::duration bucket{};
    std::vector<std::uint64_t> key_columns;
    // The symbol tables sent along, for the conditions' symbol texts.
    symbol_texts symbols;
};

bool decode_references(read_view & input, std::vector<std::uint64_t> * indexes = nullptr)
{
    std::uint64_t count = 0;
    if (codec<std::uint64_t>::decode(input, count) || count > input.size()) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t index = 0;
        std::string name;
        if (codec<std::uint64_t>::decode(input, index) || codec<std::string>::decode(input, name))
            return false;
        if (indexes != nullptr) indexes->push_back(index);
    }
    return true;
}

// Every field in the order the client writes them; false on anything else.
bool decode_aggregation(read_view input, decoded_aggregation & out)
{
    protocol::payload_header header;
    if (serialization::decode(input, header) || header.number != protocol::ts::evaluate_aggregation::number ||
        header.version != protocol::ts::evaluate_aggregation::format)
        return false;
    boost::asio::const_buffer table;
    auto & info = out.info;
    std::uint8_t order = 0, column_type = 0;
    auto & limit = out.limit;
    std::uint64_t column_index = 0, count = 0;
    std::optional<std::string> symbol_table;
    if (codec<boost::asio::const_buffer>::decode(input, table) || serialization::decode(input, info) ||
        serialization::decode(input, out.intervals) || codec<std::uint8_t>::decode(input, order) ||
        codec<std::uint64_t>::decode(input, limit))
        return false;
    out.table = alias_text(table);
    out.conditions.resize(3);
    for (auto & condition : out.conditions)
        if (codec<query::conditional_expression>::decode(input, condition)) return false;
    if (codec<std::uint8_t>::decode(input, out.restriction) ||
        codec<std::uint8_t>::decode(input, column_type) ||
        codec<std::uint64_t>::decode(input, column_index) || serialization::decode(input, symbol_table) ||
        !decode_references(input) || codec<std::uint64_t>::decode(input, count) || count > input.size())
        return false;
    out.functions.resize(static_cast<std::size_t>(count));
    for (auto & function : out.functions) {
        if (protocol::ts::decode_native_function(input, function.function) ||
            codec<std::uint64_t>::decode(input, function.position) ||
            codec<std::uint64_t>::decode(input, function.period) ||
            codec<kernel::column_info>::decode(input, function.column))
            return false;
    }
    std::uint8_t side = 0;
    std::uint64_t distance = 0;
    if (!decode_sent_symbol_tables(input, out.symbols) || codec<time::duration>::decode(input, out.bucket) ||
        !decode_references(input, &out.key_columns) || codec<std::uint8_t>::decode(input, side) ||
        codec<std::uint64_t>::decode(input, distance))
        return false;
    const auto reference = static_cast<std::uint64_t>(protocol::ts::query_time_reference_ns);
    out.query_time = static_cast<std::int64_t>(side == 0x04 ? reference + distance : reference - distance);
    return input.size() == 0;
}

bool inside(const time::interval_list & intervals, const yvo::timespec & time)
{
    return std::any_of(intervals.begin(), intervals.end(),
                       [&](const time::interval & range) { return range.begin <= time && time < range.end; });
}

std::string text(const std::string & value)
{
    return varint(value.size()) + value;
}

// How many times an answer over row times counts, and the earliest and the
// latest of them.
struct time_summary
{
    std::uint64_t count = 0;
    yvo::timespec earliest;
    yvo::timespec latest;

    void add(const yvo::timespec & time) { add(time, time, 1); }
    // `times` times from `first` to `last`.
    void add(const yvo::timespec & first, const yvo::timespec & last, std::uint64_t times)
    {
        if (times == 0) return;
        if (count == 0 || first < earliest) earliest = first;
        if (count == 0 || latest < last) latest = last;
        count += times;
    }
};

// Adds the times of the rows pushes stored on the node for a table with
// timestamps, inside the request's intervals. They are compared as stored,
// in nanoseconds: only the earliest and the latest are converted.
void add_stored_row_times(answer_context & context, const decoded_aggregation & message, time_summary & times)
{
    if (!kernel::has_timestamp_index(message.info.flags)) return;
    const auto wanted = nanosecond_ranges(message.intervals);
    std::uint64_t count = 0;
    std::int64_t first = 0;
    std::int64_t last = 0;
    // Only the times are read: an older state is read where its rows lie.
    context.data.pushes.at(context.node)
        .read_runs(message.table, message.intervals, [&](std::span<const shard_versions::row_run> runs) {
            visit_runs_split(
                runs, wanted,
                [&](const stored_shard & shard, std::size_t from, std::size_t rows) {
                    for (const auto ns : std::span{shard.times}.subspan(from, rows)) {
                        if (!inside_any(wanted, ns)) continue;
                        if (count == 0 || ns < first) first = ns;
                        if (count == 0 || ns > last) last = ns;
                        ++count;
                    }
                },
                // A block wholly inside a range: its rows are counted whole.
                [&](const stored_shard &, std::size_t, std::size_t rows, std::int64_t least,
                    std::int64_t greatest) {
                    if (count == 0 || least < first) first = least;
                    if (count == 0 || greatest > last) last = greatest;
                    count += rows;
                });
        });
    times.add(time::from_wide_ns(first), time::from_wide_ns(last), count);
}

// The range estimation: first and last of `$timestamp` over the whole time
// axis, ungrouped and without conditions, answered once per node (not per
// shard) as the estimation reads it.
bool is_range_estimation(const decoded_aggregation & message)
{
    const bool times_only =
        std::all_of(message.functions.begin(), message.functions.end(), [](const auto & f) {
            return f.function.column.name == "$timestamp" && f.function.column.json_path.empty();
        });
    const bool unconditioned =
        std::all_of(message.conditions.begin(), message.conditions.end(), [](const auto & c) {
            const auto * constant = std::get_if<bool>(&c.base());
            return constant != nullptr && *constant;
        });
    return times_only && unconditioned && message.bucket.is_zero() && message.key_columns.empty();
}

// One ungrouped entry keyed by `bucket`, or none without rows.
std::string timestamp_result(aggregation_type type, const time_summary & rows, yvo::timespec bucket)
{
    std::string out{'\0'};
    const bool timestamps = type == aggregation_type::first || type == aggregation_type::last ||
                            type == aggregation_type::min || type == aggregation_type::max;
    if (rows.count == 0 || (!timestamps && type != aggregation_type::count)) return out + varint(0);
    out += varint(1) + varint(static_cast<std::uint64_t>(bucket.tv_sec)) +
           varint(static_cast<std::uint64_t>(bucket.tv_nsec));
    if (type == aggregation_type::count) return out + '\x01' + varint(rows.count);
    // First and min are the earliest, last and max the latest.
    const auto & picked =
        (type == aggregation_type::first || type == aggregation_type::min) ? rows.earliest : rows.latest;
    out += '\x06' + word(static_cast<std::uint64_t>(picked.tv_sec)) +
           word(static_cast<std::uint64_t>(picked.tv_nsec));
    out += word(rows.count);
    return out + word(static_cast<std::uint64_t>(picked.tv_sec)) +
           word(static_cast<std::uint64_t>(picked.tv_nsec));
}

// What the evaluator reads of the request; throws `unmodelled_request`.
row_aggregation stored_rows_request(const decoded_aggregation & message)
{
    if (message.restriction != static_cast<std::uint8_t>(kernel::restriction_type::none))
        throw unmodelled_request{"RESTRICT TO"};
    row_aggregation rows;
    rows.table = message.table;
    rows.groups = {message.intervals,
                   static_cast<std::int64_t>(message.info.shard_size),
                   message.bucket,
                   message.query_time,
                   {}};
    // The third condition may carry the statement's HAVING: the node
    // decides it on each of its groups, as a cluster node does. Any other
    // condition keeps rows.
    rows.condition.read_symbols(message.info, message.symbols);
    for (const auto & condition : message.conditions) {
        if (!reads_aggregates(condition))
            rows.condition.require(condition);
        else if (query::is_literal_true(rows.having))
            rows.having = condition;
        else
            rows.having = query::make_condition(query::and_{}, rows.having, condition);
    }
    for (const auto & [name, column] : message.info.columns)
        rows.column_indexes.emplace(name, column.index);
    for (const auto & [function, position, period, column] : message.functions) {
        if (!function.column.json_path.empty())
            throw unmodelled_request{fmt::format("the JSON path of column \"{}\"", function.column.name)};
        rows.functions.push_back({function, column});
    }
    for (const auto index : message.key_columns) {
        const auto found = std::find_if(message.info.columns.begin(), message.info.columns.end(),
                                        [&](const auto & column) { return column.second.index == index; });
        if (found == message.info.columns.end())
            throw unmodelled_request{fmt::format("GROUP BY a column of index {} the table lacks", index)};
        rows.groups.keys.push_back({found->first, found->second.type});
    }
    // The key columns by index, as the request lists them.
    return rows;
}

void serve_aggregation(const chord::chord_carrier_request & request, answer_context & context,
                       chord::chord_carrier_reply & reply)
{
    decoded_aggregation message;
    if (!decode_aggregation({request.payload.data, static_cast<std::size_t>(request.payload.size)}, message))
        return refuse_table_request(reply, yvo_e_invalid_argument);
    table_store::aggregation_request logged{
        request.request_id, context.place, message.table, {}, {}, message.query_time, 0, {}, {}, {}};
    for (const auto & range : message.intervals)
        logged.intervals.push_back(
            {{range.begin.tv_sec, range.begin.tv_nsec}, {range.end.tv_sec, range.end.tv_nsec}});
    for (const auto & function : message.functions)
        logged.functions.emplace_back(static_cast<std::uint8_t>(function.function.aggregation),
                                      function.function.column.str());
    logged.limit = message.limit;
    logged.bucket = message.bucket;
    logged.key_columns = message.key_columns;
    logged.payload.assign(reinterpret_cast<const char *>(request.payload.data),
                          static_cast<std::size_t>(request.payload.size));
    if (context.data.keeps_requests)
        context.data.tables.record_aggregation_request(context.node, std::move(logged));
    if (failed_by_switch(request, context, reply)) return;

    if (!context.data.tables.schema_record(message.table)) {
        reply.result.error = kernel::make_error_code(kernel::error::not_found);
        return;
    }
    const auto given = context.data.tables.timestamps(context.node, message.table);
    const bool estimation = given.empty() && is_range_estimation(message);
    if (given.empty() && !estimation && !context.faults.invalid_aggregation_results) {
        // No times given by the test: the pushed rows answer.
        try {
            return send_content(context, reply, aggregate_stored_rows(context, stored_rows_request(message)));
        } catch (const unmodelled_request & reason) {
            return refuse_unmodelled(reply, reason);
        }
    }
    time_summary rows;
    if (estimation) add_stored_row_times(context, message, rows);
    for (const auto & [seconds, nanoseconds] : given)
        if (const yvo::timespec time{seconds, nanoseconds}; inside(message.intervals, time)) rows.add(time);
    const yvo::timespec bucket =
        message.intervals.empty() ? yvo::timespec{} : message.intervals.front().begin;

    std::string content = varint(rows.count) + varint(message.functions.size());
    for (const auto & [function, position, period, column] : message.functions) {
        content += static_cast<char>(function.aggregation);
        content += text(function.column.qualifier) + text(function.column.name) + varint(0);
        const bool over_time = function.column.name == "$timestamp" && function.column.json_path.empty();
        if (context.faults.invalid_aggregation_results)
            content += std::string{'\0'} + varint(1) + varint(0) + varint(0) + '\x02';
        else
            content +=
                over_time ? timestamp_result(function.aggregation, rows, bucket) : std::string{'\0', '\0'};
    }
    send_content(context, reply, std::move(content));
}

value_kind kind_of_message(std::uint16_t number)
{
    switch (number) {
    case protocol::ts::blob_aggregate::number:
        return value_kind::bytes;
    case protocol::ts::double_aggregate::number:
        return value_kind::doubles;
    case protocol::ts::int64_aggregate::number:
        return value_kind::integers;
    default:
        return value_kind::timestamps;
    }
}

bool decode_column_aggregate(read_view input, std::uint16_t & number,
                             protocol::ts::column_aggregate_fields & out)
{
    protocol::payload_header header;
    std::uint64_t count = 0;
    if (serialization::decode(input, header) || header.version != 0 ||
        codec<boost::asio::const_buffer>::decode(input, out.table) ||
        codec<std::uint64_t>::decode(input, out.shard_size) ||
        codec<std::uint64_t>::decode(input, out.column_index) || codec<std::uint64_t>::decode(input, count) ||
        count > input.size() / 5)
        return false;
    number = header.number;
    out.aggregations.resize(static_cast<std::size_t>(count));
    for (auto & request : out.aggregations) {
        std::uint8_t type = 0;
        if (serialization::decode(input, request.range) || codec<std::uint8_t>::decode(input, type))
            return false;
        request.type = static_cast<aggregation_type>(type);
    }
    return input.size() == 0;
}

void serve_column_aggregate(const chord::chord_carrier_request & request, answer_context & context,
                            chord::chord_carrier_reply & reply)
{
    std::uint16_t number = 0;
    protocol::ts::column_aggregate_fields message;
    if (!decode_column_aggregate({request.payload.data, static_cast<std::size_t>(request.payload.size)},
                                 number, message))
        return refuse_table_request(reply, yvo_e_invalid_argument);
    const std::string name = alias_text(message.table);
    table_store::aggregation_request logged{
        request.request_id, context.place, name, {}, {}, 0, 0, {}, {}, {}};
    for (const auto & [range, type] : message.aggregations) {
        logged.intervals.push_back(
            {{range.begin.tv_sec, range.begin.tv_nsec}, {range.end.tv_sec, range.end.tv_nsec}});
        logged.functions.emplace_back(static_cast<std::uint8_t>(type),
                                      fmt::format("column {}", message.column_index));
    }
    logged.payload.assign(reinterpret_cast<const char *>(request.payload.data),
                          static_cast<std::size_t>(request.payload.size));
    if (context.data.keeps_requests)
        context.data.tables.record_aggregation_request(context.node, std::move(logged));
    if (failed_by_switch(request, context, reply)) return;

    const auto names = column_names(context.data.tables, name);
    if (!names) {
        reply.result.error = kernel::make_error_code(kernel::error::not_found);
        return;
    }
    const auto column = names->find(message.column_index);
    (void)listed_for_read(*names, message.column_index, context.faults.reads_ignore_dropped_columns);
    const auto shard_size = static_cast<std::int64_t>(message.shard_size);
    std::string content = varint(message.aggregations.size());
    time::interval_list ranges;
    for (const auto & [range, type] : message.aggregations)
        ranges.push_back(range);
    try {
        context.data.pushes.at(context.node)
            .read(name, ranges, [&](std::span<const stored_shard * const> stored) {
                for (const auto & [range, type] : message.aggregations) {
                    std::vector<picked_row> rows;
                    if (column != names->end() && shard_size > 0)
                        for (auto & [start, picked] :
                             rows_by_shard(stored, time::interval_list{range}, shard_size))
                            rows.insert(rows.end(), picked.begin(), picked.end());
                    const std::string_view cells =
                        column != names->end() ? std::string_view{column->second} : std::string_view{};
                    content += column_partial_result(kind_of_message(number), type, cells, rows);
                }
            });
    } catch (const unmodelled_request & reason) {
        return refuse_unmodelled(reply, reason);
    }
    send_content(context, reply, std::move(content));
}

} // namespace

void add_aggregation_answers(answer_table & table)
{
    table.add(protocol::ts::evaluate_aggregation::number, serve_aggregation, answer_scope::beside_others);
    for (const auto number :
         {protocol::ts::blob_aggregate::number, protocol::ts::double_aggregate::number,
          protocol::ts::int64_aggregate::number, protocol::ts::timestamp_aggregate::number})
        table.add(number, serve_column_aggregate, answer_scope::beside_others);
}

} // namespace yvo::test_node
