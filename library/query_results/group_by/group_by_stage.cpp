#include "query_results/group_by/group_by_stage.hpp"

#include "query_results/group_by/absent_pair_operands.hpp"

#include "errors/result_code.hpp"
#include "language/parse/reserved.hpp"
#include "query_results/columns/column_aggregation.hpp"
#include "query_results/group_by/expression_columns.hpp"
#include "query_results/group_by/group_columns.hpp"
#include "query_results/group_by/grouped_columns.hpp"
#include "query_results/group_by/has_aggregations.hpp"
#include "query_results/group_by/merged_keys.hpp"
#include "records/tables/memory_arena.hpp"

#include <boost/unordered/unordered_flat_map.hpp>

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace yvo::query {
namespace {

native_function row_time_key(const alias<std::string> & table)
{
    identifier column = reserved::identifier::timestamp;
    column.qualifier = table.name;
    column.qualifier_id = table.id;
    return {aggregation_type::none, std::move(column)};
}

// Every table's row times as a column of its own, so that aggregations of
// $timestamp find them.
yvo_error_t add_row_time_columns(grouping_statement & statement, const grouping_services & services)
{
    expression_outcome outcome = services.execute_expression(expression{reserved::identifier::timestamp});
    if (const auto * code = std::get_if<yvo_error_t>(&outcome))
        return client::is_failure(*code) ? *code : yvo_e_ok;
    for (table_column_result & result : std::get<std::vector<table_column_result>>(outcome))
        statement.result_columns.try_emplace(row_time_key(result.table), std::move(result.column));
    return yvo_e_ok;
}

std::size_t key_column_count(const group_clause & clause)
{
    std::size_t n = 0;
    for (const auto & [table, keys] : clause.columns)
        n += keys.size();
    return n;
}

bool has_anything_to_group(const grouping_statement & statement)
{
    if (statement.group_by.has_duration() || key_column_count(statement.group_by) > 0) return true;
    return std::ranges::any_of(statement.select_list,
                               [](const select_item & item) { return has_aggregations(item.value); });
}

// The grouping of the tables, one at a time, into the statement's grouped
// results.
class table_grouper
{
  public:
    explicit table_grouper(grouping_statement & statement)
        : statement_{statement}, merge_tables_{statement.tables.size() >= 2 && !statement.group_by_table &&
                                               !statement.asof_join},
          merged_keys_{statement.group_by}
    {
    }

    void group(const alias<std::string> & table)
    {
        const column_iterators values = get_all_column_iterators(statement_, table);
        if (values.empty()) return;
        declare_bucket_columns(values);
        const column_iterators keys = get_group_column_iterators(statement_, table);
        detail::group_table groups = detail::group_columns(values, keys, statement_.group_by, arena_);
        if (groups.empty() && statement_.one_row_per_table && table.name != reserved::table::multitables.name)
            groups.try_emplace(detail::raw_group{}, detail::group_slots(values.size()));
        if (merge_tables_ && !merged_keys_.empty() && statement_.pivoted_values.empty() &&
            table.name != reserved::table::multitables.name)
            give_merged_keys(groups, keys, values);
        else if (!merged_keys_.empty())
            detail::fold_negative_zero_keys(
                groups, arena_, std::span{values.aggregations.data(), values.aggregations.size()});
        if (!merged_keys_.empty()) show_zero_keys_unsigned(groups, keys, values);
        detail::merge_results(values, position_offset_, merge_tables_, groups, grouped_);
        // Each table's positions start past the previous table's, so that
        // GROUP BY $table keeps the tables' groups apart.
        if (statement_.group_by_table) position_offset_ += std::ranges::max(values.positions) + 1;
    }

    // Each pivot value's items, grouped by the value's own key cells: the
    // groups of every value meet by key.
    void group(std::span<const pivoted_value_grouping> pivot_values)
    {
        const column_iterators pivoted = get_all_column_iterators(statement_, reserved::table::multitables);
        boost::unordered_flat_map<std::uint64_t, std::size_t> item_at;
        for (std::size_t i = 0; i < pivoted.size(); ++i)
            item_at.try_emplace(pivoted.positions[i], i);
        detail::group_table groups;
        for (const pivoted_value_grouping & value : pivot_values) {
            // The value's columns hold its own rows, as its key columns do:
            // they are read as they are, row for row beside the keys.
            column_iterators values;
            for (const std::uint64_t position : value.positions)
                if (const auto at = item_at.find(position); at != item_at.end())
                    values.add(position, pivoted.aggregations[at->second], pivoted.functions[at->second],
                               *pivoted.columns[at->second]);
            column_iterators keys;
            for (const pivoted_value_grouping::key & key : value.keys) {
                const auto at = statement_.result_columns.find(key.column);
                if (at == statement_.result_columns.end() || !at->second) continue;
                keys.add(key.index, aggregation_type::none, key.column, *at->second);
                for (const std::uint64_t position : key.shown_at)
                    values.add(position, aggregation_type::none, key.shown_as, *at->second);
            }
            detail::group_columns_into(values, keys, statement_.group_by, arena_, groups);
            detail::merge_results(values, 0, true, groups, grouped_);
        }
    }

    grouped_raw_results take_results() && { return std::move(grouped_); }

    // Grouped by a duration alone, every aggregated value is a column of the
    // buckets, also where none of its rows is left: the fill then gives each
    // empty bucket what an empty aggregate gives (a count of 0), where a
    // value without a column would read NULL.
    void declare_empty_bucket_columns(result_column_map & columns) const
    {
        for (const auto & [function, kind] : bucket_columns_) {
            if (columns.contains(function)) continue;
            auto column = std::make_shared<timestamped_column>(kind, aggregation_type::none);
            column->aggregation = function.aggregation;
            columns.emplace(function, std::move(column));
        }
    }

  private:
    // The groups of several tables meet by their keys' values, written in
    // one form for every table (merged_keys.hpp).
    void give_merged_keys(detail::group_table & groups, const column_iterators & keys,
                          const column_iterators & values)
    {
        std::vector<std::string_view> names;
        names.reserve(keys.size());
        for (const native_function & key : keys.functions)
            names.push_back(key.column.name);
        const table_key_merger merger{merged_keys_, names};
        detail::merge_table_keys(groups, merger, arena_,
                                 std::span{values.aggregations.data(), values.aggregations.size()});
    }

    static void show_zero_keys_unsigned(detail::group_table & groups, const column_iterators & keys,
                                        const column_iterators & values)
    {
        std::vector<std::uint8_t> key_slots(values.size(), 0);
        for (std::size_t i = 0; i < values.size(); ++i)
            key_slots[i] = values.aggregations[i] == aggregation_type::none &&
                           std::ranges::any_of(keys.functions, [&](const native_function & key) {
                               return key.column.name == values.functions[i].column.name;
                           });
        detail::show_zero_keys_unsigned(groups, key_slots);
    }

    void declare_bucket_columns(const column_iterators & values)
    {
        const group_clause & clause = statement_.group_by;
        if (!clause.has_duration() || key_column_count(clause) > 0 || statement_.group_by_timestamp) return;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const aggregation_type type = values.aggregations[i];
            if (type == aggregation_type::none) continue;
            native_function function{type, values.functions[i].column};
            // Named as the merge of the groups files the value.
            if (merge_tables_) {
                function.column.qualifier = reserved::table::multitables.name;
                function.column.qualifier_id = reserved::table::multitables.id;
            }
            bucket_columns_.emplace_back(std::move(function),
                                         aggregation_output_kind(type, values.columns[i]->value_type));
        }
    }

    grouping_statement & statement_;
    const bool merge_tables_;
    const merged_key_layout merged_keys_;
    std::vector<std::pair<native_function, yvo_query_result_value_type_t>> bucket_columns_;
    // Holds every group key; the grouped results point into it until they
    // are extracted.
    memory_arena arena_;
    grouped_raw_results grouped_;
    std::uint64_t position_offset_ = 0;
};

} // namespace

