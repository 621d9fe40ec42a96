#pragma once

// Portable bodies of the extreme-value kernels: the results of the AVX2
// bodies in extremum_avx2.hpp, element for element, on any processor.

#include <cstdint>
#include <utility>

namespace yvo::simd {

// The first element equal to the value of smallest (largest) magnitude;
// first when empty.
const std::int64_t * abs_min_scalar(const std::int64_t * first, const std::int64_t * last) noexcept;
const double * abs_min_scalar(const double * first, const double * last) noexcept;
const std::int64_t * abs_max_scalar(const std::int64_t * first, const std::int64_t * last) noexcept;
const double * abs_max_scalar(const double * first, const double * last) noexcept;

// The first element equal to the smallest (largest) value; first when empty.
// minmax_avx2 computes the maximum first and returns (minimum, maximum).
const std::int64_t * min_scalar(const std::int64_t * first, const std::int64_t * last) noexcept;
const double * min_scalar(const double * first, const double * last) noexcept;
const std::int64_t * max_scalar(const std::int64_t * first, const std::int64_t * last) noexcept;
const double * max_scalar(const double * first, const double * last) noexcept;
std::pair<const std::int64_t *, const std::int64_t *> minmax_scalar(const std::int64_t * first,
                                                                    const std::int64_t * last) noexcept;
std::pair<const double *, const double *> minmax_scalar(const double * first, const double * last) noexcept;

// The sixteen-lane element searches. `first` lies on a 32-byte boundary and
// n is at least 16; they return indices.
std::uint64_t min_element_scalar(const std::int64_t * first, std::uint64_t n) noexcept;
std::uint64_t min_element_scalar(const double * first, std::uint64_t n) noexcept;
std::uint64_t max_element_scalar(const std::int64_t * first, std::uint64_t n) noexcept;
std::uint64_t max_element_scalar(const double * first, std::uint64_t n) noexcept;
std::pair<std::uint64_t, std::uint64_t> minmax_element_scalar(const std::int64_t * first,
                                                              std::uint64_t n) noexcept;
std::pair<std::uint64_t, std::uint64_t> minmax_element_scalar(const double * first, std::uint64_t n) noexcept;

// Unsigned 32-bit values in eight lanes.
std::uint32_t min_scalar(const std::uint32_t * first, const std::uint32_t * last) noexcept;
std::uint32_t max_scalar(const std::uint32_t * first, const std::uint32_t * last) noexcept;

} // namespace yvo::simd
