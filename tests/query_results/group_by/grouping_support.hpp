#pragma once

// Result columns made by hand and the records of one grouping over them.

#include "query_results/group_by/column_iterators.hpp"
#include "query_results/group_by/group_clause.hpp"
#include "query_results/group_by/group_columns.hpp"
#include "query_results/group_by/grouping_statement.hpp"
#include "query_results/group_by/raw_group.hpp"
#include "records/tables/memory_arena.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace grouping_support {

using yvo::query::timestamped_column;

inline yvo::timespec at(std::int64_t seconds, std::int64_t nanoseconds = 0)
{
    return {seconds, nanoseconds};
}

template <typename T>
std::shared_ptr<timestamped_column> make_column(yvo_query_result_value_type_t kind,
                                                const std::vector<std::pair<yvo::timespec, T>> & rows)
{
    auto column = std::make_shared<timestamped_column>(kind);
    auto & storage = std::get<yvo::detail::result_column_storage<T>>(column->storage);
    for (const auto & [t, v] : rows)
        storage.push_back(t, v);
    return column;
}

inline yvo::shared_buffer bytes(const std::string & text)
{
    const auto * data = reinterpret_cast<const std::uint8_t *>(text.data());
    return yvo::make_shared_buffer(yvo::slice{data, data + text.size()});
}

// A clause grouping table "t" by the given number of key columns (none:
// by time only), with a duration.
inline yvo::query::group_clause clause_of(std::size_t key_columns, yvo::time::duration duration = {})
{
    yvo::query::group_clause clause;
    clause.duration = duration;
    if (key_columns > 0) {
        auto & keys = clause.columns["t"];
        for (std::size_t i = 0; i < key_columns; ++i)
            keys.emplace(i, "k" + std::to_string(i));
    }
    return clause;
}

inline yvo::time::duration hours(std::int64_t n)
{
    return {0, 0, 0, 3600 * n, 0};
}

// The grouping of a table: value columns with their aggregations, key
// columns, and the arena that holds the keys.
struct grouping
{
    yvo::query::column_iterators values;
    yvo::query::column_iterators keys;
    yvo::memory_arena arena;
    std::vector<std::shared_ptr<timestamped_column>> held;

    grouping & value(std::shared_ptr<timestamped_column> column, yvo::aggregation_type type)
    {
        values.add(values.size(), type, *column);
        held.push_back(std::move(column));
        return *this;
    }
    grouping & key(std::shared_ptr<timestamped_column> column)
    {
        keys.add(keys.size(), yvo::aggregation_type::none, *column);
        held.push_back(std::move(column));
        return *this;
    }
    yvo::query::detail::group_table run(const yvo::query::group_clause & clause)
    {
        return yvo::query::detail::group_columns(values, keys, clause, arena);
    }
};

// The slots of the one group with this bucket and no key.
inline const yvo::query::detail::group_slots & group_at(const yvo::query::detail::group_table & groups,
                                                        yvo::timespec bucket)
{
    return groups.at(yvo::query::detail::raw_group{bucket, {}});
}

// Expressions of select items.
inline yvo::query::expression column(std::string name)
{
    return yvo::query::expression{yvo::query::identifier{std::move(name)}};
}
inline yvo::query::expression column(std::string table, std::string name)
{
    return yvo::query::expression{yvo::query::identifier{std::move(table), std::move(name)}};
}
inline yvo::query::expression aggregate(yvo::aggregation_type type, yvo::query::expression operand)
{
    return yvo::query::make_unary(yvo::query::aggregation_op{type}, std::move(operand));
}

inline yvo::query::native_function function_of(yvo::aggregation_type type, std::string table,
                                               std::string name)
{
    return {type, yvo::query::identifier{std::move(table), std::move(name)}};
}

// A statement over tables named in any order (kept in name order) whose
// result columns are placed by hand.
struct statement_builder
{
    yvo::query::grouping_statement statement;

    explicit statement_builder(std::vector<std::string> tables = {})
    {
        std::sort(tables.begin(), tables.end());
        for (auto & name : tables)
            statement.tables.push_back(yvo::make_alias(std::move(name)));
    }
    statement_builder & select(yvo::query::expression e, std::uint64_t position)
    {
        statement.select_list.push_back({std::move(e), position});
        return *this;
    }
    statement_builder & put(yvo::query::native_function key, std::shared_ptr<timestamped_column> column)
    {
        statement.result_columns.insert_or_assign(std::move(key), std::move(column));
        return *this;
    }
};

// The expression service of a test: answers by the expression's text, and
// records every question. An expression without an answer fails with
// yvo_e_internal_local; "$timestamp" without one covers no table.
struct scripted_expressions
{
    std::map<std::string, yvo::query::expression_outcome> answers;
    std::vector<std::string> asked;

    yvo::query::expression_outcome operator()(const yvo::query::expression & e)
    {
        const std::string text = e.print();
        asked.push_back(text);
        if (const auto found = answers.find(text); found != answers.end()) return found->second;
        if (text == "$timestamp") return std::vector<yvo::query::table_column_result>{};
        return yvo_e_internal_local;
    }
};

} // namespace grouping_support
