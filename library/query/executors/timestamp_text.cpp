#include "query/executors/timestamp_text.hpp"

#include <cstddef>
#include <cstdint>

namespace yvo::query::tarpike_wrapper {

namespace {

bool is_time_digit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

int time_digit(char c) noexcept
{
    return c - '0';
}

// Two digits at `at`, or -1 when the text ends first or either is no digit.
int read_two_time_digits(std::string_view text, std::size_t at) noexcept
{
    if (at + 2 > text.size() || !is_time_digit(text[at]) || !is_time_digit(text[at + 1])) return -1;
    return time_digit(text[at]) * 10 + time_digit(text[at + 1]);
}

// Days from 1970-01-01 in the proleptic Gregorian calendar. A month of 0 is
// December of the year before and a day of 0 the last day of the month
// before; days past a month's end run on into the next one.
std::int64_t days_from_civil_date(std::int64_t year, std::int64_t month, std::int64_t day) noexcept
{
    if (month == 0) {
        year -= 1;
        month = 12;
    }
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t month_from_march = month > 2 ? month - 3 : month + 9;
    const std::int64_t day_of_year = (153 * month_from_march + 2) / 5;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146'097 + day_of_era - 719'468 + (day - 1);
}

} // namespace

yvo_error_t parse_timestamp(std::string_view text, yvo_timespec_t & out) noexcept
{
    const std::size_t size = text.size();
    if (size == 0) return yvo_e_skipped;
    if (size < 4) return yvo_e_invalid_argument;
    for (std::size_t i = 0; i < 4; ++i)
        if (!is_time_digit(text[i])) return yvo_e_invalid_argument;
    const std::int64_t year = time_digit(text[0]) * 1000 + time_digit(text[1]) * 100 + time_digit(text[2]) * 10 + time_digit(text[3]);
    std::int64_t month = 1;
    std::int64_t day = 1;

    const auto finish = [&](std::int64_t seconds_of_day, std::int64_t nanoseconds, std::int64_t offset) {
        out.tv_sec = days_from_civil_date(year, month, day) * 86'400 + seconds_of_day - offset;
        out.tv_nsec = nanoseconds;
        return yvo_e_ok;
    };
    if (size == 4) return finish(0, 0, 0);

    // The position 4 separator is never examined.
    std::size_t cursor = 0;
    const int two = read_two_time_digits(text, 5);
    if (size >= 7 && two >= 0 && two <= 12) {
        if (size < 10 || text[7] != '-') return yvo_e_invalid_argument;
        const int d = read_two_time_digits(text, 8);
        if (d < 0 || d > 31) return yvo_e_invalid_argument;
        month = two;
        day = d;
        cursor = 10;
    } else {
        if (size <= 6)
            cursor = 5;
        else if (two > 12)
            cursor = 7;
        else
            cursor = 6;
        if (cursor >= size || is_time_digit(text[cursor])) return yvo_e_invalid_argument;
    }

    if (cursor >= size || text[cursor] != 'T') return finish(0, 0, 0);
    ++cursor;

    const int hour = read_two_time_digits(text, cursor);
    if (hour < 0 || hour > 23) return yvo_e_invalid_argument;
    cursor += 2;
    int minute = 0;
    int second = 0;
    std::int64_t nanoseconds = 0;
    if (cursor < size && text[cursor] == ':') {
        minute = read_two_time_digits(text, cursor + 1);
        if (minute < 0 || minute > 59) return yvo_e_invalid_argument;
        cursor += 3;
        if (cursor < size && text[cursor] == ':') {
            second = read_two_time_digits(text, cursor + 1);
            if (second < 0 || second > 59) return yvo_e_invalid_argument;
            cursor += 3;
            if (cursor < size && text[cursor] == '.') {
                ++cursor;
                if (cursor >= size || !is_time_digit(text[cursor])) return yvo_e_invalid_argument;
                int digits = 0;
                for (; cursor < size && is_time_digit(text[cursor]); ++cursor, ++digits)
                    if (digits < 9) nanoseconds = nanoseconds * 10 + time_digit(text[cursor]);
                for (; digits < 9; ++digits) nanoseconds *= 10;
            }
        }
    }

    std::int64_t offset = 0;
    if (cursor < size && (text[cursor] == '+' || text[cursor] == '-')) {
        const bool negative = text[cursor] == '-';
        const int hours = read_two_time_digits(text, cursor + 1);
        if (hours < 0 || hours > 23) return yvo_e_invalid_argument;
        cursor += 3;
        if (cursor < size && text[cursor] == ':') ++cursor;
        const int minutes = read_two_time_digits(text, cursor);
        if (minutes < 0 || minutes > 59) return yvo_e_invalid_argument;
        offset = (hours * 60 + minutes) * 60;
        if (negative) offset = -offset;
    }
    return finish(hour * 3600 + minute * 60 + second, nanoseconds, offset);
}

} // namespace yvo::query::tarpike_wrapper
