#pragma once

// Gives every select item its output column name and its position in the
// result row, and refuses a select list whose output names repeat.

#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

#include <string>
#include <string_view>

namespace yvo::query {

// The name without its double quotes, but those inside single-quoted text.
std::string output_column_name(std::string_view written);

class name_columns
{
  public:
    explicit name_columns(prerequest & prepared) : prepared_{prepared} {}

    yvo_error_t execute() const;

  private:
    prerequest & prepared_;
};

} // namespace yvo::query
