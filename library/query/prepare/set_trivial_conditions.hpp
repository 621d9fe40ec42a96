#pragma once

// Folds the constants of a statement's conditions, decides where its WHERE is
// kept (apart from the read when the statement has an ASOF join), merges
// PREWHERE into WHERE unless a RESTRICT TO clause needs them apart, and
// records whether each condition is constantly true, constantly false or to
// be evaluated row by row.

#include "language/conditions/conditional_expression.hpp"
#include "language/parse/restrict_to_clause.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

namespace yvo::query {

// The evaluation a condition needs, from the alternative at its root.
evaluation_type evaluation_of(const conditional_expression & condition) noexcept;

class set_trivial_conditions
{
  public:
    set_trivial_conditions(bool asof, const restrict_to_clause & restrict_to, prerequest & prepared)
        : asof_{asof}, restrict_to_{restrict_to}, prepared_{prepared}
    {
    }

    // Reports nothing: always yvo_e_ok.
    yvo_error_t execute() const;

  private:
    bool asof_;
    restrict_to_clause restrict_to_;
    prerequest & prepared_;
};

} // namespace yvo::query
