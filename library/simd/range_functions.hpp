#pragma once

// Null tests and arithmetic reductions over a range [first, last) of column
// values. Nothing allocates or fails; an empty range is valid.
//
// The int64 and double reductions take every element as a value, nulls
// included (a null int64 adds -2^63, a NaN makes a double result NaN); only
// the int64 product and sum of squares skip nulls. Integer arithmetic wraps.
// The double results depend on the 32-byte boundaries of the range's address:
// the values before the first boundary and after the last whole group of
// four are taken one at a time, the others in four interleaved lanes.

#include "time/timespec.hpp"
#include "util/slice.hpp"

#include <cstdint>

namespace yvo::simd {

bool contains_null(const yvo::slice * first, const yvo::slice * last) noexcept;
bool contains_null(const std::int64_t * first, const std::int64_t * last) noexcept;
bool contains_null(const double * first, const double * last) noexcept;
bool contains_null(const yvo::timespec * first, const yvo::timespec * last) noexcept;

std::uint64_t count_nulls(const yvo::slice * first, const yvo::slice * last) noexcept;
std::uint64_t count_nulls(const std::int64_t * first, const std::int64_t * last) noexcept;
std::uint64_t count_nulls(const double * first, const double * last) noexcept;
std::uint64_t count_nulls(const yvo::timespec * first, const yvo::timespec * last) noexcept;

// Every element, wrapping; 0 (+0.0) for an empty range.
std::int64_t sum(const std::int64_t * first, const std::int64_t * last) noexcept;
double sum(const double * first, const double * last) noexcept;

// int64: the non-null elements, wrapping, from 1. double: every element.
std::int64_t product(const std::int64_t * first, const std::int64_t * last) noexcept;
double product(const double * first, const double * last) noexcept;

// int64: the non-null elements, wrapping, from 0. double: every element,
// each square fused into the running sum.
std::int64_t sum_of_squares(const std::int64_t * first, const std::int64_t * last) noexcept;
double sum_of_squares(const double * first, const double * last) noexcept;

} // namespace yvo::simd
