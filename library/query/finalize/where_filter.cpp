#include "query/finalize/where_filter.hpp"

#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "language/conditions/reduce.hpp"
#include "language/conditions/variable_replacements.hpp"
#include "language/parse/expression_walk.hpp"
#include "language/parse/reserved.hpp"
#include "log/emit.hpp"
#include "query_results/expressions/evaluate.hpp"
#include "query_results/expressions/operand_views.hpp"

#include <boost/unordered/unordered_flat_set.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace yvo::query {

namespace {

constexpr yvo_error_origin_t where_filter_origin = 0xE0000000u;
// None of the stored column types (0 to 5): the rewrite leaves such columns
// as they are, never as symbol columns.
constexpr auto result_column_code = static_cast<kernel::column_type>(6);

void qualify_every_column(conditional_expression & node, const alias<std::string> & table)
{
    if (auto * column = std::get_if<identifier>(&node.base())) {
        // The table's rows all hold its name: no column stands for it. The
        // rows several tables merged into have no one name.
        if (column->name == reserved::identifier::table.name && column->json_path.empty() &&
            table.name != reserved::table::multitables.name) {
            node = conditional_expression{table.name};
            return;
        }
        column->qualifier = table.name;
        column->qualifier_id = table.id;
        return;
    }
    for_each_operand(node,
                     [&table](conditional_expression & operand) { qualify_every_column(operand, table); });
}

// After an ASOF join a row is one joined row of every table, and its
// `$table` is "$multitables", as the select list shows it.
// Whether any was named.
bool name_the_joined_rows(conditional_expression & node)
{
    if (const auto * column = std::get_if<identifier>(&node.base())) {
        if (column->name != reserved::identifier::table.name || !column->json_path.empty()) return false;
        node = conditional_expression{reserved::table::multitables.name};
        return true;
    }
    bool named = false;
    for_each_operand(node,
                     [&named](conditional_expression & operand) { named |= name_the_joined_rows(operand); });
    return named;
}

bool belongs_to(const native_function & key, const alias<std::string> & table)
{
    return table.name.empty() || key.column.qualifier == table.name;
}

// The array kinds (6 and above) have no span the evaluator reads.
bool is_offered(const timestamped_column & column) noexcept
{
    return static_cast<std::int32_t>(column.value_type) <= static_cast<std::int32_t>(yvo_query_result_string);
}

// A string column's cells (symbols read back as texts among them) are texts,
// whose empty cell is NULL; a blob's are blobs, where an empty one is a value
// of zero bytes. `texts` keeps the copies while the condition runs.
evaluator_value values_of(const timestamped_column & column, std::deque<std::vector<std::string>> & texts)
{
    if (column.value_type == yvo_query_result_string) {
        if (const auto * cells =
                std::get_if<yvo::detail::result_column_storage<shared_buffer>>(&column.storage)) {
            std::vector<std::string> & copy = texts.emplace_back();
            copy.reserve(cells->values.size());
            for (const shared_buffer & cell : cells->values)
                copy.emplace_back(bytes_of(cell));
            return std::span<const std::string>{copy.data(), copy.size()};
        }
    }
    return std::visit(
        []<typename V>(const yvo::detail::result_column_storage<V> & storage) -> evaluator_value {
            if constexpr (std::is_same_v<V, std::int64_t> || std::is_same_v<V, double> ||
                          std::is_same_v<V, shared_buffer> || std::is_same_v<V, yvo::timespec>)
                return std::span<const V>{storage.values.data(), storage.values.size()};
            else
                return null_value{};
        },
        column.storage);
}

std::span<const yvo::timespec> times_of(const timestamped_column & column)
{
    return std::visit([](const auto & storage) { return std::span<const yvo::timespec>{storage.timestamps}; },
                      column.storage);
}

// The row time of a table's rows: no column holds it, each column carries it
// beside its values. After a join every column is aligned to the joined
// rows, so any column of the table gives the time of the row a WHERE tests.
native_function row_time_of(const native_function & key)
{
    identifier column = key.column;
    column.name = reserved::identifier::timestamp.name;
    column.json_path = {};
    return native_function{aggregation_type::none, std::move(column)};
}

// After an ASOF join every table's row time is the joined row's: also that
// of a table none of whose columns the statement reads, whose `$timestamp`
// comes with no column of its own.
void add_joined_row_times(const conditional_expression & node, std::span<const yvo::timespec> times,
                          function_columns & functions, column_value_map & values,
                          kernel::ts_column_index & n)
{
    if (const auto * column = std::get_if<identifier>(&node.base())) {
        if (column->name != reserved::identifier::timestamp.name || !column->json_path.empty()) return;
        native_function key{aggregation_type::none, *column};
        if (functions.contains(key)) return;
        ++n;
        functions.insert_or_assign(std::move(key), kernel::column_info{result_column_code, n, std::nullopt});
        values.insert_or_assign(n, times);
        return;
    }
    for_each_operand(node, [&](const conditional_expression & operand) {
        add_joined_row_times(operand, times, functions, values, n);
    });
}

bool belongs_and_rows_differ(const native_function & key, const std::shared_ptr<timestamped_column> & column,
                             const alias<std::string> & table, std::size_t rows)
{
    return column && belongs_to(key, table) && column->size() != rows;
}

} // namespace

