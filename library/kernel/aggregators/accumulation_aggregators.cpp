#include "kernel/aggregators/accumulation_aggregators.hpp"
#include "kernel/aggregators/saturating.hpp"

#include <cmath>

namespace yvo::aggregation {

namespace {

enum class fold
{
    wrapping_sum,
    saturating_sum,
    saturating_product,
};

template <fold F> double fold_doubles(double a, double b) noexcept
{
    if constexpr (F == fold::saturating_product)
        return a * b;
    else
        return a + b;
}

template <fold F> std::int64_t fold_integers(std::int64_t a, std::int64_t b) noexcept
{
    if constexpr (F == fold::wrapping_sum)
        return wrapping_add(a, b);
    else if constexpr (F == fold::saturating_sum)
        return saturating_add(a, b);
    else
        return saturating_mul(a, b);
}

template <fold F>
accumulation_result<double> combine(const accumulation_result<double> & a,
                                    const accumulation_result<double> & b)
{
    // A side that counted values and holds NaN met opposite infinities (or an
    // infinity times zero): the whole is NaN too, whichever side came first.
    return combine_counted(a, b, [](const auto & l, const auto & r) {
        return accumulation_result<double>{l.count + r.count, fold_doubles<F>(l.value, r.value)};
    });
}

template <fold F>
accumulation_result<std::int64_t> combine(const accumulation_result<std::int64_t> & a,
                                          const accumulation_result<std::int64_t> & b)
{
    return combine_counted(a, b, [](const auto & l, const auto & r) {
        const std::uint64_t count = l.count + r.count;
        if (std::isnan(l.value)) return accumulation_result<std::int64_t>{count, r.value, r.int_value};
        if (std::isnan(r.value)) return accumulation_result<std::int64_t>{count, l.value, l.int_value};
        return accumulation_result<std::int64_t>{count, fold_doubles<F>(l.value, r.value),
                                                 fold_integers<F>(l.int_value, r.int_value)};
    });
}

} // namespace

#define YVO_ACCUMULATION_COMBINES(name, F)                                                                   \
    accumulation_result<double> name::do_merge_results(const accumulation_result<double> & a,                \
                                                       const accumulation_result<double> & b) const          \
    {                                                                                                        \
        return combine<F>(a, b);                                                                             \
    }                                                                                                        \
    accumulation_result<std::int64_t> name::do_merge_results(                                                \
        const accumulation_result<std::int64_t> & a, const accumulation_result<std::int64_t> & b) const      \
    {                                                                                                        \
        return combine<F>(a, b);                                                                             \
    }

YVO_ACCUMULATION_COMBINES(sum_aggregator, fold::wrapping_sum)
YVO_ACCUMULATION_COMBINES(squared_sum_aggregator, fold::saturating_sum)
YVO_ACCUMULATION_COMBINES(sum_of_abs_aggregator, fold::saturating_sum)
YVO_ACCUMULATION_COMBINES(product_aggregator, fold::saturating_product)

#undef YVO_ACCUMULATION_COMBINES

} // namespace yvo::aggregation
