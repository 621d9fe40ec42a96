#pragma once

// Checks the sub-selects of a select list before anything runs: each one
// aggregates one unqualified ordinary column of a known table with an
// aggregation its type accepts, and bounds its range by timestamp columns of
// the enclosing statement's tables. A sub-select inside a larger expression
// is refused: its value is computed per row only as an item of its own.

#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

namespace yvo::query {

// Whether a sub-select appears anywhere in the expression.
bool contains_sub_select(const expression & node);

class validate_subqueries
{
  public:
    explicit validate_subqueries(prerequest & prepared) : prepared_{prepared} {}

    yvo_error_t execute() const;

  private:
    prerequest & prepared_;
};

} // namespace yvo::query
