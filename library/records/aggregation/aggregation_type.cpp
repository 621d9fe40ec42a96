#include "records/aggregation/aggregation_type.hpp"

#include <array>

namespace yvo {

std::string_view aggregation_name(aggregation_type type) noexcept
{
    static constexpr std::array<std::string_view, 52> names{"first",
                                                            "last",
                                                            "min",
                                                            "max",
                                                            "arithmetic_mean",
                                                            "harmonic_mean",
                                                            "geometric_mean",
                                                            "quadratic_mean",
                                                            "count",
                                                            "sum",
                                                            "sum_of_squares",
                                                            "spread",
                                                            "sample_variance",
                                                            "sample_stddev",
                                                            "population_variance",
                                                            "population_stddev",
                                                            "abs_min",
                                                            "abs_max",
                                                            "product",
                                                            "skewness",
                                                            "kurtosis",
                                                            "",
                                                            "distinct_count",
                                                            "",
                                                            "",
                                                            "",
                                                            "",
                                                            "",
                                                            "",
                                                            "adjacent_count",
                                                            "covariance",
                                                            "correlation",
                                                            "sum_of_abs",
                                                            "sum_of_abs_changes",
                                                            "slope",
                                                            "",
                                                            "",
                                                            "",
                                                            "array_accum",
                                                            "row_number",
                                                            "time_weighted_avg",
                                                            "median",
                                                            "approximate_median",
                                                            "histogram",
                                                            "qdigest",
                                                            "tdigest",
                                                            "first.$timestamp",
                                                            "last.$timestamp",
                                                            "min.$timestamp",
                                                            "max.$timestamp",
                                                            "abs_min.$timestamp",
                                                            "abs_max.$timestamp"};
    const auto index = static_cast<std::size_t>(type);
    return index < names.size() ? names[index] : std::string_view{};
}

} // namespace yvo
