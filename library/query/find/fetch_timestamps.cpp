#include "query/find/fetch_timestamps.hpp"

#include "client/tables/ts_timestamps.hpp"
#include "errors/result_code.hpp"
#include "query/statement/slice_ranges.hpp"
#include "time/gregorian_iterator.hpp"
#include "time/interval_split.hpp"

#include <algorithm>

namespace yvo::query {

namespace {

bool has_calendar_filters(const time_ranges_spec & clause) noexcept
{
    return !clause.months.empty() || !clause.weekdays.empty() || !clause.time_windows.empty() ||
           clause.datepart.part != time::datepart::none;
}

// Sorted by name, each name once.
void insert_table(std::vector<alias<>> & tables, const alias<> & table)
{
    const auto at = std::lower_bound(tables.begin(), tables.end(), table,
                                     [](const alias<> & a, const alias<> & b) { return a.name < b.name; });
    if (at == tables.end() || at->name != table.name) tables.insert(at, table);
}

bool same_names(const std::vector<alias<>> & left, const std::vector<alias<>> & right)
{
    return std::ranges::equal(left, right,
                              [](const alias<> & a, const alias<> & b) { return a.name == b.name; });
}

} // namespace

yvo_error_t fetch_timestamps::execute()
{
    // No range left (a PREWHERE on $timestamp past the IN range) reads no
    // row and leaves the timelines of rows empty; ASOF JOIN RANGE still lays
    // its steps out from its own range, NULL where no row is read.
    const auto & join = statement_.from;
    const join_type kind = join.type;
    if (prepared_.ranges.empty() && kind != join_type::time_ranges) return yvo_e_ok;
    if (kind == join_type::left || kind == join_type::right || kind == join_type::full) {
        if (join.right_tables.empty()) {
            prepared_.errors.append_error("Need a right table for the asof join");
            return yvo_e_invalid_argument;
        }
    } else if (kind == join_type::time_ranges) {
        if (join.right_tables.empty() && join.ranges.ranges.empty()) {
            prepared_.errors.append_error("Need a range interval for time asof join");
            return yvo_e_invalid_argument;
        }
    } else {
        return yvo_e_ok;
    }
    prepared_.asof.join = join.type;
    prepared_.asof.interpolation = join.interpolation;
    prepared_.asof.lookback = join.lookback;
    if (const auto code = update_names(); code != yvo_e_ok) return code;
    return update_timestamps();
}

yvo_error_t fetch_timestamps::update_names()
{
    auto & asof = prepared_.asof;
    for (const auto & [key, table] : prepared_.tables) {
        const auto origin = static_cast<std::uint32_t>(table.origin);
        if ((origin & static_cast<std::uint32_t>(table_origin::from)) != 0)
            insert_table(asof.left.tables, key);
        if ((origin & static_cast<std::uint32_t>(table_origin::join)) != 0)
            insert_table(asof.right.tables, key);
    }
    const std::size_t left = asof.left.tables.size();
    const std::size_t right = asof.right.tables.size();
    const auto refuse = [this](std::string message) {
        prepared_.errors.append_error(message);
        return yvo_e_invalid_query;
    };
    switch (asof.join) {
    case join_type::left:
        if (left != 1)
            return refuse(
                fmt::format("A left asof join requires exactly one timeseries to join against on the left. "
                            "{} were specified.",
                            left));
        if (right == 0) return refuse("Could not find any table to join against.");
        break;
    case join_type::right:
        if (right != 1)
            return refuse(
                fmt::format("A right asof join requires exactly one timeseries to join against on the "
                            "right. {} were specified.",
                            right));
        if (left == 0) return refuse("Could not find any table to join against.");
        break;
    case join_type::full:
        if (left != 1)
            return refuse(
                fmt::format("A full asof join requires exactly one timeseries to join against on each "
                            "side. {} were specified on the left.",
                            left));
        if (right != 1)
            return refuse(
                fmt::format("A full asof join requires exactly one timeseries to join against on each "
                            "side. {} were specified on the right.",
                            right));
        break;
    default:
        if (left == 0) return refuse("Could not find any table to join against the specified time range.");
    }
    return yvo_e_ok;
}

yvo_error_t fetch_timestamps::update_timestamps()
{
    auto & asof = prepared_.asof;
    const auto & join = statement_.from;
    if (asof.join == join_type::time_ranges) {
        if (!time::has_split_grid(join.step)) {
            prepared_.errors.append_error(
                "The time asof join step adds a time of day to months or years, which lies on no grid of "
                "steps: give it in years, months and days, or in days and a time of day.");
            return yvo_e_invalid_argument;
        }
        time::interval_list pieces;
        for (const auto & range : join.ranges.ranges) {
            const auto cut = time::split(range, join.step);
            if (!cut) {
                prepared_.errors.append_error(
                    "The time asof join step must move forward and cut its range into at "
                    "most {} steps.",
                    time::max_split_pieces);
                return yvo_e_invalid_argument;
            }
            pieces.insert(pieces.end(), cut->begin(), cut->end());
        }
        if (has_calendar_filters(join.ranges)) {
            auto filtered = join.ranges;
            filtered.ranges = std::move(pieces);
            pieces = slice_ranges(filtered);
        }
        asof.right.timestamps.reserve(asof.right.timestamps.size() + pieces.size());
        auto hint = asof.right.timestamps.end();
        for (const auto & piece : pieces)
            hint = std::next(asof.right.timestamps.insert(hint, piece.begin));
        return yvo_e_ok;
    }
    if (same_names(asof.left.tables, asof.right.tables)) return yvo_e_ok;
    if (prepared_.prewhere_evaluation == evaluation_type::evaluate ||
        prepared_.where_evaluation == evaluation_type::evaluate)
        return yvo_e_ok;
    const join_type kind = asof.join;
    if (kind == join_type::left || kind == join_type::full) {
        if (const auto code = fetch(asof.left); client::is_failure(code)) return code;
    }
    if (kind == join_type::right || kind == join_type::full) {
        if (const auto code = fetch(asof.right); client::is_failure(code)) return code;
    }
    return yvo_e_ok;
}

yvo_error_t fetch_timestamps::fetch(asof_timestamps::info & side)
{
    // The timeline is the rows' own times in the range: a WITH LOOKBACK
    // reaches back for values (resolve_lookback), never for more rows.
    const time::interval_list & ranges = prepared_.ranges;
    if (side.tables.empty()) return yvo_e_ok;
    client::timestamp_set found;
    const auto code =
        client::ts_get_timestamps(client_, found, prepared_.token, side.tables.front(), {}, ranges, 0);
    if (client::is_failure(code)) return code;
    side.timestamps.insert(found.begin(), found.end());
    return code;
}

} // namespace yvo::query
