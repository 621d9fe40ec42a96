#include "query_results/expressions/table_names.hpp"

#include "language/parse/reserved.hpp"

namespace yvo::query {

alias<std::string> fold_table_names(const alias<std::string> & a, const alias<std::string> & b)
{
    if (a.name == reserved::table::none.name) return b;
    if (b.name == reserved::table::none.name) return a;
    if (a.name == b.name) return a;
    return reserved::table::multitables;
}

} // namespace yvo::query
