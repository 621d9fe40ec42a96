#pragma once

// A LOOKUP whose key depends on the table alone, fetched once per
// statement: per table name, its row of the fetched column.

#include "language/parse/client_function.hpp"
#include "query_results/columns/timestamped_column.hpp"
#include "records/tables/column_type.hpp"

#include <boost/container/flat_map.hpp>
#include <tbb/scalable_allocator.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace yvo::query {

struct table_lookup_column
{
    client_function function;
    // The type the LOOKUP asked for: two LOOKUPs of one key may ask for two.
    kernel::column_type type{};
    boost::container::flat_map<std::string, std::size_t, std::less<>,
                               tbb::scalable_allocator<std::pair<std::string, std::size_t>>>
        table_rows;
    std::shared_ptr<timestamped_column> values;
};

// Per table LOOKUP met, its key expression and what was fetched for it.
using table_lookup_list = std::vector<std::pair<expression, table_lookup_column>,
                                      tbb::scalable_allocator<std::pair<expression, table_lookup_column>>>;

} // namespace yvo::query
