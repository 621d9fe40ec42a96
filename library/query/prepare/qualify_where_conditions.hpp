#pragma once

// Checks a SELECT's row conditions against the tables it reads (no
// aggregation, every column known, operand types that fit), then stores the
// qualified form of the WHERE held for after the join.

#include "language/conditions/conditional_expression.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

#include <string_view>

namespace yvo::query {

// Whether a comparison between columns of two tables is refused.
enum class check_cross_comparison : std::uint8_t
{
    off = 0,
    on = 1,
};

// One clause ("PREWHERE", "WHERE"): forbidden functions, then the binding
// of its columns to tables, then the type check of every table's part, then
// the columns bound to no table.
yvo_error_t process_where(error_trace & trace, std::string_view clause, const prerequest & prepared,
                          conditional_expression condition, check_cross_comparison cross);

// The type check alone, over a condition whose columns name their tables.
yvo_error_t verify_where(error_trace & trace, const table_map & tables,
                         const conditional_expression & condition, check_cross_comparison cross);

// The casts of a clause compared with integers made comparisons of the
// times themselves, which the nodes compare; a cast anywhere else is refused
// with a message that names it.
yvo_error_t lower_clause_epoch_casts(error_trace & trace, std::string_view clause,
                                     conditional_expression & condition);

class qualify_where_conditions
{
  public:
    explicit qualify_where_conditions(prerequest & prepared) : prepared_{prepared} {}

    yvo_error_t execute() const;

  private:
    prerequest & prepared_;
};

} // namespace yvo::query
