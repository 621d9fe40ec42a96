#pragma once

// ATTACH TAGS and DETACH TAGS refuse, before anything is sent, a tag that is
// too long, empty or reserved, then an entry that is reserved (internal
// names begin with two dots). Every tag is checked before the first entry.

#include "language/parse/admin_statements.hpp"
#include "query/statement/error_trace.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

#include <cstddef>
#include <string>
#include <vector>

namespace yvo::query {

class validate_tags
{
  public:
    static constexpr std::size_t max_tag_length = 1024;

    template <typename Statement>
    validate_tags(prerequest & prepared, const table_map & tables, const Statement & statement)
        : errors_{prepared.errors}, tables_{tables}, tags_{statement.tags}
    {
    }

    yvo_error_t execute() const;

  private:
    error_trace & errors_;
    const table_map & tables_;
    const std::vector<std::string> & tags_;
};

} // namespace yvo::query
