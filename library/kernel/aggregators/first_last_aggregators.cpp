#include "kernel/aggregators/first_last_aggregators.hpp"

namespace yvo::aggregation {

namespace {

template <typename T> data_point<T> single(const data_point<T> & winner)
{
    // Shared values (blobs, strings, symbols) are shared, not copied.
    return data_point<T>{winner.timestamp, winner.value, 1};
}

} // namespace

template <typename T>
data_point<T> first_aggregator::do_merge_results(const data_point<T> & a, const data_point<T> & b) const
{
    return combine_counted(a, b, [](const data_point<T> & l, const data_point<T> & r) {
        return single(r.timestamp < l.timestamp ? r : l);
    });
}

template <typename T>
data_point<T> last_aggregator::do_merge_results(const data_point<T> & a, const data_point<T> & b) const
{
    return combine_counted(a, b, [](const data_point<T> & l, const data_point<T> & r) {
        return single(l.timestamp > r.timestamp ? l : r);
    });
}

#define YVO_FIRST_LAST_INSTANCES(T)                                                                          \
    template data_point<T> first_aggregator::do_merge_results(const data_point<T> &, const data_point<T> &)  \
        const;                                                                                               \
    template data_point<T> last_aggregator::do_merge_results(const data_point<T> &, const data_point<T> &)   \
        const;

YVO_FIRST_LAST_INSTANCES(shared_buffer)
YVO_FIRST_LAST_INSTANCES(double)
YVO_FIRST_LAST_INSTANCES(std::int64_t)
YVO_FIRST_LAST_INSTANCES(yvo::timespec)
YVO_FIRST_LAST_INSTANCES(string_result)
YVO_FIRST_LAST_INSTANCES(symbol_result)

#undef YVO_FIRST_LAST_INSTANCES

} // namespace yvo::aggregation
