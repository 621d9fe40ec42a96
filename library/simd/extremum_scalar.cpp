#include "simd/extremum_scalar.hpp"
#include "simd/extremum_search.hpp"

namespace yvo::simd {

namespace {

using detail::by_magnitude;
using detail::larger;
using detail::smaller;

template <class T, class Better>
const T * locate_extreme(const T * first, const T * last, Better better) noexcept
{
    if (first == last) return first;
    const T value = detail::extreme_value(first, last, better, [better](const T * f, const T * l, T start) {
        std::array<T, 4> lanes{start, start, start, start};
        for (const T * p = f; p != l; p += 4) {
            for (int i = 0; i < 4; ++i) {
                if (better(p[i], lanes[i])) lanes[i] = p[i];
            }
        }
        return lanes;
    });
    // Numeric equality: -0.0 finds +0.0 and a NaN finds nothing.
    for (const T * p = first; p != last; ++p) {
        if (*p == value) return p;
    }
    return last;
}

template <class T, class Better> struct lane_set
{
    detail::lane_candidates<T> lanes;

    explicit lane_set(const T * first) noexcept
    {
        for (std::uint64_t l = 0; l < detail::search_lanes; ++l)
            lanes.value[l] = first[l], lanes.index[l] = l;
    }

    void take(const T * block, std::uint64_t start) noexcept
    {
        for (std::uint64_t l = 0; l < detail::search_lanes; ++l) {
            if (Better{}(block[l], lanes.value[l])) lanes.value[l] = block[l], lanes.index[l] = start + l;
        }
    }
};

template <class T, class Better> std::uint64_t lane_search(const T * first, std::uint64_t n) noexcept
{
    lane_set<T, Better> set{first};
    for (std::uint64_t k = detail::search_lanes; k + detail::search_lanes <= n; k += detail::search_lanes) {
        set.take(first + k, k);
    }
    return detail::finish_lane_search(first, n, set.lanes, Better{});
}

template <class T>
std::pair<std::uint64_t, std::uint64_t> minmax_lane_search(const T * first, std::uint64_t n) noexcept
{
    lane_set<T, smaller> low{first};
    lane_set<T, larger> high{first};
    for (std::uint64_t k = detail::search_lanes; k + detail::search_lanes <= n; k += detail::search_lanes) {
        low.take(first + k, k);
        high.take(first + k, k);
    }
    return detail::finish_minmax_lane_search(first, n, low.lanes, high.lanes);
}

} // namespace

const std::int64_t * abs_min_scalar(const std::int64_t * first, const std::int64_t * last) noexcept
{
    return locate_extreme(first, last, by_magnitude<smaller>{});
}

const double * abs_min_scalar(const double * first, const double * last) noexcept
{
    return locate_extreme(first, last, by_magnitude<smaller>{});
}

const std::int64_t * abs_max_scalar(const std::int64_t * first, const std::int64_t * last) noexcept
{
    return locate_extreme(first, last, by_magnitude<larger>{});
}

const double * abs_max_scalar(const double * first, const double * last) noexcept
{
    return locate_extreme(first, last, by_magnitude<larger>{});
}

const std::int64_t * min_scalar(const std::int64_t * first, const std::int64_t * last) noexcept
{
    return locate_extreme(first, last, smaller{});
}

const double * min_scalar(const double * first, const double * last) noexcept
{
    return locate_extreme(first, last, smaller{});
}

const std::int64_t * max_scalar(const std::int64_t * first, const std::int64_t * last) noexcept
{
    return locate_extreme(first, last, larger{});
}

const double * max_scalar(const double * first, const double * last) noexcept
{
    return locate_extreme(first, last, larger{});
}

std::pair<const std::int64_t *, const std::int64_t *> minmax_scalar(const std::int64_t * first,
                                                                    const std::int64_t * last) noexcept
{
    const std::int64_t * high = max_scalar(first, last);
    return {min_scalar(first, last), high};
}

std::pair<const double *, const double *> minmax_scalar(const double * first, const double * last) noexcept
{
    const double * high = max_scalar(first, last);
    return {min_scalar(first, last), high};
}

std::uint64_t min_element_scalar(const std::int64_t * first, std::uint64_t n) noexcept
{
    return lane_search<std::int64_t, smaller>(first, n);
}

std::uint64_t min_element_scalar(const double * first, std::uint64_t n) noexcept
{
    return lane_search<double, smaller>(first, n);
}

std::uint64_t max_element_scalar(const std::int64_t * first, std::uint64_t n) noexcept
{
    return lane_search<std::int64_t, larger>(first, n);
}

std::uint64_t max_element_scalar(const double * first, std::uint64_t n) noexcept
{
    return lane_search<double, larger>(first, n);
}

std::pair<std::uint64_t, std::uint64_t> minmax_element_scalar(const std::int64_t * first,
                                                              std::uint64_t n) noexcept
{
    return minmax_lane_search(first, n);
}

std::pair<std::uint64_t, std::uint64_t> minmax_element_scalar(const double * first, std::uint64_t n) noexcept
{
    return minmax_lane_search(first, n);
}

std::uint32_t min_scalar(const std::uint32_t * first, const std::uint32_t * last) noexcept
{
    std::uint32_t m = 0xFFFFFFFFu;
    for (; first != last; ++first)
        m = *first < m ? *first : m;
    return m;
}

std::uint32_t max_scalar(const std::uint32_t * first, const std::uint32_t * last) noexcept
{
    std::uint32_t m = 0;
    for (; first != last; ++first)
        m = *first > m ? *first : m;
    return m;
}

} // namespace yvo::simd
