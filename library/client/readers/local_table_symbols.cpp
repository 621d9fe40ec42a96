// Symbol columns of the local table reader. Nodes send a symbol column's
// codes; turning them into texts needs the symbol-table cache, which this
// reader does not consult yet, so a read of a symbol column is refused
// rather than handing out codes where texts are expected.

#include "client/readers/local_table.hpp"

namespace yvo::client {

yvo_error_t local_table::resolve_sym_codes()
{
    for (const auto & column : _columns) {
        if (column.type != kernel::column_type::symbol) continue;
        // The codes were fetched for nothing: drop them.
        _results.clear();
        return yvo_e_not_implemented;
    }
    return yvo_e_ok;
}

} // namespace yvo::client
