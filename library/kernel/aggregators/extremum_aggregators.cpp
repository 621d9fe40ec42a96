#include "kernel/aggregators/extremum_aggregators.hpp"

#include <cmath>
#include <compare>

namespace yvo::aggregation {

namespace {

// Two's-complement magnitude: the smallest int64 stays itself and so ranks
// below every other magnitude.
std::int64_t magnitude(std::int64_t v) noexcept
{
    return v < 0 ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(v)) : v;
}
double magnitude(double v) noexcept
{
    return std::fabs(v);
}
// A timestamp's distance from the epoch, where the specified pair of the
// seconds' and the nanoseconds' magnitudes ranks a canonical -0.5 s as 1.5 s.
unsigned __int128 magnitude(const yvo::timespec & v) noexcept
{
    const __int128 total = static_cast<__int128>(v.tv_sec) * 1'000'000'000 + v.tv_nsec;
    return static_cast<unsigned __int128>(total < 0 ? -total : total);
}

enum class pick
{
    least,
    greatest,
    least_magnitude,
    greatest_magnitude,
};

// Whether the right value replaces the left one: only when strictly better,
// and never when a NaN leaves the doubles unordered.
template <pick P, typename T> bool right_wins(const T & left, const T & right) noexcept
{
    if constexpr (P == pick::least)
        return right < left;
    else if constexpr (P == pick::greatest)
        return right > left;
    else if constexpr (P == pick::least_magnitude)
        return magnitude(right) < magnitude(left);
    else
        return magnitude(right) > magnitude(left);
}

template <pick P, typename T> data_point<T> combine(const data_point<T> & a, const data_point<T> & b)
{
    return combine_counted(a, b, [](const data_point<T> & l, const data_point<T> & r) {
        const data_point<T> & winner = right_wins<P>(l.value, r.value) ? r : l;
        return data_point<T>{winner.timestamp, winner.value, l.count + r.count};
    });
}

} // namespace

#define YVO_EXTREMUM_COMBINES(name, P)                                                                       \
    data_point<double> name::do_merge_results(const data_point<double> & a, const data_point<double> & b)    \
        const                                                                                                \
    {                                                                                                        \
        return combine<P>(a, b);                                                                             \
    }                                                                                                        \
    data_point<std::int64_t> name::do_merge_results(const data_point<std::int64_t> & a,                      \
                                                    const data_point<std::int64_t> & b) const                \
    {                                                                                                        \
        return combine<P>(a, b);                                                                             \
    }                                                                                                        \
    data_point<yvo::timespec> name::do_merge_results(const data_point<yvo::timespec> & a,                    \
                                                     const data_point<yvo::timespec> & b) const              \
    {                                                                                                        \
        return combine<P>(a, b);                                                                             \
    }

YVO_EXTREMUM_COMBINES(min_aggregator, pick::least)
YVO_EXTREMUM_COMBINES(max_aggregator, pick::greatest)
YVO_EXTREMUM_COMBINES(abs_min_aggregator, pick::least_magnitude)
YVO_EXTREMUM_COMBINES(abs_max_aggregator, pick::greatest_magnitude)

} // namespace yvo::aggregation
