#include "node/answers/row_conditions.hpp"

#include "node/engine/row_condition.hpp"
#include "node/engine/unmodelled_request.hpp"

#include <memory>

namespace yvo::test_node {

std::optional<row_predicate> row_change_predicate(const row_change_request & request)
{
    // A condition over aggregates holds for groups, never for a row.
    if (reads_aggregates(request.where)) return std::nullopt;
    auto condition = std::make_shared<row_condition>();
    try {
        condition->read_symbols(request.info, request.symbols);
        condition->require(request.where);
    } catch (const unmodelled_request &) {
        return std::nullopt;
    }
    // The predicate runs on the answering thread only: the condition's
    // per-shard bindings need no lock.
    return row_predicate{
        [condition](const stored_shard & shard, std::size_t row) { return condition->matches(shard, row); }};
}

} // namespace yvo::test_node