yvo_error_t finalize_results_group_by(grouping_statement & statement, const grouping_services & services)
{
    // No result column is no row read, unless the select list reads none.
    if (statement.result_columns.empty() && !(statement.one_row && reads_columns(statement))) return yvo_e_ok;
    if (const yvo_error_t code = add_row_time_columns(statement, services); code != yvo_e_ok) return code;
    if (const yvo_error_t code = synthesize_arbitrary_expressions_columns(statement, services);
        client::is_failure(code))
        return code;
    if (!has_anything_to_group(statement)) return yvo_e_ok;
    add_absent_pair_operands(statement);

    // Declared before the extraction's input so that the keys outlive it.
    table_grouper grouper{statement};
    if (statement.asof_join) {
        grouper.group(alias<std::string>{});
    } else {
        for (const alias<std::string> & table : statement.tables)
            grouper.group(table);
        if (statement.pivoted_values.empty())
            grouper.group(reserved::table::multitables);
        else
            grouper.group(statement.pivoted_values);
    }
    const bool merged = statement.tables.size() >= 2 && !statement.group_by_table && !statement.asof_join &&
                        statement.pivoted_values.empty();
    grouped_raw_results grouped = std::move(grouper).take_results();
    if (grouped.empty() && statement.one_row) declare_the_group_over_no_row(statement, grouped);
    if (merged) declare_unfiled_aggregations(statement, grouped);

    statement.result_columns.clear();
    if (const yvo_error_t code = services.extract_grouped_results(
            std::move(grouped), statement.result_columns, statement.group_by, statement.group_by_timestamp);
        client::is_failure(code))
        return code;
    grouper.declare_empty_bucket_columns(statement.result_columns);
    for (const alias<std::string> & table : statement.tables)
        statement.result_columns.erase(row_time_key(table));
    statement.result_columns.erase(row_time_key(reserved::table::multitables));
    return yvo_e_ok;
}

} // namespace yvo::query
