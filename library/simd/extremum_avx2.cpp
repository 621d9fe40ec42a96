#include "simd/extremum_avx2.hpp"
#include "simd/extremum_search.hpp"

#include <array>

#include "simd/avx2_helpers.hpp"

namespace yvo::simd {

namespace {

// Both element types are handled as 64-bit integer vectors; only the
// comparisons and the magnitude differ.
struct int64_lanes
{
    using value_type = std::int64_t;
    static __m256i load(const std::int64_t * p) noexcept { return detail::load_aligned(p); }
    static __m256i load_unaligned(const std::int64_t * p) noexcept
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    }
    static __m256i broadcast(std::int64_t v) noexcept { return _mm256_set1_epi64x(v); }
    static __m256i less(__m256i a, __m256i b) noexcept { return _mm256_cmpgt_epi64(b, a); }
    static __m256i equal(__m256i a, __m256i b) noexcept { return _mm256_cmpeq_epi64(a, b); }
    static __m256i magnitude(__m256i x) noexcept { return detail::magnitude_i64(x); }
};

struct double_lanes
{
    using value_type = double;
    static __m256d as_double(__m256i v) noexcept { return _mm256_castsi256_pd(v); }
    static __m256i as_bits(__m256d v) noexcept { return _mm256_castpd_si256(v); }
    static __m256i load(const double * p) noexcept { return as_bits(_mm256_load_pd(p)); }
    static __m256i load_unaligned(const double * p) noexcept { return as_bits(_mm256_loadu_pd(p)); }
    static __m256i broadcast(double v) noexcept { return as_bits(_mm256_set1_pd(v)); }
    static __m256i less(__m256i a, __m256i b) noexcept
    {
        return as_bits(_mm256_cmp_pd(as_double(a), as_double(b), _CMP_LT_OQ));
    }
    static __m256i equal(__m256i a, __m256i b) noexcept
    {
        return as_bits(_mm256_cmp_pd(as_double(a), as_double(b), _CMP_EQ_OQ));
    }
    static __m256i magnitude(__m256i x) noexcept { return as_bits(detail::magnitude_f64(as_double(x))); }
};

// Takes b in the lanes whose mask is all ones. The masks are whole 64-bit
// lanes, so the double blend (which reads each lane's sign bit) does it in
// one instruction.
__m256i select(__m256i a, __m256i b, __m256i mask) noexcept
{
    return _mm256_castpd_si256(
        _mm256_blendv_pd(_mm256_castsi256_pd(a), _mm256_castsi256_pd(b), _mm256_castsi256_pd(mask)));
}

// better(x, lane): lanes where x must replace the lane, as in
// extremum_search.hpp.
template <class Lanes, bool Largest> __m256i better(__m256i x, __m256i lane) noexcept
{
    return Largest ? Lanes::less(lane, x) : Lanes::less(x, lane);
}

template <class Lanes, bool Largest, bool ByMagnitude>
std::array<typename Lanes::value_type, 4> middle_lanes(const typename Lanes::value_type * first,
                                                       const typename Lanes::value_type * last,
                                                       typename Lanes::value_type start) noexcept
{
    __m256i lane = Lanes::broadcast(start);
    __m256i key = ByMagnitude ? Lanes::magnitude(lane) : lane;
    for (const auto * p = first; p != last; p += 4) {
        const __m256i x = Lanes::load(p);
        const __m256i x_key = ByMagnitude ? Lanes::magnitude(x) : x;
        const __m256i take = better<Lanes, Largest>(x_key, key);
        lane = select(lane, x, take);
        key = select(key, x_key, take);
    }
    std::array<typename Lanes::value_type, 4> out;
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out.data()), lane);
    return out;
}

