#include "time/slicer.hpp"

#include "time/wrapping.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>

namespace yvo::time {

namespace {

using detail::allowed_set;

constexpr std::uint8_t all_weekdays = 7;

timespec midnight(year_month_day d) noexcept
{
    return {detail::wrapping_mul(detail::days_from_civil(d), seconds_per_day), 0};
}

year_month next_month(year_month m) noexcept
{
    return m.month == 12 ? year_month{static_cast<std::int16_t>(m.year + 1), 1}
                         : year_month{m.year, static_cast<std::uint8_t>(m.month + 1)};
}

year_month_day civil_date_of(const timespec & t) noexcept
{
    return detail::civil_from_days(detail::floor_day(t.tv_sec));
}

year_month_day first_day(year_month m) noexcept
{
    return {m.year, m.month, 1};
}

weekday weekday_of(year_month_day d) noexcept
{
    return detail::weekday_of_day(detail::days_from_civil(d));
}

// The allowed months from `from` to `to`, ascending.
std::vector<year_month> generate_months(const allowed_set & months, year_month from, year_month to)
{
    std::vector<year_month> out;
    if (months.empty()) return out;
    // An int counter: a 16-bit one would wrap at the last year and never end.
    for (int year = from.year; year <= to.year; ++year) {
        for (const std::uint8_t m : months) {
            const year_month ym{static_cast<std::int16_t>(year), m};
            if (from <= ym && ym <= to) out.push_back(ym);
        }
    }
    return out;
}

// The dates of those months that fall on an allowed weekday and within [from, to].
std::vector<year_month_day> generate_days(const allowed_set & weekdays,
                                          const std::vector<year_month> & months, year_month_day from,
                                          year_month_day to)
{
    std::vector<year_month_day> out;
    for (const year_month m : months) {
        const std::uint8_t last = detail::last_day_of_month(m.year, m.month);
        for (std::uint8_t day = 1; day <= last; ++day) {
            const year_month_day d{m.year, m.month, day};
            if (from <= d && d <= to && weekdays.contains(weekday_of(d))) out.push_back(d);
        }
    }
    return out;
}

interval make_interval_from_day(year_month_day day, const interval & bound) noexcept
{
    const timespec begin = midnight(day);
    return reframe({begin, {detail::wrapping_add(begin.tv_sec, seconds_per_day), 0}}, bound);
}

interval make_interval_from_month(year_month month, const interval & bound) noexcept
{
    return reframe({midnight(first_day(month)), midnight(first_day(next_month(month)))}, bound);
}

// One interval per value, touching ones joined.
template <typename Value, typename Maker>
interval_list make_intervals(const std::vector<Value> & values, const interval & bound, Maker maker)
{
    interval_list out;
    if (values.empty()) return out;
    out.reserve(values.size());
    interval running = maker(values.front(), bound);
    for (auto it = std::next(values.begin()); it != values.end(); ++it) {
        const interval next = maker(*it, bound);
        if (running.end == next.begin) {
            running.end = next.end;
        } else {
            out.push_back(running);
            running = next;
        }
    }
    if (!running.empty()) out.push_back(running);
    return out;
}

bool holds(time::relationship r, int value, std::int64_t w) noexcept
{
    switch (r) {
    case relationship::equal:
        return value == w;
    case relationship::not_equal:
        return value != w;
    case relationship::less:
        return value < w;
    case relationship::less_equal:
        return value <= w;
    case relationship::greater:
        return value > w;
    case relationship::greater_equal:
        return value >= w;
    default:
        return false;
    }
}

// The values of lowest..highest that satisfy the comparison: a comparison
// value outside the domain selects within the domain only.
allowed_set comparison_set(const datepart_spec & c, int lowest, int highest)
{
    allowed_set set;
    set.reserve(static_cast<std::size_t>(highest - lowest + 1));
    for (int v = lowest; v <= highest; ++v) {
        if (holds(c.relationship, v, c.value)) set.insert(static_cast<std::uint8_t>(v));
    }
    return set;
}

// A DATEPART weekday counts Monday 1 to Sunday 7, and the weekday names
// give Sunday as 0 (as the weekday ranges count it): a comparison with 0 is
// one with Sunday, 7. The allowed set counts Sunday as weekday 0.
allowed_set weekday_comparison_set(const datepart_spec & c)
{
    datepart_spec compared = c;
    if (compared.value == 0) compared.value = 7;
    allowed_set set;
    set.reserve(all_weekdays);
    for (const std::uint8_t v : comparison_set(compared, 1, 7))
        set.insert(v == 7 ? 0 : v);
    return set;
}

std::int16_t calendar_year(std::int64_t year) noexcept
{
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(year, std::numeric_limits<std::int16_t>::min(),
                                                              std::numeric_limits<std::int16_t>::max()));
}

year_month_day january_first(std::int64_t year) noexcept
{
    return {calendar_year(year), 1, 1};
}

year_month_day december_last(std::int64_t year) noexcept
{
    return {calendar_year(year), 12, 31};
}

allowed_set both_sets(const allowed_set & a, const allowed_set & b)
{
    allowed_set out;
    for (const std::uint8_t v : a) {
        if (b.contains(v)) out.insert(v);
    }
    return out;
}

} // namespace

