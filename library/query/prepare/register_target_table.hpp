#pragma once

// IMPORT and INSERT ... VALUES name their one target table directly: the
// table enters the prerequest without a FIND or a table list.

#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

#include <string>

namespace yvo::query {

struct register_target_table
{
    const std::string & table_name;
    prerequest & prepared;

    // yvo_e_invalid_argument (no message) for an empty name; a table already
    // present keeps its entry.
    yvo_error_t execute();
};

} // namespace yvo::query
