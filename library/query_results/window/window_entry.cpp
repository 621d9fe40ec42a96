#include "query_results/window/window_entry.hpp"

#include "errors/api_exception.hpp"
#include "query_results/window/lead_lag.hpp"
#include "query_results/window/window_driver.hpp"

namespace yvo::query {

namespace {

partition_columns partition_columns_of(const alias<std::string> & table, const partition_clause & partition,
                                       const partition_column_lookup & lookup)
{
    partition_columns columns;
    columns.reserve(partition.columns.size());
    for (const auto & name : partition.columns)
        columns.push_back(lookup ? lookup(table, name) : nullptr);
    return columns;
}

std::shared_ptr<const timestamped_column> default_for(const std::vector<table_column_result> & defaults,
                                                      std::size_t position, std::size_t tables)
{
    if (defaults.empty()) return nullptr;
    if (defaults.size() == 1) return defaults.front().column;
    if (defaults.size() != tables)
        throw api_exception(yvo_e_invalid_query, log::level::error,
                            "a LEAD or LAG default gives {} tables where its values give {}", defaults.size(),
                            tables);
    return defaults[position].column;
}

std::vector<table_column_result> shifted(shift_direction direction,
                                         const std::vector<table_column_result> & arguments,
                                         const std::vector<table_column_result> & defaults,
                                         std::uint64_t offset, const over_clause & over,
                                         const partition_column_lookup & lookup)
{
    std::vector<table_column_result> results;
    results.reserve(arguments.size());
    for (std::size_t p = 0; p < arguments.size(); ++p) {
        const auto & argument = arguments[p];
        const auto keys = partition_columns_of(argument.table, over.partition, lookup);
        results.push_back(
            {argument.table, apply_lead_lag(direction, argument.column,
                                            default_for(defaults, p, arguments.size()), offset, keys)});
    }
    return results;
}

} // namespace

std::vector<table_column_result> evaluate_window_function(const std::vector<table_column_result> & arguments,
                                                          const window_op & op,
                                                          const partition_column_lookup & lookup)
{
    check_window_aggregation(op.type);
    std::vector<table_column_result> results;
    results.reserve(arguments.size());
    for (const auto & argument : arguments) {
        const auto keys = partition_columns_of(argument.table, op.over.partition, lookup);
        results.push_back(
            {argument.table, apply_window_function(argument.column, op.type, op.over.range, keys)});
    }
    return results;
}

std::vector<table_column_result> evaluate_lead_lag(const std::vector<table_column_result> & arguments,
                                                   const std::vector<table_column_result> & defaults,
                                                   const lead_op & op, const partition_column_lookup & lookup)
{
    return shifted(shift_direction::lead, arguments, defaults, op.offset, op.over, lookup);
}

std::vector<table_column_result> evaluate_lead_lag(const std::vector<table_column_result> & arguments,
                                                   const std::vector<table_column_result> & defaults,
                                                   const lag_op & op, const partition_column_lookup & lookup)
{
    return shifted(shift_direction::lag, arguments, defaults, op.offset, op.over, lookup);
}

} // namespace yvo::query
