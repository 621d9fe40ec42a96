#include "query/finalize/pivot_output.hpp"

#include "language/parse/clone.hpp"
#include "language/parse/expression_walk.hpp"
#include "language/parse/reserved.hpp"
#include "query/finalize/pivot_keys.hpp"
#include "query_results/group_by/time_bucket.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace yvo::query::pivoting {

namespace {

timeline union_of(std::span<const yvo::timespec> a, std::span<const yvo::timespec> b)
{
    // Both are sorted: their union keeps each timestamp as often as the list
    // that holds it most.
    timeline merged;
    merged.reserve(a.size() + b.size());
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(merged));
    return merged;
}

} // namespace

void merge_into_timeline(timeline & times, std::span<const yvo::timespec> column)
{
    // The columns of one value, and often of every value, share their times.
    if (std::ranges::equal(times, column)) return;
    times = union_of(times, column);
}

timeline merge_timelines(std::vector<std::span<const yvo::timespec>> lists)
{
    std::erase_if(lists, [](const auto & list) { return list.empty(); });
    if (lists.empty()) return {};
    // Lists equal to the one before them add nothing.
    std::size_t kept = 1;
    for (std::size_t i = 1; i < lists.size(); ++i)
        if (!std::ranges::equal(lists[i], lists[kept - 1])) lists[kept++] = lists[i];
    lists.resize(kept);
    std::vector<timeline> level;
    level.reserve((lists.size() + 1) / 2);
    for (std::size_t i = 0; i < lists.size(); i += 2)
        level.push_back(i + 1 < lists.size() ? union_of(lists[i], lists[i + 1])
                                             : timeline(lists[i].begin(), lists[i].end()));
    while (level.size() > 1) {
        std::vector<timeline> next;
        next.reserve((level.size() + 1) / 2);
        for (std::size_t i = 0; i < level.size(); i += 2)
            next.push_back(i + 1 < level.size() ? union_of(level[i], level[i + 1]) : std::move(level[i]));
        level = std::move(next);
    }
    return std::move(level.front());
}

std::size_t count_time_groups(std::span<const yvo::timespec> times, const group_clause & clause)
{
    if (times.empty()) return 0;
    if (!clause.has_duration()) return 1;
    std::size_t groups = 0;
    time_bucket bucket;
    yvo::timespec last = yvo::timespec::null();
    for (const yvo::timespec & t : times) {
        follow_group_by_duration(t, bucket, clause);
        if (groups == 0 || !(bucket.start == last)) {
            ++groups;
            last = bucket.start;
        }
    }
    return groups;
}

yvo_error_t check_pivot_cells(error_trace & errors, std::size_t columns, std::size_t rows, std::size_t limit)
{
    const auto cells = static_cast<unsigned __int128>(columns) * rows;
    if (cells <= limit) return yvo_e_ok;
    errors.append_error(
        "The PIVOT would lay out {} columns of {} rows each, more than the {} cells a PIVOT may hold.",
        columns, rows, limit);
    return yvo_e_query_too_complex;
}

namespace {

// Renames the references to the set's columns; true when the expression
// reads any of them or a special column.
bool rewrite_for_value(expression & node, const std::string & text, const column_set & set)
{
    if (auto * column = std::get_if<identifier>(&node.base())) {
        if (!column->name.empty() && column->name.front() == '$') return true;
        if (!set.contains(column->name)) return false;
        column->qualifier.clear();
        column->qualifier_id = {};
        column->name = pivoted_name(text, column->name);
        return true;
    }
    bool hit = false;
    for_each_operand(node, [&](expression & operand) { hit = rewrite_for_value(operand, text, set) || hit; });
    return hit;
}

} // namespace

yvo_error_t store_value_columns(intermediate_results & results, const std::string & text, column_set & set,
                                const std::shared_ptr<const timeline> & times, value_rows rows)
{
    for (auto & [name, column] : set) {
        native_function key = pivoted_key(pivoted_name(text, name));
        if (results.native_columns.contains(key)) {
            results.errors.append_error("Ambiguous PIVOT output column (see '{}').", key.column.name);
            return yvo_e_invalid_query;
        }
        // The column is handed over, laid out, standing for its layout or
        // as its rows are: the set keeps only its name, which the select
        // items are rewritten by.
        if (rows == value_rows::laid_out) lay_out_on_timeline(column, *times);
        auto stored = std::make_shared<timestamped_column>(std::move(column));
        if (rows == value_rows::standing_for_layout) {
            results.sparse_pivoted.times = times;
            results.sparse_pivoted.add(stored);
        }
        results.native_columns.emplace(std::move(key), std::move(stored));
    }
    return yvo_e_ok;
}

std::uint64_t next_output_position(const intermediate_results & results)
{
    std::uint64_t next = 0;
    for (const auto & item : *results.client_functions)
        if (item.column_index) next = std::max(next, *item.column_index + 1);
    return next;
}

void add_value_items(intermediate_results & results, const std::string & text, const column_set & set,
                     pivoted_order_groups & groups, std::uint64_t & position)
{
    auto & items = *results.client_functions;
    const bool keyed = pivot_groups_by_keys(results);
    for (const named_expression & pivoted : results.pivot_expressions) {
        // A key the statement groups on stays one column of its own.
        if (keyed && shows_group_key(results, pivoted.expression)) continue;
        client_function item;
        item.expression = clone(pivoted.expression);
        if (!rewrite_for_value(item.expression, text, set)) continue;
        if (const auto * column = std::get_if<identifier>(&pivoted.expression.base());
            column != nullptr && results.order_by_positions != nullptr)
            if (const auto ordered = results.order_by_positions->find(column->name);
                ordered != results.order_by_positions->end())
                groups[ordered->second.first].push_back(
                    order_stmt{position, ordered->second.second != ast::sort_order{}});
        item.text = pivoted.name.empty() ? item.expression.print() : pivoted_name(text, pivoted.name);
        item.column_index = position++;
        results.column_names->push_back(item.text);
        items.push_back(std::move(item));
    }
}

void place_pivoted_order_by(intermediate_results & results, const pivoted_order_groups & groups)
{
    if (results.order_by == nullptr) return;
    auto & order_by = *results.order_by;
    auto & expansions = results.order_columns;
    expansions.resize(order_by.size() + groups.size(), 1);
    std::size_t shift = 0;
    for (const auto & [rank, placed] : groups) {
        const std::size_t at = std::min<std::size_t>(rank + shift, order_by.size());
        order_by.insert(order_by.begin() + static_cast<std::ptrdiff_t>(at), placed.begin(), placed.end());
        if (rank < expansions.size()) expansions[rank] = placed.size();
        shift += placed.size() - 1;
    }
}

} // namespace yvo::query::pivoting
