#pragma once

// Resolves PIVOT ON against the prepared select list: which expression
// yields the pivot values (the prerequest's `pivot`, named after the PIVOT
// item), and which selected columns are spread per pivot value
// (`pivot_expressions`, in select order). Under a join, a pivot expression
// that is not selected is bound to the one table that has its columns.

#include "language/parse/parsed_select.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

#include <optional>

namespace yvo::query {

namespace detail {

// Whether the expression reads a column of one of the tables: a qualifier
// that names one, or a bare name that one of them holds.
bool mentions_any_table(const expression & tree, const table_map & tables);

// The expression with every bare column bound to `table`; nothing, and the
// message "Could not find column '{}' in table '{}'." in `trace`, for the
// first bare column the table lacks. Special columns ("$timestamp" and the
// like, but "$key") and sub-selects stay as they are.
std::optional<expression> qualify_for_table(const expression & tree, const table_map::value_type & table,
                                            error_trace & trace);

} // namespace detail

class set_pivot
{
  public:
    set_pivot(const ast::parsed_select & statement, prerequest & prepared)
        : statement_{statement}, prepared_{prepared}
    {
    }

    yvo_error_t execute() const;

  private:
    const ast::parsed_select & statement_;
    prerequest & prepared_;
};

} // namespace yvo::query
