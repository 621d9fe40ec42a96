#include "query_results/columns/timestamped_column.hpp"

#include "errors/api_exception.hpp"
#include "time/bucket_grid.hpp"
#include "time/civil.hpp"
#include "time/rounding.hpp"

#include <algorithm>
#include <stdexcept>

namespace yvo::query {
namespace {

void check_permutation(const std::vector<std::size_t> & perm, std::size_t size)
{
    if (perm.size() > size) throw std::out_of_range("permutation longer than the column");
    for (const std::size_t p : perm) {
        if (p >= size) throw std::out_of_range("permutation names a point beyond the column");
    }
}

} // namespace

namespace {

// Gathers (point i takes old point perm[i]) or scatters (old point i goes to
// position perm[i]) from a copy of the points.
template <typename Storage> void permute(Storage & s, const std::vector<std::size_t> & perm, bool scatter)
{
    check_permutation(perm, s.size());
    const auto timestamps = s.timestamps;
    const auto values = s.values;
    for (std::size_t i = 0; i < perm.size(); ++i) {
        const std::size_t to = scatter ? perm[i] : i;
        const std::size_t from = scatter ? i : perm[i];
        s.timestamps[to] = timestamps[from];
        s.values[to] = values[from];
    }
}

} // namespace

void timestamped_column::apply_permutation(const std::vector<std::size_t> & perm)
{
    std::visit([&perm](auto & s) { permute(s, perm, false); }, storage);
}

void timestamped_column::apply_reverse_permutation(const std::vector<std::size_t> & perm)
{
    std::visit([&perm](auto & s) { permute(s, perm, true); }, storage);
}

void timestamped_column::align(std::span<const yvo::timespec> times)
{
    const bool was_empty = size() == 0;
    const bool had_no_partial_results = partial_results.empty();
    stable_sort();
    if (!times.empty()) {
        const aggregation::partial_result empty;
        std::size_t i = 0;
        for (const auto & t : times) {
            const bool present =
                std::visit([i, &t](const auto & s) { return i < s.size() && s.timestamps[i] == t; }, storage);
            if (!present) emplace_aggregation(empty, t, times.size(), emplace_style::sorted);
            ++i;
        }
    }
    if (!was_empty && had_no_partial_results) partial_results.clear();
}

void timestamped_column::fill_empty_ranges(const std::vector<yvo::time::interval> & intervals,
                                           const yvo::time::duration & step, const yvo::timespec & start,
                                           std::size_t limit)
{
    stable_sort();
    if (intervals.empty()) return;
    if (!yvo::time::grid_moves_forward(step)) {
        throw yvo::api_exception(yvo_e_invalid_argument, log::level::error,
                                 "the step of an empty-range fill must move time forward");
    }
    const aggregation::partial_result empty;
    std::size_t added = 0;

    for (const auto & range : intervals) {
        std::size_t position = 0;
        // The points the rows are rounded to: every term of the step counts.
        yvo::time::for_each_grid_point(range, step, start, [&](const yvo::timespec & current) {
            const bool present = std::visit(
                [&position, &current](const auto & s) {
                    position = static_cast<std::size_t>(
                        std::lower_bound(s.timestamps.begin() + static_cast<std::ptrdiff_t>(position),
                                         s.timestamps.end(), current) -
                        s.timestamps.begin());
                    return position < s.size() && s.timestamps[position] == current;
                },
                storage);
            if (!present) {
                if (added == limit)
                    throw yvo::api_exception(yvo_e_query_too_complex, log::level::error,
                                             "filling empty ranges would add more than {} points", limit);
                emplace_aggregation(empty, current, 1, emplace_style::sorted);
                ++added;
            }
            ++position;
        });
    }
}

} // namespace yvo::query

namespace yvo::time {

std::uint8_t extract_initial_day(
    const std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds> & t) noexcept
{
    return detail::civil_from_days(detail::floor_day(t.time_since_epoch().count())).day;
}

} // namespace yvo::time
