#include "query_results/columns/column_aggregation.hpp"

#include "query_results/columns/row_fold.hpp"

#include <type_traits>

namespace yvo::query {

namespace row_fold {
YVO_FOLD_ROWS_BY_EVERY_STORAGE()
} // namespace row_fold

aggregation::partial_result fold_column(const timestamped_column & column, aggregation_type type)
{
    const aggregation::aggregator_variant aggregator = aggregation::make_aggregator(type);
    return std::visit(
        [&](const auto & s) {
            using T = typename std::remove_cvref_t<decltype(s)>::value_type;
            return row_fold::fold_rows_by(aggregator, row_fold::fold_rows<T>{s.timestamps, s.values},
                                          column.value_type);
        },
        column.storage);
}

} // namespace yvo::query
