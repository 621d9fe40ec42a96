#pragma once

// IMPORT writes with FAST or ASYNC pushes only: a transactional or truncating
// import of a whole file is refused before the file is opened.

#include "language/parse/data_statements.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

namespace yvo::query {

struct check_import_push_mode
{
    const ast::parsed_import_table & statement;
    prerequest & prepared;

    yvo_error_t execute();
};

} // namespace yvo::query
