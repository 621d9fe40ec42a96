#pragma once

#include "time/timespec.hpp"

#include <optional>
#include <string_view>

// The one reader of a point in time written as text: IMPORT's cells and the
// texts the query language turns into times. It takes the ISO 8601 extended
// forms that databases and data tools write by default:
//
//   YYYY
//   YYYY-MM-DD
//   YYYY-MM-DD{T| }hh[:mm[:ss[.fraction]]][zone]
//
// and, in the two forms with a date, a year before 0 or after 9999 as COPY
// writes the times a table holds there: a '-' before four digits or more,
// or more than four digits (-0044-03-15, 18638-01-20T12:07:11Z).
//
// - the date and the time are apart by an upper-case T or by one space;
// - the fraction has one digit or more: the first nine are the nanoseconds,
//   later ones lie below what a time holds and are dropped;
// - the zone is Z, ±hh, ±hhmm or ±hh:mm (hours to 23, minutes to 59), the
//   offset of the written time from UTC; no zone is UTC.
//
// Every field is checked against the calendar and the clock: no 2023-02-29,
// no month 13, no 24:00, no leap second. The whole text must be the form:
// anything before, inside or after it (a blank, a word, a second time) makes
// it no time, so that a text is never read as another time than it says.
namespace yvo::time {

// None for an empty text and for any text that is not wholly one of the
// forms. Allocates nothing and reads nothing beyond the text.
std::optional<timespec> parse_time_text(std::string_view text) noexcept;

} // namespace yvo::time
