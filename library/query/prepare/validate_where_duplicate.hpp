#pragma once

// DELETE ... WHERE DUPLICATE: records, per table, the columns (by index)
// whose equal values make rows duplicates. The bare form compares every
// column; the listed form must name "$timestamp", each column once, and
// only columns every table has. "$timestamp" itself is never recorded.

#include "language/parse/maintenance_statements.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

namespace yvo::query {

class validate_where_duplicate
{
  public:
    validate_where_duplicate(const ast::parsed_where_duplicate & clause, prerequest & prepared)
        : clause_{clause}, prepared_{prepared}
    {
    }

    // 0, or the code of the first violation with one message in the trace.
    yvo_error_t execute() const;
    yvo_error_t entire_row() const;
    yvo_error_t selected_columns() const;

  private:
    const ast::parsed_where_duplicate & clause_;
    prerequest & prepared_;
};

} // namespace yvo::query
