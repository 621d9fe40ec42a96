#include "query_results/expressions/shared_quantiles.hpp"

#include "language/parse/expression_walk.hpp"
#include "query_results/columns/column_derived.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace yvo::query {

void shared_quantiles::list(const expression & item)
{
    if (const auto * node = std::get_if<unary_node<quantile>>(&item.base())) {
        const auto & operation = node->get();
        native_function operand;
        if (!std::isnan(operation.op.level) && get_native_function(operation.operand, operand)) {
            auto found = std::ranges::find(operands_, operand, &operand_quantiles::operand);
            if (found == operands_.end())
                found = operands_.insert(found, {std::move(operand), {}, {}, false});
            if (std::ranges::find(found->levels, operation.op.level) == found->levels.end())
                found->levels.push_back(operation.op.level);
        }
    }
    for_each_operand(item, [this](const expression & operand) { list(operand); });
}

std::optional<table_column_results> shared_quantiles::take(const native_function & operand, double level,
                                                           function_ref<table_column_results()> evaluate)
{
    const auto found = std::ranges::find(operands_, operand, &operand_quantiles::operand);
    if (found == operands_.end() || found->levels.size() < 2) return std::nullopt;
    const auto at = std::ranges::find(found->levels, level);
    if (at == found->levels.end()) return std::nullopt;
    if (!found->evaluated) {
        const table_column_results operands = evaluate();
        std::vector<std::optional<table_column_results>> computed(found->levels.size(),
                                                                  table_column_results{});
        for (const auto & entry : operands) {
            auto columns = op_quantiles(entry.column, found->levels);
            for (std::size_t i = 0; i < columns.size(); ++i)
                computed[i]->push_back({entry.table, std::move(columns[i])});
        }
        found->columns = std::move(computed);
        found->evaluated = true;
    }
    auto & columns = found->columns[static_cast<std::size_t>(at - found->levels.begin())];
    if (!columns) return std::nullopt;
    std::optional<table_column_results> taken = std::move(columns);
    columns.reset();
    return taken;
}

} // namespace yvo::query
