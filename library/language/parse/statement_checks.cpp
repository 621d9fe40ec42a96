#include "language/parse/statement_checks.hpp"

#include "errors/query_error.hpp"
#include "language/parse/decimal_text.hpp"
#include "language/parse/default_time_ranges.hpp"

#include <fmt/format.h>

#include <limits>

namespace yvo::query {

namespace {

constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
// The longest bounded shard: its nanoseconds still fit in 64 bits.
constexpr std::int64_t largest_shard_size_ms = int64_max / 1'000'000;

boost::system::error_code fail(std::string & message, std::string_view text, error value)
{
    message = text;
    return make_error_code(value);
}

bool fits_in_nanoseconds(const time::duration & d) noexcept
{
    if (!d.has_date_part() && d.seconds == int64_max && d.nanoseconds == 999'999'999) return true;
    // Exact: every term stays far inside 128 bits.
    const __int128 seconds = static_cast<__int128>(d.years) * 31'556'952 +
                             static_cast<__int128>(d.months) * 2'629'746 +
                             static_cast<__int128>(d.days) * 86'400 + d.seconds;
    const __int128 total = seconds * 1'000'000'000 + d.nanoseconds;
    return total >= 0 && total <= int64_max;
}

bool size_fits(const ast::window_size_value & size) noexcept
{
    const auto * d = std::get_if<time::duration>(&size);
    return d == nullptr || fits_in_nanoseconds(*d);
}

} // namespace

boost::system::error_code check_window_sizes(const ast::parsed_window & window, std::string & message)
{
    if (!size_fits(window.window_size)) return fail(message, "window size overflow", error::invalid_query);
    if (!size_fits(window.hop_size)) return fail(message, "hop size overflow", error::invalid_query);
    return {};
}

boost::system::error_code check_shard_size(std::int64_t milliseconds, std::string & message)
{
    if (milliseconds == int64_max) return {};
    const __int128 nanoseconds = static_cast<__int128>(milliseconds) * 1'000'000;
    if (nanoseconds < 0 || nanoseconds > int64_max)
        return fail(message, "SHARD_SIZE overflow", error::invalid_query);
    return {};
}

boost::system::error_code check_whole_shard_size(std::int64_t milliseconds, std::int64_t submillisecond_ns,
                                                 std::string & message)
{
    if (milliseconds == int64_max || (milliseconds >= 1 && submillisecond_ns == 0)) return {};
    const std::string written = decimal_text(milliseconds, submillisecond_ns, 6);
    if (milliseconds < 1) {
        message =
            fmt::format("A shard size is at least 1 ms (SHARD_SIZE {} ms): write SHARD_SIZE 1ms or more, "
                        "as SHARD_SIZE 1d.",
                        written);
        return make_error_code(error::invalid_query);
    }
    const std::string upper = milliseconds < largest_shard_size_ms
                                  ? fmt::format(" or SHARD_SIZE {}ms", milliseconds + 1)
                                  : std::string{};
    message =
        fmt::format("A shard size counts whole milliseconds (SHARD_SIZE {} ms): write SHARD_SIZE {}ms{}.",
                    written, milliseconds, upper);
    return make_error_code(error::invalid_query);
}

boost::system::error_code semantic_check(ast::parsed_select & select, std::string & message)
{
    if (select.from.left_tables.empty()) {
        for (const auto & item : select.select_list)
            if (!is_constant(item.expression)) return fail(message, "expected FROM", error::malformed_query);
    }
    if (select.from.type == join_type::time_ranges) {
        if (!is_default_time_ranges(select.time_ranges))
            return fail(message, "Cannot specify IN RANGE with ASOF JOIN RANGE.", error::invalid_query);
        select.time_ranges = select.from.ranges;
    }
    if (select.interpolation && select.group_by.empty())
        return fail(message, "Unexpected INTERPOLATE clause.", error::malformed_query);
    return {};
}

boost::system::error_code check_statement(ast::parsed_statement & statement, std::string & message)
{
    if (auto * select = std::get_if<ast::parsed_select>(&statement)) return semantic_check(*select, message);
    if (auto * insert = std::get_if<ast::parsed_insert_table>(&statement))
        return insert->select ? semantic_check(*insert->select, message) : boost::system::error_code{};
    if (const auto * table = std::get_if<ast::parsed_create_table>(&statement)) {
        if (auto code = check_shard_size(table->shard_size, message)) return code;
        return check_whole_shard_size(table->shard_size, table->shard_size_submillisecond_ns, message);
    }
    if (const auto * aggregated = std::get_if<ast::parsed_create_aggregated_table>(&statement))
        return check_window_sizes(aggregated->window, message);
    return {};
}

} // namespace yvo::query
