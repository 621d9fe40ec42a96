#include "query/finalize/pivot_output.hpp"

#include "language/parse/clone.hpp"
#include "language/parse/expression_walk.hpp"
#include "language/parse/reserved.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <type_traits>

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

yvo_error_t check_pivot_cells(intermediate_results & results, std::size_t columns, std::size_t rows,
                              std::size_t limit)
{
    const auto cells = static_cast<unsigned __int128>(columns) * rows;
    if (cells <= limit) return yvo_e_ok;
    results.errors.append_error(
        "The PIVOT would lay out {} columns of {} rows each, more than the {} cells a PIVOT may hold.", columns,
        rows, limit);
    return yvo_e_query_too_complex;
}

namespace {

std::string pivoted_name(const std::string & text, const std::string & column)
{
    return fmt::format("{}.{}", text, column);
}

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

std::uint64_t next_position(const std::list<client_function> & items)
{
    std::uint64_t next = 0;
    for (const auto & item : items)
        if (item.column_index) next = std::max(next, *item.column_index + 1);
    return next;
}

template <typename T> T null_cell_of()
{
    if constexpr (std::is_same_v<T, std::int64_t>) return null_int64;
    else if constexpr (std::is_same_v<T, double>) return std::numeric_limits<double>::quiet_NaN();
    else if constexpr (std::is_same_v<T, yvo::timespec>) return yvo::timespec::null();
    // A string or blob without bytes; one buffer serves every such cell.
    else if constexpr (std::is_same_v<T, shared_buffer>) return make_shared_buffer(slice{});
    else return T{};
}

// The column's own rows at their times, matched in order, and a null of its
// kind at every other time: what timestamped_column::align leaves, built in
// two passes instead of one insertion per missing time. A column whose times
// are not all in the timeline is left to align itself.
void lay_out_on_timeline(timestamped_column & column, const timeline & times)
{
    column.stable_sort();
    const bool laid_out = std::visit(
        [&](auto & storage) {
            using storage_type = std::decay_t<decltype(storage)>;
            using value_type = typename storage_type::value_type;
            if (storage.size() == times.size()) return std::ranges::equal(storage.timestamps, times);
            std::size_t next = 0;
            for (const auto & t : times)
                if (next < storage.size() && storage.timestamps[next] == t) ++next;
            if (next != storage.size()) return false;
            typename storage_type::values_type values;
            values.reserve(times.size());
            const value_type null = null_cell_of<value_type>();
            next = 0;
            for (const auto & t : times) {
                if (next < storage.size() && storage.timestamps[next] == t)
                    values.push_back(std::move(storage.values[next++]));
                else
                    values.push_back(null);
            }
            storage.values = std::move(values);
            storage.timestamps.assign(times.begin(), times.end());
            return true;
        },
        column.storage);
    if (!laid_out) column.align(times);
}

} // namespace

yvo_error_t store_value_columns(intermediate_results & results, const std::string & text, column_set & set,
                                const timeline & times)
{
    for (auto & [name, column] : set) {
        native_function key{aggregation_type::none, identifier{}};
        key.column.qualifier = reserved::table::multitables.name;
        key.column.qualifier_id = reserved::table::multitables.id;
        key.column.name = pivoted_name(text, name);
        if (results.native_columns.contains(key)) {
            results.errors.append_error("Ambiguous PIVOT output column (see '{}').", key.column.name);
            return yvo_e_invalid_query;
        }
        // The column is laid out once and handed over: the set keeps only
        // its name, which the select items are rewritten by.
        lay_out_on_timeline(column, times);
        results.native_columns.emplace(std::move(key), std::make_shared<timestamped_column>(std::move(column)));
    }
    return yvo_e_ok;
}

void add_value_items(intermediate_results & results, const std::string & text, const column_set & set,
                     pivoted_order_groups & groups)
{
    auto & items = *results.client_functions;
    std::uint64_t position = next_position(items);
    for (const named_expression & pivoted : results.pivot_expressions) {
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
