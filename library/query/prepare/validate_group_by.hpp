#pragma once

// Checks the GROUP BY clause of a SELECT against its tables and select list,
// and turns it into the grouping the request and the result stages read:
// the one bucket duration, the point the buckets are aligned to, the key
// columns per table and the `$table` and `$timestamp` flags. A grouped
// select list may hold no transformation.

#include "language/parse/parsed_select.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

namespace yvo::query {

class validate_group_by
{
  public:
    validate_group_by(const ast::parsed_select & statement, prerequest & prepared)
        : statement_{statement}, prepared_{prepared}
    {
    }

    yvo_error_t execute() const;

  private:
    const ast::parsed_select & statement_;
    prerequest & prepared_;
};

} // namespace yvo::query
