#pragma once

// DELETE and UPDATE: a WHERE is checked before anything is sent as a
// SELECT's is, with the same messages: no aggregation, every column known,
// operand types that fit. The nodes read a cell of a column a row lacks as
// NULL, so `nosuch IS NULL` would hold for every row: a misspelt name, or
// one a RENAME COLUMN took away, would change every row of the range with
// success; and an operation the types do not take (`$timestamp * bt`) is
// NULL on every row, so `IS NULL` of it would delete them all. The columns
// are the ones `list_columns` read from the tables' definitions for this
// statement, not the handle's table cache. A cast to a count since the
// epoch compared with an integer is then lowered to the comparison of the
// time, as a SELECT's is: the nodes compare times, not counts.

#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

namespace yvo::query {

class check_where_columns
{
  public:
    explicit check_where_columns(prerequest & prepared) : prepared_{prepared} {}

    yvo_error_t execute() const;

  private:
    prerequest & prepared_;
};

} // namespace yvo::query
