#include "node/answers/row_conditions.hpp"

#include <variant>

namespace yvo::test_node {

std::optional<row_predicate> row_condition(const row_change_request & request)
{
    const auto & where = request.where.base();
    if (const auto * constant = std::get_if<bool>(&where))
        return row_predicate{[all = *constant](const stored_shard &, std::size_t) { return all; }};
    // A condition reduced to NULL is unknown for every row, and unknown is
    // not a match.
    if (std::holds_alternative<query::null_value>(where))
        return row_predicate{[](const stored_shard &, std::size_t) { return false; }};
    return std::nullopt;
}

} // namespace yvo::test_node
