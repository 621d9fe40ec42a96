#include "client/readers/pending_symbols.hpp"

#include "client/handle/node_client_base.hpp"
#include "errors/result_code.hpp"

namespace yvo::client::sym {

yvo_error_t add_pending_symbols(node_client_base & handle, symbol_tables_resolver & resolver,
                                const std::function<bool()> & refused)
{
    const bool asks = refused && handle.security_material_store().snapshot()->has_user();
    yvo_error_t failure = yvo_e_ok;
    bool brings_new = false;
    // The lookup keeps, of each table's pending strings, those it lacks.
    resolver.for_each([&](symbol_tables_resolver::symtable & entry) {
        if (failure != yvo_e_ok || entry.pending_symbols.empty()) return;
        symbol_set unknown;
        if (const yvo_error_t error = entry.cache.try_resolve_symbols(entry.pending_symbols, unknown);
            is_failure(error)) {
            failure = error;
            return;
        }
        entry.pending_symbols = std::move(unknown);
        brings_new = brings_new || !entry.pending_symbols.empty();
    });
    // A user who may read no symbol table of the write's tables is refused
    // the write's right first too, when the nodes refuse it.
    if (failure == yvo_e_access_denied && asks) (void)refused();
    if (failure != yvo_e_ok || !brings_new) return failure;
    if (asks && refused()) return yvo_e_access_denied;
    resolver.for_each([&](symbol_tables_resolver::symtable & entry) {
        if (failure != yvo_e_ok || entry.pending_symbols.empty()) return;
        if (const yvo_error_t error = entry.cache.add_unknown_symbols(entry.pending_symbols);
            is_failure(error))
            failure = error;
        entry.pending_symbols.clear();
    });
    return failure;
}

} // namespace yvo::client::sym
