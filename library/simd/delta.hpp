#pragma once

// First differences and their inverse over caller-owned arrays of n unsigned
// values. Arithmetic is modulo 2^32 (2^64): differences and sums wrap. A
// count of 0 does nothing. compute_prefix_sum_inplace undoes both delta
// forms.

#include <cstddef>
#include <cstdint>

namespace yvo::simd {

// x[i] becomes x[i] - x[i - 1] (both as before the call); x[0] stays.
void compute_deltas_inplace(std::uint32_t * x, std::size_t n) noexcept;
void compute_deltas_inplace(std::uint64_t * x, std::size_t n) noexcept;

// out[0] = in[0], out[i] = in[i] - in[i - 1]; in and out do not overlap.
void compute_deltas(const std::uint32_t * in, std::uint32_t * out, std::size_t n) noexcept;

// The same result one difference at a time, on every path.
void compute_deltas_no_simd(const std::uint32_t * in, std::uint32_t * out, std::size_t n) noexcept;

// x[i] becomes x[0] + ... + x[i].
void compute_prefix_sum_inplace(std::uint32_t * x, std::size_t n) noexcept;

} // namespace yvo::simd
