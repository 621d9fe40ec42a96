#pragma once

// Portable bodies of the null tests and reductions: the same results as the
// AVX2 bodies, bit for bit, on any processor. The fronts in
// range_functions.hpp run them when AVX2 is missing or the scalar path is pinned.

#include <cstdint>

namespace yvo::simd {

bool contains_null_scalar(const std::int64_t * first, const std::int64_t * last) noexcept;
bool contains_null_scalar(const double * first, const double * last) noexcept;
std::uint64_t count_nulls_scalar(const std::int64_t * first, const std::int64_t * last) noexcept;
std::uint64_t count_nulls_scalar(const double * first, const double * last) noexcept;

std::int64_t sum_scalar(const std::int64_t * first, const std::int64_t * last) noexcept;
double sum_scalar(const double * first, const double * last) noexcept;
double product_scalar(const double * first, const double * last) noexcept;
double sum_of_squares_scalar(const double * first, const double * last) noexcept;

} // namespace yvo::simd
