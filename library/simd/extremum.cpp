#include "simd/extremum.hpp"
#include "simd/extremum_avx2.hpp"
#include "simd/extremum_scalar.hpp"
#include "simd/extremum_search.hpp"
#include "simd/generic_extremum.hpp"
#include "simd/instruction_set.hpp"
#include "simd/null_value.hpp"

namespace yvo::simd {

namespace {

// The vector path of the element searches needs a whole 32-byte aligned
// start and enough elements to fill the sixteen lanes twice.
template <class T> bool takes_vector_path(const T * first, std::uint64_t n) noexcept
{
    return n >= detail::vector_search_minimum && detail::is_aligned_32(first);
}

template <class T> std::uint64_t min_index(const T * first, const T * last) noexcept
{
    const auto n = static_cast<std::uint64_t>(last - first);
    if (n == 0) return 0;
    if (!takes_vector_path(first, n)) return detail::first_extreme_index(first, last, detail::smaller{});
    return use_avx2() ? min_element_avx2(first, n) : min_element_scalar(first, n);
}

template <class T> std::uint64_t max_index(const T * first, const T * last) noexcept
{
    const auto n = static_cast<std::uint64_t>(last - first);
    if (n == 0) return 0;
    if (!takes_vector_path(first, n)) return detail::first_extreme_index(first, last, detail::larger{});
    return use_avx2() ? max_element_avx2(first, n) : max_element_scalar(first, n);
}

template <class T> pointer_pair<T> minmax_pointers(const T * first, const T * last) noexcept
{
    const auto n = static_cast<std::uint64_t>(last - first);
    if (n == 0) return {first, first};
    if (!takes_vector_path(first, n)) {
        return {first + detail::first_extreme_index(first, last, detail::smaller{}),
                first + detail::first_extreme_index(first, last, detail::larger{})};
    }
    const auto [low, high] = use_avx2() ? minmax_element_avx2(first, n) : minmax_element_scalar(first, n);
    return {first + low, first + high};
}

const yvo::timespec * next_non_null(const yvo::timespec * p, const yvo::timespec * last) noexcept
{
    while (p != last && is_null(*p))
        ++p;
    return p;
}

} // namespace

const std::int64_t * min_element(const std::int64_t * first, const std::int64_t * last) noexcept
{
    return first + min_index(first, last);
}

const double * min_element(const double * first, const double * last) noexcept
{
    return first + min_index(first, last);
}

const std::int64_t * max_element(const std::int64_t * first, const std::int64_t * last) noexcept
{
    return first + max_index(first, last);
}

const double * max_element(const double * first, const double * last) noexcept
{
    return first + max_index(first, last);
}

pointer_pair<std::int64_t> minmax_element(const std::int64_t * first, const std::int64_t * last) noexcept
{
    return minmax_pointers(first, last);
}

pointer_pair<double> minmax_element(const double * first, const double * last) noexcept
{
    return minmax_pointers(first, last);
}

std::uint64_t min_element_index(const std::int64_t * first, const std::int64_t * last) noexcept
{
    return min_index(first, last);
}

std::uint64_t min_element_index(const double * first, const double * last) noexcept
{
    return min_index(first, last);
}

std::uint64_t max_element_index(const std::int64_t * first, const std::int64_t * last) noexcept
{
    return max_index(first, last);
}

std::uint64_t max_element_index(const double * first, const double * last) noexcept
{
    return max_index(first, last);
}

const std::int64_t * min(const std::int64_t * first, const std::int64_t * last) noexcept
{
    return min_element(first, last);
}

const double * min(const double * first, const double * last) noexcept
{
    return min_element(first, last);
}

const std::int64_t * max(const std::int64_t * first, const std::int64_t * last) noexcept
{
    return max_element(first, last);
}

const double * max(const double * first, const double * last) noexcept
{
    return max_element(first, last);
}

pointer_pair<std::int64_t> minmax(const std::int64_t * first, const std::int64_t * last) noexcept
{
    return minmax_element(first, last);
}

pointer_pair<double> minmax(const double * first, const double * last) noexcept
{
    return minmax_element(first, last);
}

const std::int64_t * abs_min(const std::int64_t * first, const std::int64_t * last) noexcept
{
    return use_avx2() ? abs_min_avx2(first, last) : abs_min_scalar(first, last);
}

const double * abs_min(const double * first, const double * last) noexcept
{
    return use_avx2() ? abs_min_avx2(first, last) : abs_min_scalar(first, last);
}

const std::int64_t * abs_max(const std::int64_t * first, const std::int64_t * last) noexcept
{
    return use_avx2() ? abs_max_avx2(first, last) : abs_max_scalar(first, last);
}

const double * abs_max(const double * first, const double * last) noexcept
{
    return use_avx2() ? abs_max_avx2(first, last) : abs_max_scalar(first, last);
}

std::uint32_t min(const std::uint32_t * first, const std::uint32_t * last) noexcept
{
    return use_avx2() ? min_avx2(first, last) : min_scalar(first, last);
}

std::uint32_t max(const std::uint32_t * first, const std::uint32_t * last) noexcept
{
    return use_avx2() ? max_avx2(first, last) : max_scalar(first, last);
}

pointer_pair<yvo::timespec> minmax(const yvo::timespec * first, const yvo::timespec * last) noexcept
{
    const yvo::timespec * p = next_non_null(first, last);
    if (p == last) return {last, last};
    pointer_pair<yvo::timespec> best{p, p};
    auto & [low, high] = best;
    p = next_non_null(p + 1, last);
    if (p == last) return best;
    // Ties: the earlier minimum stays, the later maximum wins.
    (*p < *low ? low : high) = p;
    // The rest in pairs: one comparison orders the pair, then its smaller
    // element is tested against the minimum and its larger against the
    // maximum.
    for (p = next_non_null(p + 1, last); p != last;) {
        const yvo::timespec * a = p;
        const yvo::timespec * b = next_non_null(a + 1, last);
        if (b == last) {
            if (*a < *low) {
                low = a;
            } else if (*a >= *high) {
                high = a;
            }
            break;
        }
        const bool swapped = *b < *a;
        const yvo::timespec * pair_low = swapped ? b : a;
        const yvo::timespec * pair_high = swapped ? a : b;
        if (*pair_low < *low) low = pair_low;
        if (*pair_high >= *high) high = pair_high;
        p = next_non_null(b + 1, last);
    }
    return best;
}

const yvo::timespec * min(const yvo::timespec * first, const yvo::timespec * last) noexcept
{
    return min_generic(first, last);
}

const yvo::timespec * max(const yvo::timespec * first, const yvo::timespec * last) noexcept
{
    return max_generic(first, last);
}

const yvo::timespec * abs_min(const yvo::timespec * first, const yvo::timespec * last) noexcept
{
    return abs_min_generic(first, last);
}

const yvo::timespec * abs_max(const yvo::timespec * first, const yvo::timespec * last) noexcept
{
    return abs_max_generic(first, last);
}

} // namespace yvo::simd
