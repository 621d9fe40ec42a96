#pragma once

// The durations the road writes as times to live: terms of a count and a
// unit word, date terms first ("1d 12h", "-3mon", "1500ms"), and their
// length as the reference gives it for a time to live: a month of
// 2 629 746 seconds (a twelfth of 365.2425 days), a year of twelve months,
// a week of seven days.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace yvo::soak::writes {

struct duration_term
{
    std::int64_t count = 0;
    // A unit word of the reference's table ("d", "months", "ms").
    std::string unit;
};

// "1d 12h"
std::string duration_text(const std::vector<duration_term> & terms);
// The length in nanoseconds.
__int128 duration_nanoseconds(const std::vector<duration_term> & terms);
// The seconds of a time to live the interface takes: not negative, whole
// seconds; none for another.
std::optional<std::int64_t> whole_ttl_seconds(const std::vector<duration_term> & terms);
// Whether `unit` is a date unit (years, months, weeks, days), which come
// before the time units.
bool is_date_unit(const std::string & unit);
// The unit words, date units first.
const std::vector<std::string> & duration_units();
// `nanoseconds` as one term of `unit`, when it is a whole number of them.
std::optional<duration_term> exact_term(__int128 nanoseconds, const std::string & unit);

} // namespace yvo::soak::writes
