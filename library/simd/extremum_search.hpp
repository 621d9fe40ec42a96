#pragma once

// Skeletons of the extreme-value kernels shared by their vector and scalar
// bodies: which element wins among equal extremes is part of the result, so
// both walk the same lanes and differ only in how they run the wide part.

#include "simd/range_split.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

namespace yvo::simd::detail {

// Orders for the searches: `better(x, candidate)` is true when x must
// replace the candidate. Strict, so the earlier of equal values stays; false
// whenever a NaN takes part.
struct smaller
{
    template <class T> bool operator()(T x, T candidate) const noexcept { return x < candidate; }
};

struct larger
{
    template <class T> bool operator()(T x, T candidate) const noexcept { return x > candidate; }
};

// Absolute value with wrap-around: the magnitude of -2^63 is -2^63.
inline std::int64_t magnitude(std::int64_t x) noexcept
{
    const auto bits = static_cast<std::uint64_t>(x);
    return static_cast<std::int64_t>(x < 0 ? std::uint64_t{0} - bits : bits);
}

inline double magnitude(double x) noexcept
{
    return std::fabs(x);
}

template <class Order> struct by_magnitude
{
    template <class T> bool operator()(T x, T candidate) const noexcept
    {
        return Order{}(magnitude(x), magnitude(candidate));
    }
};

// The scalar element search: the first of equal extremes.
template <class T, class Better>
std::uint64_t first_extreme_index(const T * first, const T * last, Better better) noexcept
{
    std::uint64_t best = 0;
    for (std::uint64_t i = 1; first + i != last; ++i) {
        if (better(first[i], first[best])) best = i;
    }
    return best;
}

// The element searches' vector path keeps sixteen lanes: lane L holds the
// best of the elements L, 16 + L, 32 + L ... of the whole blocks of sixteen.
inline constexpr std::uint64_t search_lanes = 16;
inline constexpr std::uint64_t vector_search_minimum = 32;

template <class T> struct lane_candidates
{
    std::array<T, search_lanes> value;
    std::array<std::uint64_t, search_lanes> index;
};

// The lowest-numbered lane holding the best value.
template <class T, class Better>
std::pair<T, std::uint64_t> reduce_lanes(const lane_candidates<T> & lanes, Better better) noexcept
{
    std::pair<T, std::uint64_t> best{lanes.value[0], lanes.index[0]};
    for (std::uint64_t l = 1; l < search_lanes; ++l) {
        if (better(lanes.value[l], best.first)) best = {lanes.value[l], lanes.index[l]};
    }
    return best;
}

inline std::uint64_t covered_by_lanes(std::uint64_t n) noexcept
{
    return n - n % search_lanes;
}

// Reduction, then the elements after the last whole block of sixteen.
template <class T, class Better>
std::uint64_t finish_lane_search(const T * first, std::uint64_t n, const lane_candidates<T> & lanes,
                                 Better better) noexcept
{
    auto best = reduce_lanes(lanes, better);
    for (std::uint64_t i = covered_by_lanes(n); i < n; ++i) {
        if (better(first[i], best.first)) best = {first[i], i};
    }
    return best.second;
}

// minmax on the vector path: each lane set reduced alone; in the tail an
// element is tested for a new maximum only when it is not a new minimum.
template <class T>
std::pair<std::uint64_t, std::uint64_t> finish_minmax_lane_search(const T * first, std::uint64_t n,
                                                                  const lane_candidates<T> & minima,
                                                                  const lane_candidates<T> & maxima) noexcept
{
    auto low = reduce_lanes(minima, smaller{});
    auto high = reduce_lanes(maxima, larger{});
    for (std::uint64_t i = covered_by_lanes(n); i < n; ++i) {
        if (first[i] < low.first) {
            low = {first[i], i};
        } else if (first[i] > high.first) {
            high = {first[i], i};
        }
    }
    return {low.second, high.second};
}

// The magnitude and value-then-locate kernels: the best value of a non-empty
// range over the split of range_split.hpp. middle(first, last, start) gives
// the four lanes of the middle, each started at `start`.
template <class T, class Better, class Middle>
T extreme_value(const T * first, const T * last, Better better, Middle && middle) noexcept
{
    const range_split<T> r = split_range(first, last);
    T candidate = *first;
    for (const T * p = r.first; p != r.middle; ++p) {
        if (better(*p, candidate)) candidate = *p;
    }
    if (r.has_middle()) {
        const std::array<T, 4> lanes = middle(r.middle, r.tail, candidate);
        candidate = lanes[0];
        for (int i = 1; i < 4; ++i) {
            if (better(lanes[i], candidate)) candidate = lanes[i];
        }
    }
    for (const T * p = r.tail; p != r.last; ++p) {
        if (better(*p, candidate)) candidate = *p;
    }
    return candidate;
}

} // namespace yvo::simd::detail
