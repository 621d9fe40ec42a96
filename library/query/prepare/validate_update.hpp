#pragma once

// Checks the SET assignments of an UPDATE against the statement's tables:
// each assigned column is an ordinary column of its table, an unqualified
// one has one type wherever it exists, and each value is built from
// literals, columns of the same table, arithmetic, concatenation and
// negation only. A computed value's kind in each table is compared with its
// column's (update_value_kind.hpp), before anything is sent; a literal's is
// compared by the executor.

#include "language/parse/maintenance_statements.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

namespace yvo::query {

class validate_update
{
  public:
    validate_update(const ast::parsed_update & statement, prerequest & prepared)
        : statement_{statement}, prepared_{prepared}
    {
    }

    // 0, or the code of the first violation with one message in the trace.
    yvo_error_t execute() const;

  private:
    const ast::parsed_update & statement_;
    prerequest & prepared_;
};

} // namespace yvo::query
