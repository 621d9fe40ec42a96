#pragma once

// INSERT ... VALUES computes its values on the client: each value must be
// made of literals and operators, never a column or an aggregation.

#include "language/parse/data_statements.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

namespace yvo::query {

struct validate_insert
{
    const ast::parsed_insert_table & statement;
    prerequest & prepared;

    // 0, or the first violation's code with its one message.
    yvo_error_t execute() const;
};

} // namespace yvo::query