template <class Lanes>
const typename Lanes::value_type * locate(const typename Lanes::value_type * first,
                                          const typename Lanes::value_type * last,
                                          typename Lanes::value_type value) noexcept
{
    const __m256i wanted = Lanes::broadcast(value);
    const auto * p = first;
    for (; last - p >= 4; p += 4) {
        const int hits =
            _mm256_movemask_pd(_mm256_castsi256_pd(Lanes::equal(Lanes::load_unaligned(p), wanted)));
        if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
    }
    for (; p != last; ++p) {
        if (*p == value) return p;
    }
    return last;
}

template <class Lanes, bool Largest, bool ByMagnitude>
const typename Lanes::value_type * locate_extreme(const typename Lanes::value_type * first,
                                                  const typename Lanes::value_type * last) noexcept
{
    using T = typename Lanes::value_type;
    using order = std::conditional_t<Largest, detail::larger, detail::smaller>;
    using scalar_better = std::conditional_t<ByMagnitude, detail::by_magnitude<order>, order>;
    if (first == last) return first;
    const T value =
        detail::extreme_value(first, last, scalar_better{}, [](const T * f, const T * l, T start) {
            return middle_lanes<Lanes, Largest, ByMagnitude>(f, l, start);
        });
    return locate<Lanes>(first, last, value);
}

// Sixteen lanes as four vectors of values and four of indices.
template <class Lanes, bool Largest> struct lane_set
{
    __m256i value[4];
    __m256i index[4];

    explicit lane_set(const typename Lanes::value_type * first) noexcept
    {
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            value[j] = Lanes::load(first + 4 * j);
            index[j] = _mm256_setr_epi64x(4 * j, 4 * j + 1, 4 * j + 2, 4 * j + 3);
        }
    }

    void take(int j, __m256i x, __m256i x_index) noexcept
    {
        const __m256i m = better<Lanes, Largest>(x, value[j]);
        value[j] = select(value[j], x, m);
        index[j] = select(index[j], x_index, m);
    }

    detail::lane_candidates<typename Lanes::value_type> candidates() const noexcept
    {
        detail::lane_candidates<typename Lanes::value_type> out;
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out.value.data() + 4 * j), value[j]);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out.index.data() + 4 * j), index[j]);
        }
        return out;
    }
};

// Runs `visit(j, x, x_index)` over the vectors of every whole block of
// sixteen after the first.
template <class Lanes, class Visit>
void walk_blocks(const typename Lanes::value_type * first, std::uint64_t n, Visit && visit) noexcept
{
    __m256i block_index[4];
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j)
        block_index[j] = _mm256_setr_epi64x(4 * j, 4 * j + 1, 4 * j + 2, 4 * j + 3);
    const __m256i step = _mm256_set1_epi64x(detail::search_lanes);
    for (std::uint64_t k = detail::search_lanes; k + detail::search_lanes <= n; k += detail::search_lanes) {
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            block_index[j] = _mm256_add_epi64(block_index[j], step);
            visit(j, Lanes::load(first + k + 4 * j), block_index[j]);
        }
    }
}

template <class Lanes, bool Largest>
std::uint64_t lane_search(const typename Lanes::value_type * first, std::uint64_t n) noexcept
{
    using order = std::conditional_t<Largest, detail::larger, detail::smaller>;
    lane_set<Lanes, Largest> set{first};
    walk_blocks<Lanes>(first, n, [&set](int j, __m256i x, __m256i i) { set.take(j, x, i); });
    return detail::finish_lane_search(first, n, set.candidates(), order{});
}

template <class Lanes>
std::pair<std::uint64_t, std::uint64_t> minmax_lane_search(const typename Lanes::value_type * first,
                                                           std::uint64_t n) noexcept
{
    lane_set<Lanes, false> low{first};
    lane_set<Lanes, true> high{first};
    walk_blocks<Lanes>(first, n, [&low, &high](int j, __m256i x, __m256i i) {
        low.take(j, x, i);
        high.take(j, x, i);
    });
    return detail::finish_minmax_lane_search(first, n, low.candidates(), high.candidates());
}

