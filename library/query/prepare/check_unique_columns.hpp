#pragma once

#include "language/parse/column_description.hpp"

#include <yvo/error.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace yvo {

// The English ordinal of a 0-based position: "1st", "2nd", "3rd", then "th"
// for every other number ("11th", "21th", "101th").
std::string humanize_index(std::size_t index);

} // namespace yvo

namespace yvo::query {

// Refuses a statement that lists one column name twice: CREATE TABLE and
// CREATE AGGREGATED TABLE (the declared columns), ALTER TABLE (the columns
// added, then those dropped, as one list) and INSERT with VALUES (the
// columns named after the table). Names compare byte for byte.
class check_unique_columns
{
  public:
    // The names stay the caller's and must outlive the check.
    check_unique_columns(std::vector<std::string_view> names, std::vector<std::string> & trace)
        : names_{std::move(names)}, trace_{trace}
    {
    }

    // The declared columns of CREATE TABLE (none for one made from a SELECT).
    check_unique_columns(std::span<const column_description> columns, std::vector<std::string> & trace);
    // ALTER TABLE: the columns added, then the names dropped.
    check_unique_columns(std::span<const column_description> added, std::span<const std::string> dropped,
                         std::vector<std::string> & trace);
    // INSERT: the columns listed after the table (none when it lists none).
    check_unique_columns(std::span<const std::string> listed, std::vector<std::string> & trace);

    // yvo_e_ok when no name repeats; otherwise one message per repeated name,
    // in byte order of the names ("The 1st and 3rd columns are the same
    // ('a')."), appended to the trace, and yvo_e_invalid_query.
    yvo_error_t execute() const;

  private:
    std::vector<std::string_view> names_;
    std::vector<std::string> & trace_;
};

} // namespace yvo::query