std::pair<yvo_error_t, raw_timeseries_bitmap> make_where_filter(const conditional_expression & condition,
                                                                const result_column_map & columns,
                                                                const alias<std::string> & table)
{
    // Condition nodes are shared between copies: qualifying works on a tree
    // of its own.
    conditional_expression qualified = clone(condition);
    if (!table.name.empty()) {
        qualify_every_column(qualified, table);
        reduce_inplace(qualified);
    } else if (name_the_joined_rows(qualified)) {
        reduce_inplace(qualified);
    }

    function_columns functions;
    column_value_map values;
    std::deque<std::vector<std::string>> texts;
    kernel::ts_column_index n = 0;
    for (const auto & [key, column] : columns) {
        ++n;
        if (!column || !belongs_to(key, table) || !is_offered(*column)) continue;
        functions.insert_or_assign(key, kernel::column_info{result_column_code, n, std::nullopt});
        values.insert_or_assign(n, values_of(*column, texts));
    }
    std::vector<std::pair<native_function, std::span<const yvo::timespec>>> row_times;
    std::span<const yvo::timespec> joined_times;
    for (const auto & [key, column] : columns) {
        if (!column || !belongs_to(key, table) || !is_offered(*column)) continue;
        if (joined_times.empty()) joined_times = times_of(*column);
        auto time = row_time_of(key);
        if (functions.contains(time)) continue;
        row_times.emplace_back(std::move(time), times_of(*column));
    }
    for (auto & [time, span] : row_times) {
        if (functions.contains(time)) continue;
        ++n;
        functions.insert_or_assign(std::move(time), kernel::column_info{result_column_code, n, std::nullopt});
        values.insert_or_assign(n, span);
    }
    if (values.empty()) return {yvo_e_ok, raw_timeseries_bitmap{}};
    if (table.name.empty()) add_joined_row_times(qualified, joined_times, functions, values, n);

    auto rewritten = get_variable_replacements(std::move(qualified), functions, symbol_table_contents{});
    if (rewritten.status)
        return {client::map_error(rewritten.status, where_filter_origin), raw_timeseries_bitmap{}};

    auto selection = evaluate_condition(rewritten.expression, rewritten.replacements, values);
    if (!selection) return {yvo_e_invalid_query, raw_timeseries_bitmap{}};
    return {yvo_e_ok, std::move(*selection)};
}

yvo_error_t filter_table_rows(const conditional_expression & condition, result_column_map & columns,
                              const alias<std::string> & table)
{
    auto [code, selection] = make_where_filter(condition, columns, table);
    if (client::is_failure(code)) return code;
    if (selection.size() == 0) return yvo_e_ok;
    for (const auto & [key, column] : columns) {
        if (belongs_and_rows_differ(key, column, table, selection.size())) {
            log::emit(log::level::error, "a row selection of {} rows does not fit column {} of {} rows",
                      selection.size(), key.column.str(), column->size());
            return yvo_e_internal_local;
        }
    }
    // A column filed under two keys is filtered once.
    boost::unordered_flat_set<const timestamped_column *> filtered;
    for (auto & [key, column] : columns)
        if (column && belongs_to(key, table) && filtered.insert(column.get()).second)
            column->apply(selection);
    return yvo_e_ok;
}

} // namespace yvo::query
