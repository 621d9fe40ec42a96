#pragma once

// A table that only a sub-select of the select list reads enters the
// statement's tables with its origin `lookup`, so that its columns are
// listed with the others. Once they are, it leaves them: the statement's own
// functions, star, groups, time extents and merge of several tables are
// those of the tables it names in FROM and JOIN, and a sub-select reads its
// table over its own range only (sub_select_tables).

#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

namespace yvo::query {

class set_apart_sub_select_tables
{
  public:
    explicit set_apart_sub_select_tables(prerequest & prepared) : prepared_{prepared} {}

    // Always 0.
    yvo_error_t execute() const;

  private:
    prerequest & prepared_;
};

} // namespace yvo::query
