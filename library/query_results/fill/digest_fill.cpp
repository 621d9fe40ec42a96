#include "query_results/fill/digest_fill.hpp"

#include "query_results/columns/column_derived.hpp"
#include "query_results/fill/interpolate_range.hpp"

#include <cmath>
#include <variant>

namespace yvo::query {

namespace {

bool holds_digests(aggregation_type type) noexcept
{
    return type == aggregation_type::histogram || type == aggregation_type::qdigest ||
           type == aggregation_type::tdigest;
}

// A bucket is found again by its time: HAVING keeps some of them, in order.
bool one_bucket_a_time(const timestamped_column::partial_results_type & buckets)
{
    const yvo::timespec * previous = nullptr;
    for (const auto & [time, result] : buckets) {
        if (previous != nullptr && !(*previous < time)) return false;
        previous = &time;
    }
    return true;
}

} // namespace

void keep_digests_for_quantiles(timestamped_column & column, interpolation_spec how)
{
    if (!holds_digests(column.aggregation) || !one_bucket_a_time(column.partial_results)) return;
    column.kept_digests = std::make_shared<const digest_fill>(digest_fill{column.partial_results, how});
}

std::shared_ptr<timestamped_column> filled_quantile(const std::shared_ptr<timestamped_column> & column,
                                                    double level)
{
    auto quantiles = op_quantile(column, level);
    if (!column || !column->kept_digests) return quantiles;
    const digest_fill & kept = *column->kept_digests;
    auto every_bucket = std::make_shared<timestamped_column>(column->value_type, column->aggregation);
    every_bucket->partial_results = kept.buckets;
    const auto filled = op_quantile(every_bucket, level);
    interpolate_empty_results(*filled, kept.how);

    using storage = yvo::detail::result_column_storage<double>;
    auto & out = std::get<storage>(quantiles->storage);
    const auto & from = std::get<storage>(filled->storage);
    std::size_t j = 0;
    for (std::size_t i = 0; i < out.timestamps.size(); ++i) {
        while (j < from.timestamps.size() && from.timestamps[j] < out.timestamps[i])
            ++j;
        if (j < from.timestamps.size() && from.timestamps[j] == out.timestamps[i] &&
            std::isnan(out.values[i]))
            out.values[i] = from.values[j];
    }
    return quantiles;
}

} // namespace yvo::query
