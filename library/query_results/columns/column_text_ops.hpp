#pragma once

// Concatenation and the conditional over result columns.

#include "query_results/columns/timestamped_column.hpp"

#include <cstdint>
#include <limits>
#include <memory>

namespace yvo::query {

// Point by point, the bytes of the left value then those of the right one
// (an integer gives its decimal text; a text's last zero byte is left out).
// Blob with blob gives blob, the other accepted pairs (blob or string with
// blob, string or int64) string. Other kinds, a missing operand included,
// raise api_error_exception(yvo_e_incompatible_type).
std::shared_ptr<timestamped_column> op_concat(const std::shared_ptr<timestamped_column> & left,
                                              const std::shared_ptr<timestamped_column> & right);

// Whether an IF takes its THEN branch at a condition value: a true one,
// neither zero nor NULL. A condition that compares a NULL is unknown, and an
// unknown condition takes the ELSE branch, as a WHERE drops its row.
inline bool condition_holds(std::int64_t test) noexcept
{
    return test != 0 && test != std::numeric_limits<std::int64_t>::min();
}

// At every point of the int64 condition, the then-branch's value where the
// condition holds (condition_holds), else the else-branch's; a one-point
// branch serves every point. A NULL branch (kind none, no value) takes the
// other branch's kind, and an int64 or count branch beside a double one is
// read as doubles; the branches must then share one storage and hold one
// point or at least as many as the condition, else
// api_error_exception(yvo_e_incompatible_type) is raised before anything is
// built. A missing operand is an empty column of kind none.
// The points of a branch (their timestamps), every one without a value, in
// the storage of `kind`: a NULL branch as the other branch's kind.
std::shared_ptr<timestamped_column> nulls_of_kind(const timestamped_column & null_branch,
                                                  yvo_query_result_value_type_t kind);

// The branch a constant condition selects, as op_conditional would give
// its values beside the other branch: an int64 branch beside a double one
// as doubles, a NULL branch as the other's kind, under the then-branch's
// value kind; branches op_conditional refuses are refused alike.
std::shared_ptr<timestamped_column>
branch_in_conditional_kind(const std::shared_ptr<timestamped_column> & selected,
                           const std::shared_ptr<timestamped_column> & other, bool selected_is_then);

std::shared_ptr<timestamped_column> op_conditional(const std::shared_ptr<timestamped_column> & condition,
                                                   const std::shared_ptr<timestamped_column> & then_branch,
                                                   const std::shared_ptr<timestamped_column> & else_branch);

} // namespace yvo::query
