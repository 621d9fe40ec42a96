#include "records/aggregation/frequency_map.hpp"

#include <absl/numeric/int128.h>
#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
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

// Most maps that are asked for quantiles hold a few hundred values at most
// (a group of a dashboard's minute): those are read out on the stack.
template <typename T> using counted_values = boost::container::small_vector<std::pair<T, std::uint64_t>, 256>;

struct by_counted_value
{
    template <typename Pair> bool operator()(const Pair & a, const Pair & b) const noexcept
    {
        return a.first < b.first;
    }
};

// The answer at `at`, the first value whose running count `reached` reaches
// `wanted`: with the running count on it exactly and an even total, the
// mean of it and the next value, the least of [next, end) (none when that is
// empty).
template <typename T>
double quantile_answer_at(typename counted_values<T>::const_iterator at,
                          typename counted_values<T>::const_iterator next,
                          typename counted_values<T>::const_iterator end, std::uint64_t reached,
                          std::uint64_t total, double wanted)
{
    if (static_cast<double>(reached) == wanted && total % 2 == 0 && next != end)
        return midpoint(at->first, std::min_element(next, end, by_counted_value{})->first);
    return static_cast<double>(at->first);
}

// The same answer from [first, last) in increasing order, with `reached`
// counted below them and every value after `last` greater; where no value
// reaches `wanted`, the greatest.
template <typename T>
double quantile_scan_in_order(const counted_values<T> & values,
                              typename counted_values<T>::const_iterator first,
                              typename counted_values<T>::const_iterator last, std::uint64_t reached,
                              std::uint64_t total, double wanted)
{
    for (auto at = first; at != last; ++at) {
        reached += at->second;
        if (static_cast<double>(reached) < wanted) continue;
        const auto next = std::next(at);
        return next != last ? quantile_answer_at<T>(at, next, std::next(next), reached, total, wanted)
                            : quantile_answer_at<T>(at, last, values.cend(), reached, total, wanted);
    }
    if (last == values.cend()) return static_cast<double>(std::prev(last)->first);
    return static_cast<double>(std::max_element(last, values.cend(), by_counted_value{})->first);
}

// Where the running count of the values in increasing order, from `before`
// below `first`, first reaches `wanted` (> 0): every value before that
// place is less than the one there, every value after it greater. Found by
// partitioning around pivots rather than sorting: three quantiles of each
// of thousands of groups sorted their values three times. The values are
// distinct and ordered (no NaN); every value before `first` is less than
// the values from it, whose running count has not reached `wanted`.
template <typename T> struct reached_value
{
    typename counted_values<T>::iterator at;
    // The running count through `at`.
    std::uint64_t reached = 0;
    // The least value after `at` lies in [next, end): a sorted run ends
    // the search with it right after `at`.
    typename counted_values<T>::iterator next;
    typename counted_values<T>::iterator end;
};

// The median of the first, middle and last values of [first, last), moved
// last.
template <typename Iterator> void pivot_last(Iterator first, Iterator last)
{
    auto a = first;
    auto b = first + (last - first) / 2;
    auto c = std::prev(last);
    if (b->first < a->first) std::swap(a, b);
    if (c->first < b->first) b = c->first < a->first ? a : c;
    std::iter_swap(b, std::prev(last));
}

// Partitions [first, last) around its last value: the values less than it
// first, then it, then the greater ones. Returns where it went and adds the
// counts of the lesser ones to `below`. Without branches on the values, whose
// order the processor cannot guess.
template <typename Iterator> Iterator partition_counting(Iterator first, Iterator last, std::uint64_t & below)
{
    const auto pivot_at = std::prev(last);
    const auto pivot = pivot_at->first;
    auto lesser_end = first;
    for (auto at = first; at != pivot_at; ++at) {
        const auto moved = *at;
        *at = *lesser_end;
        *lesser_end = moved;
        const bool lesser = moved.first < pivot;
        below += moved.second & (std::uint64_t{0} - static_cast<std::uint64_t>(lesser));
        lesser_end += lesser;
    }
    std::iter_swap(lesser_end, pivot_at);
    return lesser_end;
}

