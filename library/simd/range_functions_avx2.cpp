#include "simd/range_functions_avx2.hpp"
#include "simd/double_reductions.hpp"
#include "simd/null_value.hpp"
#include "simd/range_functions_scalar.hpp"
#include "simd/range_split.hpp"

#include <limits>

#include "simd/avx2_helpers.hpp"

namespace yvo::simd {

namespace {

// A function, not a namespace-scope constant: a constant's initializer would
// run AVX2 code at start-up on every processor.
__m256i int64_null() noexcept
{
    return _mm256_set1_epi64x(std::numeric_limits<std::int64_t>::min());
}

__m256i null_mask(const std::int64_t * p) noexcept
{
    return _mm256_cmpeq_epi64(detail::load_aligned(p), int64_null());
}
__m256i null_mask(const double * p) noexcept
{
    return detail::nan_mask(_mm256_load_pd(p));
}

// Null tests over the aligned middle, four vectors per round so that the
// loads stay ahead of the compares; the scalar bodies take head and tail.
template <class T> bool middle_contains_null(const T * first, const T * last) noexcept
{
    const T * p = first;
    for (; last - p >= 16; p += 16) {
        const __m256i any = _mm256_or_si256(_mm256_or_si256(null_mask(p), null_mask(p + 4)),
                                            _mm256_or_si256(null_mask(p + 8), null_mask(p + 12)));
        if (!_mm256_testz_si256(any, any)) return true;
    }
    for (; p != last; p += 4) {
        const __m256i any = null_mask(p);
        if (!_mm256_testz_si256(any, any)) return true;
    }
    return false;
}

// A null lane's mask is all ones, -1: subtracting it counts one.
template <class T> std::uint64_t middle_count_nulls(const T * first, const T * last) noexcept
{
    __m256i c0 = _mm256_setzero_si256(), c1 = c0, c2 = c0, c3 = c0;
    const T * p = first;
    for (; last - p >= 16; p += 16) {
        c0 = _mm256_sub_epi64(c0, null_mask(p));
        c1 = _mm256_sub_epi64(c1, null_mask(p + 4));
        c2 = _mm256_sub_epi64(c2, null_mask(p + 8));
        c3 = _mm256_sub_epi64(c3, null_mask(p + 12));
    }
    for (; p != last; p += 4)
        c0 = _mm256_sub_epi64(c0, null_mask(p));
    return detail::horizontal_sum_u64(_mm256_add_epi64(_mm256_add_epi64(c0, c1), _mm256_add_epi64(c2, c3)));
}

template <class T> bool contains_null_body(const T * first, const T * last) noexcept
{
    const detail::range_split<T> r = detail::split_range(first, last);
    return contains_null_scalar(r.first, r.middle) || middle_contains_null(r.middle, r.tail) ||
           contains_null_scalar(r.tail, r.last);
}

template <class T> std::uint64_t count_nulls_body(const T * first, const T * last) noexcept
{
    const detail::range_split<T> r = detail::split_range(first, last);
    return count_nulls_scalar(r.first, r.middle) + middle_count_nulls(r.middle, r.tail) +
           count_nulls_scalar(r.tail, r.last);
}

// Integer addition wraps and is associative, so the middle may use several
// accumulators.
std::uint64_t middle_sum(const std::int64_t * first, const std::int64_t * last) noexcept
{
    __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0;
    const std::int64_t * p = first;
    for (; last - p >= 16; p += 16) {
        s0 = _mm256_add_epi64(s0, detail::load_aligned(p));
        s1 = _mm256_add_epi64(s1, detail::load_aligned(p + 4));
        s2 = _mm256_add_epi64(s2, detail::load_aligned(p + 8));
        s3 = _mm256_add_epi64(s3, detail::load_aligned(p + 12));
    }
    for (; p != last; p += 4)
        s0 = _mm256_add_epi64(s0, detail::load_aligned(p));
    return detail::horizontal_sum_u64(_mm256_add_epi64(_mm256_add_epi64(s0, s1), _mm256_add_epi64(s2, s3)));
}

// The double lanes below each carry one dependency chain: the grouping of
// the additions is part of the result.
detail::double_lanes to_lanes(__m256d v) noexcept
{
    detail::double_lanes out;
    _mm256_storeu_pd(out.data(), v);
    return out;
}

detail::double_lanes middle_sum(const double * first, const double * last) noexcept
{
    __m256d a = _mm256_setzero_pd();
    for (const double * p = first; p != last; p += 4)
        a = _mm256_add_pd(a, _mm256_load_pd(p));
    return to_lanes(a);
}

detail::double_lanes middle_product(const double * first, const double * last) noexcept
{
    __m256d l = _mm256_set1_pd(1.0);
    for (const double * p = first; p != last; p += 4)
        l = _mm256_mul_pd(l, _mm256_load_pd(p));
    return to_lanes(l);
}

detail::double_lanes middle_squares(const double * first, const double * last) noexcept
{
    __m256d q = _mm256_setzero_pd();
    for (const double * p = first; p != last; p += 4) {
        const __m256d x = _mm256_load_pd(p);
        q = _mm256_fmadd_pd(x, x, q);
    }
    return to_lanes(q);
}

} // namespace

bool contains_null_avx2(const std::int64_t * first, const std::int64_t * last) noexcept
{
    return contains_null_body(first, last);
}

bool contains_null_avx2(const double * first, const double * last) noexcept
{
    return contains_null_body(first, last);
}

std::uint64_t count_nulls_avx2(const std::int64_t * first, const std::int64_t * last) noexcept
{
    return count_nulls_body(first, last);
}

std::uint64_t count_nulls_avx2(const double * first, const double * last) noexcept
{
    return count_nulls_body(first, last);
}

std::int64_t sum_avx2(const std::int64_t * first, const std::int64_t * last) noexcept
{
    const detail::range_split<std::int64_t> r = detail::split_range(first, last);
    const std::uint64_t total = static_cast<std::uint64_t>(sum_scalar(r.first, r.middle)) +
                                middle_sum(r.middle, r.tail) +
                                static_cast<std::uint64_t>(sum_scalar(r.tail, r.last));
    return static_cast<std::int64_t>(total);
}

double sum_avx2(const double * first, const double * last) noexcept
{
    return detail::sum_by_lanes(first, last,
                                [](const double * f, const double * l) { return middle_sum(f, l); });
}

double product_avx2(const double * first, const double * last) noexcept
{
    return detail::product_by_lanes(first, last,
                                    [](const double * f, const double * l) { return middle_product(f, l); });
}

double sum_of_squares_avx2(const double * first, const double * last) noexcept
{
    return detail::sum_of_squares_by_lanes(
        first, last, [](const double * f, const double * l) { return middle_squares(f, l); });
}

} // namespace yvo::simd
