#include "simd/range_functions.hpp"
#include "simd/instruction_set.hpp"
#include "simd/null_value.hpp"
#include "simd/range_functions_avx2.hpp"
#include "simd/range_functions_scalar.hpp"

namespace yvo::simd {

bool contains_null(const yvo::slice * first, const yvo::slice * last) noexcept
{
    return detail::any_null(first, last);
}

bool contains_null(const std::int64_t * first, const std::int64_t * last) noexcept
{
    return use_avx2() ? contains_null_avx2(first, last) : contains_null_scalar(first, last);
}

bool contains_null(const double * first, const double * last) noexcept
{
    return use_avx2() ? contains_null_avx2(first, last) : contains_null_scalar(first, last);
}

bool contains_null(const yvo::timespec * first, const yvo::timespec * last) noexcept
{
    return detail::any_null(first, last);
}

std::uint64_t count_nulls(const yvo::slice * first, const yvo::slice * last) noexcept
{
    return detail::null_count(first, last);
}

std::uint64_t count_nulls(const std::int64_t * first, const std::int64_t * last) noexcept
{
    return use_avx2() ? count_nulls_avx2(first, last) : count_nulls_scalar(first, last);
}

std::uint64_t count_nulls(const double * first, const double * last) noexcept
{
    return use_avx2() ? count_nulls_avx2(first, last) : count_nulls_scalar(first, last);
}

std::uint64_t count_nulls(const yvo::timespec * first, const yvo::timespec * last) noexcept
{
    return detail::null_count(first, last);
}

std::int64_t sum(const std::int64_t * first, const std::int64_t * last) noexcept
{
    return use_avx2() ? sum_avx2(first, last) : sum_scalar(first, last);
}

double sum(const double * first, const double * last) noexcept
{
    return use_avx2() ? sum_avx2(first, last) : sum_scalar(first, last);
}

double product(const double * first, const double * last) noexcept
{
    return use_avx2() ? product_avx2(first, last) : product_scalar(first, last);
}

double sum_of_squares(const double * first, const double * last) noexcept
{
    return use_avx2() ? sum_of_squares_avx2(first, last) : sum_of_squares_scalar(first, last);
}

// The int64 product and sum of squares skip nulls and wrap: unsigned
// arithmetic keeps the wrap-around defined.
std::int64_t product(const std::int64_t * first, const std::int64_t * last) noexcept
{
    std::uint64_t p = 1;
    for (; first != last; ++first) {
        if (!is_null(*first)) p *= static_cast<std::uint64_t>(*first);
    }
    return static_cast<std::int64_t>(p);
}

std::int64_t sum_of_squares(const std::int64_t * first, const std::int64_t * last) noexcept
{
    std::uint64_t s = 0;
    for (; first != last; ++first) {
        if (is_null(*first)) continue;
        const auto x = static_cast<std::uint64_t>(*first);
        s += x * x;
    }
    return static_cast<std::int64_t>(s);
}

} // namespace yvo::simd
