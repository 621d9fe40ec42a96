#pragma once

// The quantiles that a statement's items take of one column aggregation at
// several levels, quantile(v, 0.5), quantile(v, 0.95), quantile(v, 0.99):
// the aggregation is evaluated once, and each of its partial aggregates
// read once for every level, instead of once per item (a dashboard's
// three levels over 5 460 groups read each group's counted values three
// times). Each item takes its own column: a level asked twice of one
// aggregation is computed again for the second item.

#include "language/parse/expression.hpp"
#include "query_results/expressions/table_column_result.hpp"
#include "util/function_ref.hpp"

#include <optional>
#include <vector>

namespace yvo::query {

class shared_quantiles
{
  public:
    // Lists the quantiles of a column aggregation in the item.
    void list(const expression & item);

    // Quantile `level` of `operand` for each table, when the items listed
    // take `operand` at two levels or more and this level's column is not
    // taken yet; `evaluate` gives the operand's columns, called once per
    // operand. None otherwise: the caller evaluates it alone.
    std::optional<table_column_results> take(const native_function & operand, double level,
                                             function_ref<table_column_results()> evaluate);

  private:
    struct operand_quantiles
    {
        native_function operand;
        std::vector<double> levels;
        // Per level once evaluated; emptied as each is taken.
        std::vector<std::optional<table_column_results>> columns;
        bool evaluated = false;
    };
    std::vector<operand_quantiles> operands_;
};

} // namespace yvo::query
