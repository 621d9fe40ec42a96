#include "records/aggregation/frequency_map.hpp"

#include <absl/numeric/int128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace yvo {
namespace {

double midpoint(double a, double b) noexcept
{
    return (a + b) * 0.5;
}

// In 128 bits, so that neighbours near the ends of the range do not overflow.
double midpoint(std::int64_t a, std::int64_t b) noexcept
{
    return static_cast<double>(absl::int128{a} + absl::int128{b}) * 0.5;
}

template <typename T> double quantile_of(const typename frequency_map<T>::map_type & counts, double q)
{
    if (counts.empty() || std::isnan(q)) return std::numeric_limits<double>::quiet_NaN();
    q = std::clamp(q, 0.0, 1.0);
    std::uint64_t total = 0;
    for (const auto & entry : counts)
        total += entry.second;
    const double wanted = static_cast<double>(total) * q;

    std::vector<std::pair<T, std::uint64_t>> sorted(counts.begin(), counts.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto & a, const auto & b) { return a.first < b.first; });

    std::uint64_t running = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        running += sorted[i].second;
        const double reached = static_cast<double>(running);
        if (reached < wanted) continue;
        if (reached == wanted && total % 2 == 0 && i + 1 < sorted.size())
            return midpoint(sorted[i].first, sorted[i + 1].first);
        return static_cast<double>(sorted[i].first);
    }
    return static_cast<double>(sorted.back().first);
}

} // namespace

template <> double frequency_map<double>::quantile(double q) const
{
    return quantile_of<double>(counts, q);
}

template <> double frequency_map<std::int64_t>::quantile(double q) const
{
    return quantile_of<std::int64_t>(counts, q);
}

template <typename T> frequency_map<T> merge(const frequency_map<T> & a, const frequency_map<T> & b)
{
    const bool b_is_source = b.counts.size() >= a.counts.size();
    const frequency_map<T> & source = b_is_source ? b : a;
    const frequency_map<T> & other = b_is_source ? a : b;
    frequency_map<T> result{source};
    for (const auto & [key, count] : other.counts)
        result.counts[key] += count;
    return result;
}

template frequency_map<double> merge(const frequency_map<double> &, const frequency_map<double> &);
template frequency_map<std::int64_t> merge(const frequency_map<std::int64_t> &,
                                           const frequency_map<std::int64_t> &);
template frequency_map<yvo::timespec> merge(const frequency_map<yvo::timespec> &,
                                            const frequency_map<yvo::timespec> &);
template frequency_map<shared_buffer> merge(const frequency_map<shared_buffer> &,
                                            const frequency_map<shared_buffer> &);

} // namespace yvo
