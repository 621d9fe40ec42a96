#pragma once

// AVX2 bodies of the extreme-value kernels; they run only on processors with
// AVX2 (see instruction_set.hpp). extremum_scalar.hpp has the portable
// bodies with the same results.

#include <cstdint>
#include <utility>

namespace yvo::simd {

// The first element equal to the value of smallest (largest) magnitude;
// first when empty.
const std::int64_t * abs_min_avx2(const std::int64_t * first, const std::int64_t * last) noexcept;
const double * abs_min_avx2(const double * first, const double * last) noexcept;
const std::int64_t * abs_max_avx2(const std::int64_t * first, const std::int64_t * last) noexcept;
const double * abs_max_avx2(const double * first, const double * last) noexcept;

// The first element equal to the smallest (largest) value; first when empty.
// minmax_avx2 computes the maximum first and returns (minimum, maximum).
const std::int64_t * min_avx2(const std::int64_t * first, const std::int64_t * last) noexcept;
const double * min_avx2(const double * first, const double * last) noexcept;
const std::int64_t * max_avx2(const std::int64_t * first, const std::int64_t * last) noexcept;
const double * max_avx2(const double * first, const double * last) noexcept;
std::pair<const std::int64_t *, const std::int64_t *> minmax_avx2(const std::int64_t * first,
                                                                  const std::int64_t * last) noexcept;
std::pair<const double *, const double *> minmax_avx2(const double * first, const double * last) noexcept;

// The sixteen-lane element searches. `first` lies on a 32-byte boundary and
// n is at least 16; they return indices.
std::uint64_t min_element_avx2(const std::int64_t * first, std::uint64_t n) noexcept;
std::uint64_t min_element_avx2(const double * first, std::uint64_t n) noexcept;
std::uint64_t max_element_avx2(const std::int64_t * first, std::uint64_t n) noexcept;
std::uint64_t max_element_avx2(const double * first, std::uint64_t n) noexcept;
std::pair<std::uint64_t, std::uint64_t> minmax_element_avx2(const std::int64_t * first,
                                                            std::uint64_t n) noexcept;
std::pair<std::uint64_t, std::uint64_t> minmax_element_avx2(const double * first, std::uint64_t n) noexcept;

// Unsigned 32-bit values in eight lanes.
std::uint32_t min_avx2(const std::uint32_t * first, const std::uint32_t * last) noexcept;
std::uint32_t max_avx2(const std::uint32_t * first, const std::uint32_t * last) noexcept;

} // namespace yvo::simd
