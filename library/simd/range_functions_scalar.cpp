#include "simd/range_functions_scalar.hpp"
#include "simd/double_reductions.hpp"
#include "simd/null_value.hpp"

namespace yvo::simd {

namespace {

// The middles of the double reductions, lane by lane as the vector bodies
// group them.
template <class Step>
detail::double_lanes fold_lanes(const double * first, const double * last, double start, Step step) noexcept
{
    detail::double_lanes lanes{start, start, start, start};
    for (const double * p = first; p != last; p += 4) {
        for (int i = 0; i < 4; ++i)
            lanes[i] = step(lanes[i], p[i]);
    }
    return lanes;
}

} // namespace

bool contains_null_scalar(const std::int64_t * first, const std::int64_t * last) noexcept
{
    return detail::any_null(first, last);
}

bool contains_null_scalar(const double * first, const double * last) noexcept
{
    return detail::any_null(first, last);
}

std::uint64_t count_nulls_scalar(const std::int64_t * first, const std::int64_t * last) noexcept
{
    return detail::null_count(first, last);
}

std::uint64_t count_nulls_scalar(const double * first, const double * last) noexcept
{
    return detail::null_count(first, last);
}

std::int64_t sum_scalar(const std::int64_t * first, const std::int64_t * last) noexcept
{
    // Wrapping addition: unsigned arithmetic, converted back at the end.
    std::uint64_t total = 0;
    for (; first != last; ++first)
        total += static_cast<std::uint64_t>(*first);
    return static_cast<std::int64_t>(total);
}

double sum_scalar(const double * first, const double * last) noexcept
{
    return detail::sum_by_lanes(first, last, [](const double * f, const double * l) {
        return fold_lanes(f, l, 0.0, [](double a, double x) { return a + x; });
    });
}

double product_scalar(const double * first, const double * last) noexcept
{
    return detail::product_by_lanes(first, last, [](const double * f, const double * l) {
        return fold_lanes(f, l, 1.0, [](double a, double x) { return a * x; });
    });
}

double sum_of_squares_scalar(const double * first, const double * last) noexcept
{
    return detail::sum_of_squares_by_lanes(first, last, [](const double * f, const double * l) {
        return fold_lanes(f, l, 0.0, [](double a, double x) { return std::fma(x, x, a); });
    });
}

} // namespace yvo::simd
