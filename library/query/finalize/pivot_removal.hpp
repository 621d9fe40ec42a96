#pragma once

// Before PIVOT stores its columns, the statement stops showing the tables'
// own columns: the select items that read them go, with the ORDER BY items
// that sorted on them, and the pivot column stops being a GROUP BY key.
// The items that show the other GROUP BY keys stay (pivot_keys.hpp).

#include "query/statement/intermediate_results.hpp"

namespace yvo::query::pivoting {

// The removal, the renumbering of what is left (select items from 0, the
// kept ORDER BY items to their items' new positions) and the output names
// rebuilt from the kept items.
void remove_pivoted_tables(intermediate_results & results);

} // namespace yvo::query::pivoting
