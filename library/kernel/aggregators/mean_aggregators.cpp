#include "kernel/aggregators/mean_aggregators.hpp"

#include <cmath>

namespace yvo::aggregation {

product_result geometric_mean_aggregator::do_merge_results(const product_result & a,
                                                           const product_result & b) const
{
    return combine_counted(a, b, [](const product_result & l, const product_result & r) {
        int k = 0;
        const double mantissa = std::frexp(l.mantissa * r.mantissa, &k);
        // Unsigned, so that no sequence of exponents can overflow into UB.
        const auto exponent = static_cast<std::int64_t>(
            static_cast<std::uint64_t>(l.exponent) + static_cast<std::uint64_t>(r.exponent) +
            static_cast<std::uint64_t>(static_cast<std::int64_t>(k)));
        return product_result{l.count + r.count, mantissa, exponent};
    });
}

accumulation_result<double>
harmonic_mean_aggregator::do_merge_results(const accumulation_result<double> & a,
                                           const accumulation_result<double> & b) const
{
    // The reciprocals of 0.0 and -0.0 add up to NaN, which stays.
    return combine_counted(a, b,
                           [](const accumulation_result<double> & l, const accumulation_result<double> & r) {
                               return accumulation_result<double>{l.count + r.count, l.value + r.value};
                           });
}

} // namespace yvo::aggregation
