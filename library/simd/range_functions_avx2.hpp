#pragma once

// AVX2 bodies of the null tests and reductions. They run only on processors
// with AVX2 and FMA (see instruction_set.hpp); the fronts in
// range_functions.hpp choose between them and the scalar bodies.

#include <cstdint>

namespace yvo::simd {

bool contains_null_avx2(const std::int64_t * first, const std::int64_t * last) noexcept;
bool contains_null_avx2(const double * first, const double * last) noexcept;
std::uint64_t count_nulls_avx2(const std::int64_t * first, const std::int64_t * last) noexcept;
std::uint64_t count_nulls_avx2(const double * first, const double * last) noexcept;

std::int64_t sum_avx2(const std::int64_t * first, const std::int64_t * last) noexcept;
double sum_avx2(const double * first, const double * last) noexcept;
double product_avx2(const double * first, const double * last) noexcept;
double sum_of_squares_avx2(const double * first, const double * last) noexcept;

} // namespace yvo::simd
