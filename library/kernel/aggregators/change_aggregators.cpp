#include "kernel/aggregators/change_aggregators.hpp"
#include "kernel/aggregators/saturating.hpp"

#include <type_traits>

namespace yvo::aggregation {

namespace {

// Doubles as IEEE numbers (a NaN always differs, ±0 do not), blobs by their
// bytes, the rest field by field.
template <typename T> bool differ(const T & a, const T & b) noexcept
{
    if constexpr (std::is_same_v<T, shared_buffer>)
        return compare_buffers(a.get(), b.get()) != 0;
    else
        return !(a == b);
}

// The run that comes first: the one with the earlier first timestamp, the
// left one on a tie.
template <typename R> bool right_is_earlier(const R & left, const R & right) noexcept
{
    return right.first_timestamp < left.first_timestamp;
}

} // namespace

template <typename T>
adjacent_count_result<T> adjacent_count_aggregator::do_merge_results(const adjacent_count_result<T> & a,
                                                                     const adjacent_count_result<T> & b) const
{
    return combine_counted(a, b, [](const adjacent_count_result<T> & l, const adjacent_count_result<T> & r) {
        const bool swap = right_is_earlier(l, r);
        const auto & earlier = swap ? r : l;
        const auto & later = swap ? l : r;
        adjacent_count_result<T> joined;
        joined.count = l.count + r.count;
        joined.first = earlier.first;
        joined.last = later.last;
        joined.first_timestamp = earlier.first_timestamp;
        joined.adjacent_count =
            l.adjacent_count + r.adjacent_count + (differ(earlier.last, later.first) ? 1 : 0);
        return joined;
    });
}

template <typename T>
sum_of_abs_changes_result<T>
sum_of_abs_changes_aggregator::do_merge_results(const sum_of_abs_changes_result<T> & a,
                                                const sum_of_abs_changes_result<T> & b) const
{
    return combine_counted(
        a, b, [](const sum_of_abs_changes_result<T> & l, const sum_of_abs_changes_result<T> & r) {
            const bool swap = right_is_earlier(l, r);
            const auto & earlier = swap ? r : l;
            const auto & later = swap ? l : r;
            sum_of_abs_changes_result<T> joined;
            joined.count = l.count + r.count;
            joined.first = earlier.first;
            joined.last = later.last;
            joined.first_timestamp = earlier.first_timestamp;
            if constexpr (std::is_same_v<T, double>) {
                const double jump =
                    later.first > earlier.last ? later.first - earlier.last : earlier.last - later.first;
                joined.sum = (later.sum + earlier.sum) + jump;
            } else {
                const std::int64_t jump = saturating_distance(later.first, earlier.last);
                joined.sum = saturating_add(saturating_add(later.sum, earlier.sum), jump);
            }
            return joined;
        });
}

template adjacent_count_result<shared_buffer>
adjacent_count_aggregator::do_merge_results(const adjacent_count_result<shared_buffer> &,
                                            const adjacent_count_result<shared_buffer> &) const;
template adjacent_count_result<double>
adjacent_count_aggregator::do_merge_results(const adjacent_count_result<double> &,
                                            const adjacent_count_result<double> &) const;
template adjacent_count_result<std::int64_t>
adjacent_count_aggregator::do_merge_results(const adjacent_count_result<std::int64_t> &,
                                            const adjacent_count_result<std::int64_t> &) const;
template adjacent_count_result<yvo::timespec>
adjacent_count_aggregator::do_merge_results(const adjacent_count_result<yvo::timespec> &,
                                            const adjacent_count_result<yvo::timespec> &) const;
template sum_of_abs_changes_result<double>
sum_of_abs_changes_aggregator::do_merge_results(const sum_of_abs_changes_result<double> &,
                                                const sum_of_abs_changes_result<double> &) const;
template sum_of_abs_changes_result<std::int64_t>
sum_of_abs_changes_aggregator::do_merge_results(const sum_of_abs_changes_result<std::int64_t> &,
                                                const sum_of_abs_changes_result<std::int64_t> &) const;

} // namespace yvo::aggregation
