// Symbol columns of the local table reader: nodes send a symbol column's
// codes, which become the symbols themselves before any row is read.

#include "client/readers/local_table.hpp"
#include "client/readers/symbol_column_codes.hpp"

namespace yvo::client {

yvo_error_t local_table::resolve_sym_codes()
{
    const auto code = client::resolve_sym_codes(*client_, std::span<const kernel::column_mapping>{columns_},
                                                std::span{results_});
    // Codes where the getters expect symbols must not be read: the rows of a
    // failed conversion are dropped.
    if (is_failure(code)) results_.clear();
    return code;
}

} // namespace yvo::client
