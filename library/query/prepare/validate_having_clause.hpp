#pragma once

// Prepares and checks the HAVING condition, which the client evaluates over
// the result rows: the select items' aliases it uses are replaced by their
// expressions, and every column and aggregation it reads must be one the
// select list gives. With PIVOT, its qualified columns become the names of
// the pivoted output columns instead. Runs after the trivial-condition pass.

#include "language/parse/parsed_select.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

namespace yvo::query {

class validate_having_clause
{
  public:
    validate_having_clause(const ast::parsed_select & statement, prerequest & prepared)
        : statement_{statement}, prepared_{prepared}
    {
    }

    yvo_error_t execute() const;

  private:
    const ast::parsed_select & statement_;
    prerequest & prepared_;
};

} // namespace yvo::query
