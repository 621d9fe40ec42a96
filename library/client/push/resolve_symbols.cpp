#include "client/push/resolve_symbols.hpp"

#include "client/errors/api_exception.hpp"

namespace yvo::client {

std::variant<symbol_codes, yvo_error_t> resolve_symbols(node_client_base &,
                                                        std::span<const yvo_exp_batch_push_table_t> tables,
                                                        const yvo_exp_batch_push_table_schema_t * schemas)
{
    symbol_codes codes;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const auto & data = tables[t].data;
        if (data.row_count == 0) continue;
        for (std::size_t j = 0; j < data.column_count; ++j) {
            const char * symtable = schemas[t].columns[j].symtable;
            if (symtable == nullptr || symtable[0] == '\0') continue;
            throw api_exception(yvo_e_not_implemented, log::level::error, "symbol columns cannot be pushed yet");
        }
    }
    return codes;
}

} // namespace yvo::client
