#include "query_results/group_by/general_path.hpp"

#include "query_results/group_by/slot_updates.hpp"

namespace yvo::query::detail {

void aggregate_general(const aggregation::aggregator_variant & aggregator, const column_cursor & begin,
                       const column_cursor & end, const column_walk & walk)
{
    std::visit(
        [&](const auto & first) {
            using cursor_type = std::remove_cvref_t<decltype(first)>;
            using value_type = typename cursor_type::value_type;
            const auto & last = std::get<cursor_type>(end);
            std::visit(
                [&](const auto & chosen) {
                    using aggregator_type = std::remove_cvref_t<decltype(chosen)>;
                    if constexpr (one_row::folds<aggregator_type, value_type>)
                        aggregate_rows(first, last, walk, fold_update<aggregator_type, value_type>{chosen});
                    else
                        aggregate_rows(first, last, walk, invalid_update{});
                },
                aggregator);
        },
        begin);
}

} // namespace yvo::query::detail
