#include "query_results/columns/timestamped_column.hpp"

#include "errors/api_exception.hpp"
#include "time/civil.hpp"
#include "time/gregorian_iterator.hpp"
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

// The calendar iterator steps by the first non-zero unit alone; a time step
// by its seconds and nanoseconds together.
bool moves_forward(const yvo::time::duration & step) noexcept
{
    if (step.years != 0) return step.years > 0;
    if (step.months != 0) return step.months > 0;
    if (step.days != 0) return step.days > 0;
    return static_cast<__int128>(step.seconds) * 1'000'000'000 + step.nanoseconds > 0;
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

void timestamped_column::fill_empty_ranges(
    const std::vector<yvo::time::interval> & intervals, const yvo::time::duration & step,
    const std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds> & start,
    std::size_t limit)
{
    stable_sort();
    if (intervals.empty()) return;
    if (!moves_forward(step)) {
        throw yvo::api_exception(yvo_e_invalid_argument, log::level::error,
                                 "the step of an empty-range fill must move time forward");
    }
    const auto ns = start.time_since_epoch().count();
    const yvo::timespec anchor{ns / 1'000'000'000, ns % 1'000'000'000};
    const aggregation::partial_result empty;
    std::size_t added = 0;

    for (const auto & range : intervals) {
        const yvo::timespec first = yvo::time::round_down_wrt_start(range.begin, step, anchor);
        const auto initial_day = yvo::time::extract_initial_day(
            std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>{
                std::chrono::seconds{first.tv_sec}});
        yvo::time::gregorian_iterator steps{first, step, initial_day};
        std::size_t position = 0;
        while (steps.current() < range.end) {
            const yvo::timespec current = steps.current();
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
            steps.advance(1);
            // The grid must keep moving; a calendar step that lands on the
            // same time again would never end.
            if (!(current < steps.current())) break;
            ++position;
        }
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
