#include "query_results/window/window_driver.hpp"

#include "kernel/aggregators/aggregator.hpp"
#include "query_results/columns/column_aggregation.hpp"
#include "query_results/columns/result_kind_rules.hpp"
#include "query_results/window/window_kernel.hpp"

#include <algorithm>
#include <cstdint>

namespace yvo::query {

partition_columns partition_keys_for(std::size_t rows, const partition_columns & columns)
{
    partition_columns keys;
    keys.reserve(columns.size());
    for (const auto & column : columns) {
        const std::size_t size = column ? column->size() : 0;
        const bool absent = !column || (column->value_type == yvo_query_result_none && size == 0);
        if (absent) continue;
        if (size != rows)
            throw api_exception(yvo_e_invalid_query, log::level::error,
                                "a PARTITION BY column holds {} rows where the window's argument holds {}",
                                size, rows);
        keys.push_back(column);
    }
    return keys;
}

yvo_query_result_value_type_t window_output_kind(aggregation_type type,
                                                 yvo_query_result_value_type_t argument) noexcept
{
    if (type == aggregation_type::array_accum && argument == yvo_query_result_count)
        return yvo_query_result_array_int64;
    return aggregation_output_kind(type, argument);
}

namespace {

bool has_window_function(aggregation_type type) noexcept
{
    const auto number = static_cast<unsigned>(type);
    return !((number >= 23 && number <= 28) || (number >= 35 && number <= 37) || number > 52);
}

} // namespace

std::shared_ptr<timestamped_column> make_empty_column(aggregation_type type, kernel::column_type column)
{
    return std::make_shared<timestamped_column>(window_output_kind(type, kind_of_column_type(column)), type);
}

void check_window_aggregation(aggregation_type type)
{
    if (!has_window_function(type))
        throw api_exception(yvo_e_invalid_query, log::level::error, "aggregation {} has no window function",
                            static_cast<unsigned>(type));
}

namespace {

// Each row's 1-based position in its partition, at the row's timestamp.
void number_rows(timestamped_column & out, std::span<const yvo::timespec> ts)
{
    auto & s = std::get<yvo::detail::result_column_storage<std::int64_t>>(out.storage);
    s.make_room(ts.size());
    for (std::size_t i = 0; i < ts.size(); ++i)
        s.push_back(ts[i], static_cast<std::int64_t>(i + 1));
}

} // namespace

std::shared_ptr<timestamped_column>
apply_window_function(const std::shared_ptr<const timestamped_column> & argument, aggregation_type type,
                      const range_clause & frame, const partition_columns & partitions)
{
    check_window_aggregation(type);
    const timestamped_column empty_argument{yvo_query_result_none};
    const timestamped_column & input = argument ? *argument : empty_argument;
    auto out = std::make_shared<timestamped_column>(window_output_kind(type, input.value_type), type);
    out->reserve(input.size());
    if (type == aggregation_type::row_number) {
        apply_window_function(out, input, partitions,
                              [&](std::span<const yvo::timespec> ts, const auto &,
                                  std::span<const std::size_t>) { number_rows(*out, ts); });
        return out;
    }
    const aggregation::aggregator_variant aggregator = aggregation::make_aggregator(type);
    apply_window_function(
        out, input, partitions,
        [&](std::span<const yvo::timespec> ts, const auto & values, std::span<const std::size_t>) {
            apply_window_function_aggregation(out, aggregator, ts, values, frame);
        });
    return out;
}

} // namespace yvo::query
