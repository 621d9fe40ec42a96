#include "query_results/fill/interpolate_range.hpp"

#include "query_results/columns/timestamped_column.hpp"
#include "query_results/fill/interpolation_walk.hpp"
#include "query_results/fill/interpolators.hpp"

#include <cstdint>
#include <type_traits>

namespace yvo::query {
namespace {

template <typename V>
constexpr bool computes_values = std::is_same_v<V, std::int64_t> || std::is_same_v<V, double>;

inline double stored_as(double computed, double) noexcept
{
    return computed;
}

inline std::int64_t stored_as(double computed, std::int64_t) noexcept
{
    return to_interpolated_int64(computed);
}

// n is the source's point count: the room a curve reserves for its points.
template <typename V, typename Targets>
void value_points(const known_points<V> & known, std::size_t n, const Targets & targets,
                  yvo::detail::result_column_storage<V> & target, interpolation_spec how)
{
    auto & values = target.values;
    const auto copy = [&values, &known](std::size_t to, std::size_t from) { values[to] = known.value(from); };
    const auto copy_prev = [&copy](std::size_t to, std::size_t prev, std::size_t) { copy(to, prev); };
    const interpolation_direction direction = how.limit_direction;

    if constexpr (computes_values<V>) {
        const auto with = [&](const auto & interpolator) {
            interpolation_walk(
                known, targets, direction, copy, [&](std::size_t to, std::size_t prev, std::size_t next) {
                    const double v = interpolator(known.time(prev), detail::as_ordinate(known.value(prev)),
                                                  known.time(next), detail::as_ordinate(known.value(next)),
                                                  targets.time(to));
                    values[to] = stored_as(v, V{});
                });
        };
        switch (how.method) {
        case interpolation_type::linear:
            return with(linear_interpolator{});
        case interpolation_type::logarithmic:
            return with(logarithmic_interpolator{});
        case interpolation_type::cubic:
            return with(hermite_interpolator<V>{known, n});
        case interpolation_type::barycentric:
            return with(barycentric_interpolator<V>{known, n});
        case interpolation_type::constant:
            break;
        }
    }
    // The earlier value, exactly: an int64 never passes through a double here.
    interpolation_walk(known, targets, direction, copy, copy_prev);
}

} // namespace

template <typename V>
void interpolate_aligned(const yvo::detail::result_column_storage<V> & source,
                         yvo::detail::result_column_storage<V> & target, interpolation_spec how)
{
    const known_points<V> known{source};
    if (known.first() == no_point || target.size() == 0) return;
    value_points(known, source.size(), all_points<V>{target}, target, how);
}

template <typename V>
void interpolate_empty_results(yvo::detail::result_column_storage<V> & storage, interpolation_spec how)
{
    const known_points<V> known{storage};
    const null_points<V> nulls{storage};
    if (known.first() == no_point || nulls.first() == no_point) return;
    value_points(known, storage.size(), nulls, storage, how);
}

void interpolate_empty_results(timestamped_column & column, interpolation_spec how)
{
    std::visit([how](auto & storage) { interpolate_empty_results(storage, how); }, column.storage);
}

#define YVO_INTERPOLATE_KIND(V)                                                                              \
    template void interpolate_aligned<V>(const yvo::detail::result_column_storage<V> &,                      \
                                         yvo::detail::result_column_storage<V> &, interpolation_spec);       \
    template void interpolate_empty_results<V>(yvo::detail::result_column_storage<V> &, interpolation_spec);

YVO_INTERPOLATE_KIND(std::int64_t)
YVO_INTERPOLATE_KIND(double)
YVO_INTERPOLATE_KIND(shared_buffer)
YVO_INTERPOLATE_KIND(yvo::timespec)
YVO_INTERPOLATE_KIND(result_array<double>)
YVO_INTERPOLATE_KIND(result_array<std::int64_t>)
YVO_INTERPOLATE_KIND(result_array<yvo_timespec_t>)
YVO_INTERPOLATE_KIND(result_array<yvo_string_t>)
YVO_INTERPOLATE_KIND(result_array<yvo_blob_t>)

#undef YVO_INTERPOLATE_KIND

} // namespace yvo::query
