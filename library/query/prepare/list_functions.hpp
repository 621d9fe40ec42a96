#pragma once

// Decides what every table of a SELECT computes: checks the select list
// against the GROUP BY, PIVOT and ASOF JOIN rules, sets where aggregation
// happens (on the nodes, or grouped by the client), and files every column
// and column aggregation the statement reads in its table's
// `native_functions`, with the position of the first select item using it.

#include "language/parse/parsed_select.hpp"
#include "query/prepare/expression_column_category.hpp"
#include "query/statement/prerequest.hpp"
#include "query_results/group_by/has_aggregations.hpp"

#include <yvo/error.h>

namespace yvo::query {

// Whether the expression holds an aggregation of one operand or the
// timestamp of one; the two-column aggregations are searched through.
bool has_unary_aggregations(const expression & node);

class list_functions
{
  public:
    list_functions(const ast::parsed_select & statement, prerequest & prepared)
        : statement_{statement}, prepared_{prepared}
    {
    }

    yvo_error_t execute() const;

  private:
    const ast::parsed_select & statement_;
    prerequest & prepared_;
};

} // namespace yvo::query