template <bool Largest>
std::uint32_t extreme_u32(const std::uint32_t * first, const std::uint32_t * last) noexcept
{
    std::uint32_t m = Largest ? 0u : 0xFFFFFFFFu;
    const std::uint32_t * p = first;
    if (last - p >= 8) {
        __m256i lanes = _mm256_set1_epi32(static_cast<int>(m));
        for (; last - p >= 8; p += 8) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
            lanes = Largest ? _mm256_max_epu32(lanes, x) : _mm256_min_epu32(lanes, x);
        }
        alignas(32) std::uint32_t out[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(out), lanes);
        for (std::uint32_t v : out)
            m = Largest ? (v > m ? v : m) : (v < m ? v : m);
    }
    for (; p != last; ++p)
        m = Largest ? (*p > m ? *p : m) : (*p < m ? *p : m);
    return m;
}

} // namespace

const std::int64_t * abs_min_avx2(const std::int64_t * first, const std::int64_t * last) noexcept
{
    return locate_extreme<int64_lanes, false, true>(first, last);
}

const double * abs_min_avx2(const double * first, const double * last) noexcept
{
    return locate_extreme<double_lanes, false, true>(first, last);
}

const std::int64_t * abs_max_avx2(const std::int64_t * first, const std::int64_t * last) noexcept
{
    return locate_extreme<int64_lanes, true, true>(first, last);
}

const double * abs_max_avx2(const double * first, const double * last) noexcept
{
    return locate_extreme<double_lanes, true, true>(first, last);
}

const std::int64_t * min_avx2(const std::int64_t * first, const std::int64_t * last) noexcept
{
    return locate_extreme<int64_lanes, false, false>(first, last);
}

const double * min_avx2(const double * first, const double * last) noexcept
{
    return locate_extreme<double_lanes, false, false>(first, last);
}

const std::int64_t * max_avx2(const std::int64_t * first, const std::int64_t * last) noexcept
{
    return locate_extreme<int64_lanes, true, false>(first, last);
}

const double * max_avx2(const double * first, const double * last) noexcept
{
    return locate_extreme<double_lanes, true, false>(first, last);
}

std::pair<const std::int64_t *, const std::int64_t *> minmax_avx2(const std::int64_t * first,
                                                                  const std::int64_t * last) noexcept
{
    const std::int64_t * high = max_avx2(first, last);
    return {min_avx2(first, last), high};
}

std::pair<const double *, const double *> minmax_avx2(const double * first, const double * last) noexcept
{
    const double * high = max_avx2(first, last);
    return {min_avx2(first, last), high};
}

std::uint64_t min_element_avx2(const std::int64_t * first, std::uint64_t n) noexcept
{
    return lane_search<int64_lanes, false>(first, n);
}

std::uint64_t min_element_avx2(const double * first, std::uint64_t n) noexcept
{
    return lane_search<double_lanes, false>(first, n);
}

std::uint64_t max_element_avx2(const std::int64_t * first, std::uint64_t n) noexcept
{
    return lane_search<int64_lanes, true>(first, n);
}

std::uint64_t max_element_avx2(const double * first, std::uint64_t n) noexcept
{
    return lane_search<double_lanes, true>(first, n);
}

std::pair<std::uint64_t, std::uint64_t> minmax_element_avx2(const std::int64_t * first,
                                                            std::uint64_t n) noexcept
{
    return minmax_lane_search<int64_lanes>(first, n);
}

std::pair<std::uint64_t, std::uint64_t> minmax_element_avx2(const double * first, std::uint64_t n) noexcept
{
    return minmax_lane_search<double_lanes>(first, n);
}

std::uint32_t min_avx2(const std::uint32_t * first, const std::uint32_t * last) noexcept
{
    return extreme_u32<false>(first, last);
}

std::uint32_t max_avx2(const std::uint32_t * first, const std::uint32_t * last) noexcept
{
    return extreme_u32<true>(first, last);
}

} // namespace yvo::simd
