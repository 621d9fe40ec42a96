#include "kernel/objects/finalize_aggregation.hpp"

#include "errors/kernel_error.hpp"
#include "records/aggregation/final_result.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <limits>
#include <type_traits>
#include <variant>

namespace yvo::kernel {

namespace {

template <typename Target> auto & offsets_of(Target & target) noexcept
{
    if constexpr (requires { target.time_offsets; })
        return target.time_offsets;
    else
        return target.timestamps;
}

template <typename Target>
using value_kind = typename std::remove_cvref_t<decltype(Target{}.values)>::value_type;

template <typename Vector> void make_room(Vector & vector)
{
    if (vector.size() == vector.capacity()) vector.reserve(std::max<std::size_t>(2 * vector.capacity(), 8));
}

// The bytes of a text or blob final value; none for a missing buffer.
yvo::slice bytes_of(const shared_buffer & buffer) noexcept
{
    return buffer ? static_cast<yvo::slice>(*buffer) : yvo::slice{};
}

// The value to append, or nothing when the final value is of another kind.
template <typename T, typename Target>
bool value_for(Target & target, const aggregation::final_value & value, T & out)
{
    return std::visit(
        [&](const auto & v) -> bool {
            using V = std::remove_cvref_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                out = aggregation::null_value<T>();
                if constexpr (std::is_same_v<T, yvo::slice>) out = yvo::slice{};
                return true;
            } else if constexpr (std::is_same_v<T, yvo::slice>) {
                yvo::slice bytes;
                if constexpr (std::is_same_v<V, shared_buffer>)
                    bytes = bytes_of(v);
                else if constexpr (std::is_same_v<V, aggregation::string_result> ||
                                   std::is_same_v<V, aggregation::symbol_result>)
                    bytes = bytes_of(v.value);
                else
                    return false;
                out = bytes.size() == 0 ? yvo::slice{} : target.arena.clone(bytes);
                return true;
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                if constexpr (std::is_same_v<V, aggregation::count_result_t>)
                    out = static_cast<std::int64_t>(v.count);
                else if constexpr (std::is_same_v<V, aggregation::int_result_t>)
                    out = v.int_value;
                else
                    return false;
                return true;
            } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, yvo::timespec>) {
                if constexpr (!std::is_same_v<V, T>)
                    return false;
                else {
                    out = v;
                    return true;
                }
            } else {
                return false;
            }
        },
        value);
}

} // namespace

template <typename Target>
boost::system::error_code finalize_aggregation(Target & target, aggregation_type type,
                                               const yvo::timespec & time,
                                               const aggregation::partial_result & result)
{
    aggregation::final_result final{type};
    if (const auto failed = aggregation::final_transform(result, type, final)) return failed;

    // The point's time in int64 nanoseconds, formed in 128 bits: the seconds
    // of the times in the 0.85 s above the smallest int64 nanosecond time
    // overflow on their own although the time fits (they failed the
    // specified 64-bit steps).
    const __int128 total = static_cast<__int128>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    if (total < std::numeric_limits<std::int64_t>::min() || total > std::numeric_limits<std::int64_t>::max())
        return make_error_code(error::internal_error);
    const auto nanoseconds = static_cast<std::int64_t>(total);

    using T = value_kind<Target>;
    auto & offsets = offsets_of(target);
    // Room first, so that nothing is half appended when growing fails;
    // doubled when full, as push_back grows, so that a series of points
    // costs no copy of the series per point.
    make_room(offsets);
    make_room(target.values);
    T value{};
    if (!value_for<T>(target, final.value, value)) return make_error_code(error::internal_error);
    offsets.push_back(std::chrono::nanoseconds{nanoseconds});
    target.values.push_back(value);
    return {};
}

#define YVO_FINALIZE_INSTANCES(T)                                                                            \
    template boost::system::error_code finalize_aggregation(timeseries_payload<T> &, aggregation_type,       \
                                                            const yvo::timespec &,                           \
                                                            const aggregation::partial_result &);            \
    template boost::system::error_code finalize_aggregation(                                                 \
        column<T> &, aggregation_type, const yvo::timespec &, const aggregation::partial_result &);

YVO_FINALIZE_INSTANCES(yvo::slice)
YVO_FINALIZE_INSTANCES(std::int64_t)
YVO_FINALIZE_INSTANCES(double)
YVO_FINALIZE_INSTANCES(yvo::timespec)

#undef YVO_FINALIZE_INSTANCES

} // namespace yvo::kernel
