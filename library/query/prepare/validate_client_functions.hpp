#pragma once

// Refuses, in the select list, what the nodes and the client cannot
// evaluate: functions of `$table` and most of `$timestamp`, aggregations
// inside aggregations, lookups to symbols, window partitions on columns the
// select list does not give, aggregations beside `$table` over several
// tables not grouped by it, and the timestamp-based two-column functions
// over a table without timestamps. Runs after the GROUP BY pass, whose
// `$table` flag it reads; it changes nothing but the error trace.

#include "query/prepare/expression_column_category.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

#include <list>
#include <string>

namespace yvo::query {

// Whether an aggregation appears anywhere in the expression, window
// functions included; sub-selects are not entered.
bool has_aggregation(const expression & node);

// The first PARTITION BY column of `over` that the select list neither
// names as an output nor selects as a plain column, or null: the rows carry
// only the columns selected, and a partition by any other would run its
// partitions together.
const std::string * partition_column_not_selected(const over_clause & over,
                                                  const std::list<client_function> & select_list);

class validate_client_functions
{
  public:
    explicit validate_client_functions(prerequest & prepared) : prepared_{prepared} {}

    yvo_error_t execute() const;

  private:
    prerequest & prepared_;
};

} // namespace yvo::query
