#pragma once

// Statements and result columns built by hand for the tests of the
// finalization stages: a prerequest that owns what the intermediate results
// point at, and columns of any storage kind at chosen times.

#include "query/statement/intermediate_results.hpp"
#include "query/statement/prerequest.hpp"
#include "query_results/columns/timestamped_column.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace yvo::query::test_support {

template <typename T> using storage_of = yvo::detail::result_column_storage<T>;

inline yvo::timespec seconds(std::int64_t s)
{
    return {s, 0};
}

inline native_function key_of(const std::string & table, const std::string & column,
                              aggregation_type type = aggregation_type::none)
{
    return native_function{type, identifier{table, column}};
}

// A column of `kind` with a point at each (seconds, value).
template <typename T>
std::shared_ptr<timestamped_column> column_at(yvo_query_result_value_type_t kind,
                                              const std::vector<std::pair<std::int64_t, T>> & points)
{
    auto column = std::make_shared<timestamped_column>(kind);
    auto & storage = std::get<storage_of<T>>(column->storage);
    for (const auto & [t, v] : points)
        storage.push_back(seconds(t), v);
    return column;
}

inline std::shared_ptr<timestamped_column>
int64_at(const std::vector<std::pair<std::int64_t, std::int64_t>> & points)
{
    return column_at<std::int64_t>(yvo_query_result_int64, points);
}

inline std::shared_ptr<timestamped_column>
double_at(const std::vector<std::pair<std::int64_t, double>> & points)
{
    return column_at<double>(yvo_query_result_double, points);
}

template <typename T> std::vector<T> values_in(const timestamped_column & column)
{
    const auto & storage = std::get<storage_of<T>>(column.storage);
    return {storage.values.begin(), storage.values.end()};
}

inline std::vector<std::int64_t> seconds_in(const timestamped_column & column)
{
    std::vector<std::int64_t> out;
    std::visit(
        [&out](const auto & storage) {
            for (const auto & t : storage.timestamps)
                out.push_back(t.tv_sec);
        },
        column.storage);
    return out;
}

// A statement whose intermediate results point into its own prerequest.
struct finalize_statement
{
    prerequest prepared;
    intermediate_results results;

    finalize_statement() { results.initialize(prepared); }

    void add_table(const std::string & name) { prepared.tables.emplace(make_alias(name), table_info{}); }

    // A select item at `position`.
    void add_item(expression e, std::uint64_t position)
    {
        client_function item{std::move(e), {}, "item"};
        item.column_index = position;
        prepared.client_functions.push_back(std::move(item));
    }
};

} // namespace yvo::query::test_support
