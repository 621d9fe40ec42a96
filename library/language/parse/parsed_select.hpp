#pragma once

// The record of one SELECT statement: one field per clause, in the order the
// clauses are written. An absent clause holds a neutral value (true for a
// condition, 0 for a count, an empty list) or, where none exists, an empty
// optional.

#include "language/conditions/conditional_expression.hpp"
#include "language/parse/client_function.hpp"
#include "language/parse/group_by_item.hpp"
#include "language/parse/joined_keys.hpp"
#include "language/parse/order_by_clause.hpp"
#include "language/parse/over_clause.hpp"
#include "language/parse/restrict_to_clause.hpp"
#include "language/parse/time_ranges_spec.hpp"

#include <cstdint>
#include <list>
#include <optional>
#include <vector>

namespace yvo::query::ast {

struct parsed_select
{
    std::list<client_function> select_list;
    joined_keys from;
    // A new record has no range; the grammar stores the default time range
    // for a statement without IN.
    time_ranges_spec time_ranges;
    conditional_expression prewhere{true};
    conditional_expression where{true};
    restrict_to_clause restrict_to;
    group_by_list group_by;
    std::optional<interpolation_spec> interpolation;
    std::optional<client_function> pivot;
    conditional_expression having{true};
    std::vector<over_clause> named_windows;
    std::vector<order_by_clause> order_by;
    std::uint64_t max_rows{0};
    std::uint64_t skipped_rows_count{0};
};

} // namespace yvo::query::ast