interval reframe(const interval & a, const interval & b) noexcept
{
    const timespec end = std::min(a.end, b.end);
    const timespec begin = std::min(std::max(a.begin, b.begin), end);
    return {begin, end};
}

slicer::slicer(const std::vector<month_range> & months, const std::vector<weekday_range> & weekdays,
               std::vector<time_of_day_window> windows, const datepart_spec & datepart)
    : allowed_months_(detail::make_allowed_set(months)),
      allowed_weekdays_(detail::make_allowed_set(weekdays)), windows_(std::move(windows)), datepart_(datepart)
{
}

interval_list slicer::operator()(const interval & i) const
{
    const interval_list pieces = get_intervals(i);
    auto within = [&i](const interval & p) { return !(p.begin < i.begin) && !(i.end < p.end); };
    const auto first = std::find_if(pieces.begin(), pieces.end(), within);
    const auto last = std::find_if_not(first, pieces.end(), within);
    return interval_list(first, last);
}

interval_list slicer::get_intervals(const interval & i) const
{
    year_month_day from = civil_date_of(i.begin);
    year_month_day to = civil_date_of(i.end);
    // The DATEPART comparison narrows what the other filters keep, never
    // widens it: each filter of the clause applies after the others.
    allowed_set months = allowed_months_;
    allowed_set weekdays = allowed_weekdays_;
    std::optional<allowed_set> days_of_month;
    std::optional<std::int64_t> left_out_year;
    const std::int64_t w = datepart_.value;

    switch (datepart_.part) {
    case datepart::none:
        break;
    case datepart::year:
        switch (datepart_.relationship) {
        case relationship::equal:
            if (w != calendar_year(w)) return {};
            from = std::max(from, january_first(w));
            to = std::min(to, december_last(w));
            break;
        case relationship::not_equal:
            left_out_year = w;
            break;
        case relationship::less:
            to = std::min(to, december_last(w - 1));
            break;
        case relationship::less_equal:
            to = std::min(to, december_last(w));
            break;
        case relationship::greater:
            from = std::max(from, january_first(w + 1));
            break;
        case relationship::greater_equal:
            from = std::max(from, january_first(w));
            break;
        default:
            break;
        }
        break;
    case datepart::month:
        months = both_sets(months, comparison_set(datepart_, 1, 12));
        break;
    case datepart::day:
        days_of_month = comparison_set(datepart_, 1, 31);
        break;
    case datepart::weekday:
        weekdays = both_sets(weekdays, weekday_comparison_set(datepart_));
        break;
    default:
        return {};
    }

    std::vector<year_month> kept_months = generate_months(months, detail::to_ym(from), detail::to_ym(to));
    if (left_out_year) std::erase_if(kept_months, [w](year_month m) { return m.year == w; });
    if (windows_.empty() && !days_of_month && weekdays.size() == all_weekdays) {
        return make_intervals(kept_months, i, make_interval_from_month);
    }
    std::vector<year_month_day> days = generate_days(weekdays, kept_months, from, to);
    if (days_of_month) std::erase_if(days, [&](year_month_day d) { return !days_of_month->contains(d.day); });
    return days_or_windowed_days(days, i);
}

interval_list slicer::days_or_windowed_days(const std::vector<year_month_day> & days,
                                            const interval & bound) const
{
    if (windows_.empty()) return make_intervals(days, bound, make_interval_from_day);
    return make_time_intervals(days, bound);
}

interval_list slicer::make_time_intervals(const std::vector<year_month_day> & days,
                                          const interval & bound) const
{
    interval_list out;
    if (windows_.empty()) return out;
    out.reserve(windows_.size() * days.size());
    for (const year_month_day day : days) {
        const timespec start = midnight(day);
        for (const time_of_day_window & w : windows_) {
            timespec begin = start;
            begin += std::chrono::nanoseconds{w.from};
            timespec end = start;
            end += std::chrono::nanoseconds{w.to};
            const interval piece = reframe({begin, end}, bound);
            if (!piece.empty()) out.push_back(piece);
        }
    }
    return out;
}

} // namespace yvo::time
