#pragma once

// The window-function entry of the evaluator over result columns: one window
// function (or LEAD/LAG) evaluated for every table its argument was
// evaluated for, each table's PARTITION BY columns looked up by name.

#include "language/parse/expression.hpp"
#include "query_results/group_by/grouping_statement.hpp"
#include "query_results/window/partition_sort.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace yvo::query {

// The column `name` of `table` in the intermediate results, or nothing
// when the table has none (then no key).
using partition_column_lookup = std::function<std::shared_ptr<const timestamped_column>(
    const alias<std::string> & table, const std::string & name)>;

// One result per argument result, in the same order, each with the same
// table and a new column of one point per argument row.
std::vector<table_column_result> evaluate_window_function(const std::vector<table_column_result> & arguments,
                                                          const window_op & op,
                                                          const partition_column_lookup & lookup);

// LEAD or LAG per table: `defaults` holds either one column per table (in
// the arguments' order) or a single column for all of them; empty, every
// filled row takes the NULL of its kind.
std::vector<table_column_result> evaluate_lead_lag(const std::vector<table_column_result> & arguments,
                                                   const std::vector<table_column_result> & defaults,
                                                   const lead_op & op,
                                                   const partition_column_lookup & lookup);
std::vector<table_column_result> evaluate_lead_lag(const std::vector<table_column_result> & arguments,
                                                   const std::vector<table_column_result> & defaults,
                                                   const lag_op & op, const partition_column_lookup & lookup);

} // namespace yvo::query
