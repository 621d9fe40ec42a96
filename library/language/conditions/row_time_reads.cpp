#include "language/conditions/row_time_reads.hpp"

#include "language/parse/reserved.hpp"
#include "language/parse/tree_fold.hpp"

#include <algorithm>
#include <span>

namespace yvo::query {

bool reads_row_time(const conditional_expression & condition)
{
    // Not a bool: the fold keeps its results in a vector it hands out as a span.
    struct time_read
    {
        bool reads = false;
    };
    return fold_tree<time_read>(condition, list_tree_operands<conditional_expression>,
                                [](const conditional_expression & node, std::span<time_read> operands) {
                                    if (get_unary<aggregation_op>(node) != nullptr ||
                                        get_unary<agg_timestamp>(node) != nullptr)
                                        return time_read{};
                                    if (const auto * column = std::get_if<identifier>(&node.base()))
                                        return time_read{column->name ==
                                                             reserved::identifier::timestamp.name &&
                                                         column->json_path.empty()};
                                    return time_read{std::ranges::any_of(
                                        operands, [](const time_read & operand) { return operand.reads; })};
                                })
        .reads;
}

} // namespace yvo::query
