#pragma once

// Copies the statement's PREWHERE, WHERE and HAVING into the prerequest and
// binds every AT TIME ZONE of them and of the select list to its zone, so
// that execution never looks a zone up by name.

#include "language/conditions/conditional_expression.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

namespace yvo::query {

class locate_timezones
{
  public:
    locate_timezones(const conditional_expression & prewhere, const conditional_expression & where,
                     const conditional_expression & having, prerequest & prepared)
        : prewhere_{prewhere}, where_{where}, having_{having}, prepared_{prepared}
    {
    }

    yvo_error_t execute() const;

  private:
    const conditional_expression & prewhere_;
    const conditional_expression & where_;
    const conditional_expression & having_;
    prerequest & prepared_;
};

} // namespace yvo::query
