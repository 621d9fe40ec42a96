#include "kernel/insertion/window_kernels.hpp"

#include "kernel/aggregators/infinite_window_aggregate.hpp"
#include "kernel/aggregators/row_window_aggregate.hpp"
#include "kernel/aggregators/time_window_aggregate.hpp"
#include "kernel/objects/finalize_aggregation.hpp"

#include <type_traits>

namespace yvo::kernel {

namespace {

template <typename X> constexpr bool is_array_accum = std::is_same_v<X, aggregation::array_accum_aggregator>;

// An aggregator seen by the window loops through a function pointer to its
// statistic of a run of rows and through the merge compiled once for every
// aggregator. Each loop is then compiled once per input kind instead of
// once per aggregator; the indirect calls are paid once per window, beside
// a fold of the window's rows.
template <typename V> struct erased_aggregator
{
    using iterator = typename column<V>::iterator;

    aggregation::partial_result (*statistic)(const column<V> &, iterator, iterator);
    aggregation::aggregator_variant aggregator;

    aggregation::partial_result merge_results(const aggregation::partial_result & left,
                                              const aggregation::partial_result & right) const
    {
        return aggregation::merge_results(aggregator, left, right);
    }
};

// The loops' hook, found for an erased aggregator before the template of
// every concrete one.
template <typename V>
aggregation::partial_result bucket_statistic(const erased_aggregator<V> & aggregator, const column<V> & input,
                                             typename column<V>::iterator from,
                                             typename column<V>::iterator to)
{
    return aggregator.statistic(input, from, to);
}

template <typename V> erased_aggregator<V> erase_aggregator(aggregation_type type)
{
    return aggregation::detail::dispatch(type, [](const auto & aggregator) {
        using X = std::remove_cvref_t<decltype(aggregator)>;
        return erased_aggregator<V>{
            [](const column<V> & input, typename column<V>::iterator from, typename column<V>::iterator to) {
                return bucket_statistic(X{}, input, from, to);
            },
            aggregator};
    });
}

} // namespace

template <typename T>
boost::system::error_code result_sink::append(void * target, aggregation_type type,
                                              const yvo::timespec & time,
                                              const aggregation::partial_result & result)
{
    return finalize_aggregation(*static_cast<timeseries_payload<T> *>(target), type, time, result);
}

template <typename V>
boost::system::error_code row_windows(result_sink & out, aggregation_type type, std::uint64_t window_size,
                                      std::uint64_t hop_size, const column<V> & input)
{
    if (type == aggregation_type::array_accum) return {};
    return row_window_aggregate(out, erase_aggregator<V>(type), type, window_size, hop_size, input,
                                input.timestamps.begin(), input.timestamps.end());
}

template <typename V>
boost::system::error_code time_windows(result_sink & out, window_map & windows, aggregation_type type,
                                       const time::duration & window_size, const time::duration & hop_size,
                                       const yvo::timespec & open_limit, const column<V> & input,
                                       typename column<V>::iterator first, typename column<V>::iterator last)
{
    if (type == aggregation_type::array_accum) first = last;
    return time_window_aggregate(out, windows, erase_aggregator<V>(type), type, window_size, hop_size,
                                 open_limit, input, first, last);
}

template <typename V>
boost::system::error_code infinite_window(result_sink & out, aggregation::partial_result & running,
                                          aggregation_type type, const column<V> & input,
                                          typename column<V>::iterator first,
                                          typename column<V>::iterator last)
{
    if (type == aggregation_type::array_accum) return {};
    return infinite_window_aggregate(out, running, erase_aggregator<V>(type), type, input, first, last);
}

namespace {

// One scratch output of the table column type, and whether `result` fits it.
boost::system::error_code try_store(aggregation_type type, std::uint8_t result_type,
                                    const aggregation::partial_result & result)
{
    const yvo::timespec epoch{0, 0};
    switch (result_type) {
    case 0: {
        timeseries_payload<double> p;
        return finalize_aggregation(p, type, epoch, result);
    }
    case 2:
    case 5: {
        timeseries_payload<std::int64_t> p;
        return finalize_aggregation(p, type, epoch, result);
    }
    case 3: {
        timeseries_payload<yvo::timespec> p;
        return finalize_aggregation(p, type, epoch, result);
    }
    default: {
        timeseries_payload<yvo::slice> p;
        return finalize_aggregation(p, type, epoch, result);
    }
    }
}

} // namespace

template <typename V>
boost::system::error_code refused_combination(aggregation_type type, std::uint8_t result_type)
{
    // A window without a value: when even that cannot be stored, no window
    // can (the kind of the final value does not depend on the rows).
    const column<V> none;
    return aggregation::detail::dispatch(type, [&](const auto & aggregator) -> boost::system::error_code {
        using X = std::remove_cvref_t<decltype(aggregator)>;
        if constexpr (is_array_accum<X>) {
            return {};
        } else if constexpr (std::is_same_v<X, aggregation::none_aggregator>) {
            // Stands for its window's first row, whose kind is the input's.
            using P = decltype(detail::point_value(std::declval<const V &>()));
            return try_store(type, result_type, yvo::data_point<P>{yvo::timespec::null(), P{}, 1});
        } else {
            return try_store(
                type, result_type,
                bucket_statistic(aggregator, none, none.timestamps.begin(), none.timestamps.end()));
        }
    });
}

#define YVO_WINDOW_KERNELS(V)                                                                                \
    template boost::system::error_code row_windows(result_sink &, aggregation_type, std::uint64_t,           \
                                                   std::uint64_t, const column<V> &);                        \
    template boost::system::error_code time_windows(                                                         \
        result_sink &, window_map &, aggregation_type, const time::duration &, const time::duration &,       \
        const yvo::timespec &, const column<V> &, column<V>::iterator, column<V>::iterator);                 \
    template boost::system::error_code infinite_window(result_sink &, aggregation::partial_result &,         \
                                                       aggregation_type, const column<V> &,                  \
                                                       column<V>::iterator, column<V>::iterator);            \
    template boost::system::error_code refused_combination<V>(aggregation_type, std::uint8_t);

YVO_WINDOW_KERNELS(double)
YVO_WINDOW_KERNELS(std::int64_t)
YVO_WINDOW_KERNELS(yvo::timespec)
YVO_WINDOW_KERNELS(yvo::slice)

#undef YVO_WINDOW_KERNELS

template boost::system::error_code result_sink::append<double>(void *, aggregation_type,
                                                               const yvo::timespec &,
                                                               const aggregation::partial_result &);
template boost::system::error_code result_sink::append<std::int64_t>(void *, aggregation_type,
                                                                     const yvo::timespec &,
                                                                     const aggregation::partial_result &);
template boost::system::error_code result_sink::append<yvo::timespec>(void *, aggregation_type,
                                                                      const yvo::timespec &,
                                                                      const aggregation::partial_result &);
template boost::system::error_code result_sink::append<yvo::slice>(void *, aggregation_type,
                                                                   const yvo::timespec &,
                                                                   const aggregation::partial_result &);

} // namespace yvo::kernel
