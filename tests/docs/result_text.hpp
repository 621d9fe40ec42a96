#pragma once

// What a statement gave, as the document writes it:
//   ok                          it succeeded and gave no table;
//   a table                     names, then the kind of each column's cells,
//                               a rule, and one line per row, cells between
//                               '|' (a column of NULL cells only is "none", a
//                               table without rows "-");
//   error: yvo_e_...            it failed, with the code's name;
// and after either, one "message: ..." line per line of the result's
// messages (or, for a failure without a table, the handle's last error).
// Cells: NULL; int64 and count in decimal; doubles as the shortest text that
// reads back as the same double ({} of fmt: 0.1, 1e+20, nan, inf); times as
// 2024-01-02T03:04:05Z, with .fff, .ffffff or .fffffffff when the
// nanoseconds need them; strings as their text, with \, | and control
// characters escaped (\\, \|, \n, \t, \xNN); blobs as 0x and their bytes in
// lower-case hexadecimal; arrays as [a, b].

#include "error_names.hpp"

#include <yvo/query.h>

#include <string>
#include <vector>

namespace yvo::docs {

struct statement_outcome
{
    yvo_error_t code = yvo_e_ok;
    // Null when the statement gave no table.
    const yvo_query_result_t * table = nullptr;
    // The handle's last error, read after a failure.
    std::string last_error;
};

std::vector<std::string> outcome_text(const statement_outcome & outcome, const error_names & names);

std::string cell_text(const yvo_point_result_t & cell);
std::string time_text(std::int64_t seconds, std::int64_t nanoseconds);

} // namespace yvo::docs
