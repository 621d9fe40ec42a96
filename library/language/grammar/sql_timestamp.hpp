#pragma once

// The SQL forms of dates and timestamps: YYYY-MM-DD, hh:mm:ss, the SQL
// timestamp, and the ODBC (d'...', ts'...') and ANSI (DATE '...',
// TIMESTAMP '...') literals. All are lexemes and UTC.

#include "language/grammar/parse_context.hpp"
#include "time/civil.hpp"
#include "time/timespec.hpp"

namespace yvo::query::grammar {

// YYYY-MM-DD with exactly 4, 2 and 2 digits, refused softly unless the date
// exists in the proleptic Gregorian calendar.
bool parse_year_month_day(parse_context & context, time::year_month_day & date);
// The same with one or two digits allowed for the month and the day.
bool parse_loose_year_month_day(parse_context & context, time::year_month_day & date);
// hh:mm:ss, two digits each, hours below 24, minutes below 60, seconds at
// most 60; seconds since midnight.
bool parse_hh_mm_ss(parse_context & context, std::int64_t & seconds);
// A date as the timespec of its midnight.
bool parse_sql_date(parse_context & context, timespec & value);
// date, exactly one blank, hh:mm:ss, optional fraction.
bool parse_sql_timestamp(parse_context & context, timespec & value);
// d'date' or ts'timestamp', any case, blanks allowed before the apostrophe.
bool parse_odbc_timespec(parse_context & context, timespec & value);
// DATE 'date' or TIMESTAMP 'timestamp', any case.
bool parse_ansi_timespec(parse_context & context, timespec & value);

// The midnight of a date known to be valid.
timespec midnight_of(const time::year_month_day & date) noexcept;

} // namespace yvo::query::grammar
