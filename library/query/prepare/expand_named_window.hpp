#pragma once

// Copies the definition of a named window (WINDOW w AS (...)) into every
// window function of the select list that refers to it (OVER w). A name the
// WINDOW clause does not define is refused.

#include "language/parse/parsed_select.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

namespace yvo::query {

class expand_named_window
{
  public:
    expand_named_window(const ast::parsed_select & statement, prerequest & prepared)
        : statement_{statement}, prepared_{prepared}
    {
    }

    yvo_error_t execute() const;

  private:
    const ast::parsed_select & statement_;
    prerequest & prepared_;
};

} // namespace yvo::query
