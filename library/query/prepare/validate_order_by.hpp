#pragma once

// Turns every ORDER BY item into the output position of a select item, with
// its direction: an item is a column number counted from 1, or an
// expression that one select item is, aliases or aggregates alike. With
// PIVOT it also ranks the output columns it orders by. Runs after the column
// naming pass, whose positions it reads.

#include "language/parse/parsed_select.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

namespace yvo::query {

class validate_order_by
{
  public:
    validate_order_by(const ast::parsed_select & statement, prerequest & prepared)
        : statement_{statement}, prepared_{prepared}
    {
    }

    yvo_error_t execute() const;

  private:
    const ast::parsed_select & statement_;
    prerequest & prepared_;
};

} // namespace yvo::query
