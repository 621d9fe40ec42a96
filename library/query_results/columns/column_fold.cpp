#include "query_results/columns/column_aggregation.hpp"

#include "query_results/columns/row_fold.hpp"

#include <type_traits>

namespace yvo::query {

aggregation::partial_result fold_column(const timestamped_column & column, aggregation_type type)
{
    return std::visit(
        [&](const auto & aggregator, const auto & s) {
            using T = typename std::remove_cvref_t<decltype(s)>::value_type;
            return row_fold::fold_rows_with(aggregator, row_fold::fold_rows<T>{s.timestamps, s.values},
                                            column.value_type);
        },
        aggregation::make_aggregator(type), column.storage);
}

} // namespace yvo::query
