#include "kernel/aggregators/histogram_aggregator.hpp"

#include "kernel/aggregators/null_row.hpp"

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace yvo::aggregation {

namespace {

template <typename T> struct key_of
{
    using type = T;
};

template <> struct key_of<yvo::slice>
{
    using type = shared_buffer;
};

} // namespace

template <typename T>
frequency_map<T> histogram_aggregator::do_merge_results(const frequency_map<T> & a,
                                                        const frequency_map<T> & b) const
{
    if (a.count() == 0) return b;
    if (b.count() == 0) return a;
    return yvo::merge(a, b);
}

template <typename T>
partial_result histogram_aggregator::do_aggregate_bucket(const kernel::column<T> & column,
                                                         typename kernel::column<T>::iterator from,
                                                         typename kernel::column<T>::iterator to, bool) const
{
    frequency_map<typename key_of<T>::type> map;
    map.counts.reserve(std::min<std::size_t>(100, column.values.size()));
    const auto first = static_cast<std::size_t>(from - column.timestamps.begin());
    const auto last =
        std::min(static_cast<std::size_t>(to - column.timestamps.begin()), column.values.size());
    for (std::size_t i = first; i < last; ++i) {
        const T & value = column.values[i];
        if (kernel::detail::is_null_row(value)) continue;
        if constexpr (std::is_same_v<T, yvo::slice>)
            map.counts[make_shared_buffer(value)] += 1;
        else
            map.counts[value] += 1;
    }
    return map;
}

template frequency_map<shared_buffer>
histogram_aggregator::do_merge_results(const frequency_map<shared_buffer> &,
                                       const frequency_map<shared_buffer> &) const;
template frequency_map<double> histogram_aggregator::do_merge_results(const frequency_map<double> &,
                                                                      const frequency_map<double> &) const;
template frequency_map<std::int64_t>
histogram_aggregator::do_merge_results(const frequency_map<std::int64_t> &,
                                       const frequency_map<std::int64_t> &) const;
template frequency_map<yvo::timespec>
histogram_aggregator::do_merge_results(const frequency_map<yvo::timespec> &,
                                       const frequency_map<yvo::timespec> &) const;

#define YVO_HISTOGRAM_BUCKET(T)                                                                              \
    template partial_result histogram_aggregator::do_aggregate_bucket(                                       \
        const kernel::column<T> &, kernel::column<T>::iterator, kernel::column<T>::iterator, bool) const;
YVO_HISTOGRAM_BUCKET(double)
YVO_HISTOGRAM_BUCKET(std::int64_t)
YVO_HISTOGRAM_BUCKET(yvo::timespec)
YVO_HISTOGRAM_BUCKET(yvo::slice)
#undef YVO_HISTOGRAM_BUCKET

} // namespace yvo::aggregation
