#include "node/answers/aggregation_rows.hpp"

#include "node/engine/group_condition.hpp"
#include "node/engine/partial_result_bytes.hpp"
#include "node/engine/value_counts.hpp"
#include "node/wire_bytes.hpp"
#include "time/row_time.hpp"

#include <optional>

namespace yvo::test_node {

namespace {

void append_counted_name(std::string & out, const std::string & value)
{
    append_varint(out, value.size());
    out += value;
}

void append_group_time(std::string & out, const yvo::timespec & time)
{
    append_varint(out, static_cast<std::uint64_t>(time.tv_sec));
    append_varint(out, static_cast<std::uint64_t>(time.tv_nsec));
}

// The cells one function reads of a group into `cells`: the row times for
// "$timestamp".
void read_function_cells(std::string_view column, const std::vector<picked_row> & rows,
                         std::vector<timed_cell> & cells)
{
    cells.clear();
    cells.reserve(rows.size());
    const stored_shard * bound = nullptr;
    const stored_column * values = nullptr;
    for (const auto & row : rows) {
        const auto time = yvo::time::from_wide_ns(row.time_ns);
        if (column == "$timestamp") {
            cells.push_back({time, time});
            continue;
        }
        if (row.shard != bound) {
            bound = row.shard;
            const auto found = bound->columns.find(column);
            values = found == bound->columns.end() ? nullptr : &found->second;
        }
        cells.push_back({time, stored_cell(values, row.row)});
    }
}

// The counted values of one function's column in a group, read straight
// from the stored cells.
void append_value_counts(std::string_view column, const std::vector<picked_row> & rows,
                         value_counts_writer & counts, std::string & out)
{
    const stored_shard * bound = nullptr;
    const stored_column * values = nullptr;
    for (const auto & row : rows) {
        if (row.shard != bound) {
            bound = row.shard;
            const auto found = bound->columns.find(column);
            values = found == bound->columns.end() ? nullptr : &found->second;
        }
        counts.add(values, row.row);
    }
    counts.append_to(out);
}

std::vector<timed_cell> function_cells(std::string_view column, const std::vector<picked_row> & rows)
{
    std::vector<timed_cell> cells;
    read_function_cells(column, rows, cells);
    return cells;
}

} // namespace

std::string column_partial_result(value_kind kind, aggregation_type type, std::string_view column,
                                  const std::vector<picked_row> & rows)
{
    return partial_result_bytes(partial_aggregate(type, kind, function_cells(column, rows)));
}

std::string aggregate_stored_rows(answer_context & context, const row_aggregation & request)
{
    const auto names = column_names(context.data.tables, request.table);
    if (names)
        for (const auto & function : request.functions)
            if (function.function.column.name != "$timestamp")
                (void)listed_for_read(*names, function.column.index,
                                      context.faults.reads_ignore_dropped_columns);
    const auto name_of = [&](const aggregated_function & function) -> std::string_view {
        if (function.function.column.name == "$timestamp" || !names) return function.function.column.name;
        const auto found = names->find(function.column.index);
        return found == names->end() ? std::string_view{function.function.column.name}
                                     : std::string_view{found->second};
    };
    // A column of the HAVING where the rows keep it (its stored name).
    const auto stored_name = [&](std::string_view column) -> std::string_view {
        if (column == "$timestamp" || !names) return column;
        const auto index = request.column_indexes.find(column);
        if (index == request.column_indexes.end()) return column;
        const auto found = names->find(index->second);
        return found == names->end() ? column : std::string_view{found->second};
    };
    const bool having = !query::is_literal_true(request.having);
    std::string content;
    context.data.pushes.at(context.node)
        .read(request.table, request.groups.intervals, [&](std::span<const stored_shard * const> stored) {
            auto grouped = group_rows(stored, request.groups, request.condition);
            if (having)
                std::erase_if(grouped.groups, [&](const auto & group) {
                    return !group_satisfies(request.having, [&](std::string_view column) {
                        return function_cells(stored_name(column), group.second);
                    });
                });
            append_varint(content, grouped.scanned);
            append_varint(content, request.functions.size());
            // One buffer of cells for every group.
            std::vector<timed_cell> cells;
            for (const auto & function : request.functions) {
                const auto & [aggregation, column] = function.function;
                content += static_cast<char>(aggregation);
                append_counted_name(content, column.qualifier);
                append_counted_name(content, column.name);
                append_varint(content, 0);
                content += static_cast<char>(group_key_kind(request.groups.keys));
                append_varint(content, grouped.groups.size());
                const auto kind = column.name == "$timestamp" ? value_kind::timestamps
                                                              : kind_of_column(function.column.type);
                std::optional<value_counts_writer> counts;
                if (column.name != "$timestamp" && value_counts_writer::writes(aggregation, kind))
                    counts.emplace(kind);
                for (const auto & [group, rows] : grouped.groups) {
                    append_group_time(content, yvo::time::from_wide_ns(group.bucket_start));
                    content += group.key;
                    if (counts) {
                        append_value_counts(name_of(function), rows, *counts, content);
                        continue;
                    }
                    read_function_cells(name_of(function), rows, cells);
                    append_partial_result_bytes(content, partial_aggregate(aggregation, kind, cells));
                }
            }
        });
    return content;
}

} // namespace yvo::test_node
