#pragma once

// The window kernels of every aggregator for one input kind, behind one call
// per window kind. Results reach their output through a `result_sink`, so
// each kernel exists once per aggregator and input kind whatever the output
// column's kind, which keeps the number of instances of the kernel templates
// at 25 per input kind and window kind.

#include "kernel/aggregators/window_map.hpp"
#include "kernel/objects/kernel_column.hpp"
#include "records/aggregation/aggregation_type.hpp"
#include "records/aggregation/partial_result.hpp"
#include "records/tables/timeseries_payload.hpp"
#include "time/duration.hpp"
#include "time/timespec.hpp"

#include <boost/system/error_code.hpp>

#include <cstdint>

namespace yvo::kernel {

// Finalizes a window's partial result into an output payload of any kind.
class result_sink
{
  public:
    template <typename T>
    explicit result_sink(timeseries_payload<T> & target) noexcept : target_{&target}, append_{&append<T>}
    {
    }

    boost::system::error_code operator()(aggregation_type type, const yvo::timespec & time,
                                         const aggregation::partial_result & result) const
    {
        return append_(target_, type, time, result);
    }

  private:
    template <typename T>
    static boost::system::error_code append(void * target, aggregation_type type, const yvo::timespec & time,
                                            const aggregation::partial_result & result);

    void * target_;
    boost::system::error_code (*append_)(void *, aggregation_type, const yvo::timespec &,
                                         const aggregation::partial_result &);
};

// The kernels' way into a sink (found by overload resolution before the
// template for concrete targets).
inline boost::system::error_code finalize_aggregation(result_sink & sink, aggregation_type type,
                                                      const yvo::timespec & time,
                                                      const aggregation::partial_result & result)
{
    return sink(type, time, result);
}

// Windows of `window_size` rows every `hop_size` rows over all rows of
// `input`, each appended at its first row's time. array_accum appends
// nothing.
template <typename V>
boost::system::error_code row_windows(result_sink & out, aggregation_type type, std::uint64_t window_size,
                                      std::uint64_t hop_size, const column<V> & input);

// Folds [first, last) into the open windows of `windows` and appends every
// window it passes; windows starting before `open_limit` are not stored.
// array_accum stores nothing and appends only the windows already held.
template <typename V>
boost::system::error_code time_windows(result_sink & out, window_map & windows, aggregation_type type,
                                       const time::duration & window_size, const time::duration & hop_size,
                                       const yvo::timespec & open_limit, const column<V> & input,
                                       typename column<V>::iterator first, typename column<V>::iterator last);

// Folds [first, last) into `running` and appends it at time 0. array_accum
// keeps and appends nothing.
template <typename V>
boost::system::error_code infinite_window(result_sink & out, aggregation::partial_result & running,
                                          aggregation_type type, const column<V> & input,
                                          typename column<V>::iterator first,
                                          typename column<V>::iterator last);

// Whether every window of this aggregation over this input kind fails to
// reach an output of `result_type` (a table column type), whatever its rows
// hold; then the error that it fails with. Such a combination is refused
// before any row is taken.
template <typename V>
boost::system::error_code refused_combination(aggregation_type type, std::uint8_t result_type);

} // namespace yvo::kernel
