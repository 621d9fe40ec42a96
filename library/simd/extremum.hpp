#pragma once

// Smallest and largest elements of a range [first, last), by value or by
// magnitude. Results are pointers into the range (last, or first where noted,
// when there is none), indices from first, or values (uint32).
//
// Callers read the timestamp stored at the returned position, so which of
// several equal extremes is chosen matters and is fixed:
// - the element searches (min_element, max_element, minmax_element and the
//   index forms) return the first of equal extremes, except on their vector
//   path (at least 32 elements starting on a 32-byte boundary), which keeps
//   sixteen lanes of candidates and returns the earliest element of the
//   lowest-numbered lane that holds the extreme;
// - the magnitude and value-then-locate kernels find the extreme value, then
//   return the first element equal to it.
//
// The int64 and double kernels do not skip nulls (callers filter ranges that
// hold nulls); the timestamp kernels skip null timestamps. A magnitude is the
// absolute value with wrap-around: for int64 the magnitude of -2^63 is -2^63,
// smaller than every other.

#include "time/timespec.hpp"

#include <cstdint>
#include <utility>

namespace yvo::simd {

template <class T> using pointer_pair = std::pair<const T *, const T *>;

// Element searches. Pointers: first when empty; indices: 0 when empty.
const std::int64_t * min_element(const std::int64_t * first, const std::int64_t * last) noexcept;
const double * min_element(const double * first, const double * last) noexcept;
const std::int64_t * max_element(const std::int64_t * first, const std::int64_t * last) noexcept;
const double * max_element(const double * first, const double * last) noexcept;
pointer_pair<std::int64_t> minmax_element(const std::int64_t * first, const std::int64_t * last) noexcept;
pointer_pair<double> minmax_element(const double * first, const double * last) noexcept;
std::uint64_t min_element_index(const std::int64_t * first, const std::int64_t * last) noexcept;
std::uint64_t min_element_index(const double * first, const double * last) noexcept;
std::uint64_t max_element_index(const std::int64_t * first, const std::int64_t * last) noexcept;
std::uint64_t max_element_index(const double * first, const double * last) noexcept;

// Forward to the element searches.
const std::int64_t * min(const std::int64_t * first, const std::int64_t * last) noexcept;
const double * min(const double * first, const double * last) noexcept;
const std::int64_t * max(const std::int64_t * first, const std::int64_t * last) noexcept;
const double * max(const double * first, const double * last) noexcept;
pointer_pair<std::int64_t> minmax(const std::int64_t * first, const std::int64_t * last) noexcept;
pointer_pair<double> minmax(const double * first, const double * last) noexcept;

// The first element equal to the value of smallest (largest) magnitude;
// first when empty.
const std::int64_t * abs_min(const std::int64_t * first, const std::int64_t * last) noexcept;
const double * abs_min(const double * first, const double * last) noexcept;
const std::int64_t * abs_max(const std::int64_t * first, const std::int64_t * last) noexcept;
const double * abs_max(const double * first, const double * last) noexcept;

// Unsigned 32-bit values: 0xFFFFFFFF (min) and 0 (max) for an empty range.
std::uint32_t min(const std::uint32_t * first, const std::uint32_t * last) noexcept;
std::uint32_t max(const std::uint32_t * first, const std::uint32_t * last) noexcept;

// Timestamps, skipping nulls. minmax: the first of equal minima and the last
// of equal maxima, (last, last) when there is no non-null element. The others:
// the first non-null element holding the extreme value or magnitude, last
// when there is none.
pointer_pair<yvo::timespec> minmax(const yvo::timespec * first, const yvo::timespec * last) noexcept;
const yvo::timespec * min(const yvo::timespec * first, const yvo::timespec * last) noexcept;
const yvo::timespec * max(const yvo::timespec * first, const yvo::timespec * last) noexcept;
const yvo::timespec * abs_min(const yvo::timespec * first, const yvo::timespec * last) noexcept;
const yvo::timespec * abs_max(const yvo::timespec * first, const yvo::timespec * last) noexcept;

} // namespace yvo::simd
