#pragma once

// Builds a SELECT's output list from its select list: items without a star
// are copied (each after the hidden outer columns its sub-selects read), every
// item with a star becomes one item per matching column of the statement's
// tables, and a bare `*` puts `$timestamp` and `$table` in front.

#include "language/parse/parsed_select.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

namespace yvo::query {

// Whether the identifier is a star: name `*` (`*`, `t.*`) or table `*` (`*.c`).
bool has_star(const identifier & column) noexcept;

// Whether some item of the list is exactly the identifier.
bool has_column(const std::list<client_function> & items, const identifier & column);

// Rewrites the stars of the expression in place for one column; `qualify`
// gives a bare `*` the column's table too.
void replace_stars(expression & node, const identifier & column, bool qualify);

class expand_star
{
  public:
    expand_star(const ast::parsed_select & statement, prerequest & prepared)
        : statement_{statement}, prepared_{prepared}
    {
    }

    // Always yvo_e_ok.
    yvo_error_t execute() const;

  private:
    const ast::parsed_select & statement_;
    prerequest & prepared_;
};

} // namespace yvo::query