template <typename T>
reached_value<T> select_reaching(counted_values<T> & values, typename counted_values<T>::iterator first,
                                 std::uint64_t before, double wanted)
{
    auto last = values.end();
    constexpr std::ptrdiff_t sorted_below = 12;
    while (last - first > sorted_below) {
        pivot_last(first, last);
        std::uint64_t below = before;
        const auto split = partition_counting(first, last, below);
        if (static_cast<double>(below) >= wanted) {
            last = split;
            continue;
        }
        const std::uint64_t through = below + split->second;
        if (static_cast<double>(through) >= wanted) return {split, through, std::next(split), values.end()};
        before = through;
        first = std::next(split);
    }
    std::sort(first, last, by_counted_value{});
    for (auto at = first; at != last; ++at) {
        before += at->second;
        if (static_cast<double>(before) < wanted) continue;
        const auto next = std::next(at);
        if (next != last) return {at, before, next, std::next(next)};
        return {at, before, last, values.end()};
    }
    // No value reaches it: the greatest answers, moved last so that no
    // value stands after it.
    const auto greatest = std::prev(values.end());
    if (last != values.end())
        std::iter_swap(greatest, std::max_element(last, values.end(), by_counted_value{}));
    return {greatest, before, values.end(), values.end()};
}

template <typename T> double answer_at(const reached_value<T> & found, std::uint64_t total, double wanted)
{
    return quantile_answer_at<T>(found.at, found.next, found.end, found.reached, total, wanted);
}

// The quantiles at `levels` (clamped, none NaN) into `answers`, the values
// read out of the map once. In increasing order of level each search starts
// past the value the one before found: that value splits the others.
template <typename T>
void quantiles_of(const typename frequency_map<T>::map_type & counts, std::span<const double> levels,
                  std::span<double> answers)
{
    if (levels.empty()) return;
    if (counts.empty()) {
        std::ranges::fill(answers, std::numeric_limits<double>::quiet_NaN());
        return;
    }
    counted_values<T> values;
    values.reserve(counts.size());
    std::uint64_t total = 0;
    bool unordered = false;
    for (const auto & [value, count] : counts) {
        values.emplace_back(value, count);
        total += count;
        if constexpr (std::is_floating_point_v<T>) unordered = unordered || std::isnan(value);
    }
    boost::container::small_vector<std::size_t, 8> order(levels.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::ranges::sort(order, {}, [&](std::size_t i) { return levels[i]; });
    // A NaN key orders nowhere: the values are sorted as they come, as they
    // always were; and at a level of 0 the first value answers.
    if (unordered || static_cast<double>(total) * levels[order.front()] <= 0) {
        std::sort(values.begin(), values.end(), by_counted_value{});
        for (std::size_t i = 0; i < levels.size(); ++i)
            answers[i] = quantile_scan_in_order<T>(values, values.cbegin(), values.cend(), 0, total,
                                                   static_cast<double>(total) * levels[i]);
        return;
    }
    std::optional<reached_value<T>> found;
    for (const std::size_t i : order) {
        const double wanted = static_cast<double>(total) * levels[i];
        // The value an earlier level found is the first to reach this one
        // too where its running count reaches this one.
        if (!found || static_cast<double>(found->reached) < wanted) {
            const auto first = found ? std::next(found->at) : values.begin();
            if (first != values.end())
                found = select_reaching(values, first, found ? found->reached : 0, wanted);
        }
        answers[i] = answer_at(*found, total, wanted);
    }
}

template <typename T> double quantile_of(const typename frequency_map<T>::map_type & counts, double q)
{
    if (counts.empty() || std::isnan(q)) return std::numeric_limits<double>::quiet_NaN();
    const double level = std::clamp(q, 0.0, 1.0);
    double answer = 0;
    quantiles_of<T>(counts, {&level, 1}, {&answer, 1});
    return answer;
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

template <>
void frequency_map<double>::quantiles(std::span<const double> levels, std::span<double> answers) const
{
    quantiles_of<double>(counts, levels, answers);
}

template <>
void frequency_map<std::int64_t>::quantiles(std::span<const double> levels, std::span<double> answers) const
{
    quantiles_of<std::int64_t>(counts, levels, answers);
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
