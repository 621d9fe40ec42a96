#pragma once

// A handle's cached copy of a symbol table, kept in step with the cluster's
// through the table's version (the moment its version entry was made) and
// its symbol count. Pushes turn strings into codes through it, reads turn
// codes back into strings, each asking the cluster only for what the cache
// lacks.

#include "client/readers/symbol_table_map.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

namespace yvo::client {
class node_client_base;
}

namespace yvo::client::sym {

namespace detail {

// Records the remote version; a known content of another version is
// emptied. Returns whether it was.
bool apply_remote_version(sym_code_bimap & bimap, std::int64_t version);

// Adds the pair unless one side is known already. A side known with another
// partner is a conflict: both maps are emptied (the version stays) and
// `yvo_e_internal_local` comes back.
yvo_error_t insert_checked(sym_code_bimap & bimap, std::string_view table, const std::string & symbol,
                           std::int64_t code);
// Every pair in turn, stopping at the first conflict.
yvo_error_t insert_symbol_code_mappings_checked(sym_code_bimap & bimap, std::string_view table,
                                                const symbol_code_map & pairs);
yvo_error_t insert_code_symbol_mappings_checked(sym_code_bimap & bimap, std::string_view table,
                                                const code_symbol_map & pairs);

} // namespace detail

// One operation's access to one table's cached content. It holds the
// content's lock only while an operation runs or a view lives, never in
// between: an operation that needs the content exclusively would otherwise
// wait on every other live cache of the table, and two operations that each
// keep one table while changing another would wait on each other for ever.
// A thread must therefore drop its view before calling an operation.
class symbol_table_cache
{
  public:
    // A consistent read of the content: changes wait until it is dropped.
    class view
    {
      public:
        explicit view(symbol_table_entry & entry) : lock_{entry.lock}, content_{&entry.content} {}
        const sym_code_bimap & operator*() const noexcept { return *content_; }
        const sym_code_bimap * operator->() const noexcept { return content_; }

      private:
        std::shared_lock<std::shared_mutex> lock_;
        const sym_code_bimap * content_;
    };

    symbol_table_cache(node_client_base & handle, std::string name);

    const std::string & name() const noexcept { return name_; }
    view mappings() const { return view{*entry_}; }

    // Reads the remote version; a change empties the content and loads every
    // code again before returning.
    yvo_error_t ensure_remote_version();
    // Loads every code below the remote count that the cache lacks.
    yvo_error_t resolve_all_symbols();
    // Every symbol gets its code, the unknown ones created remotely.
    yvo_error_t resolve_or_add_symbols(const symbol_set & symbols);
    // The same for symbols try_resolve_symbols found unknown, created
    // remotely without a second lookup.
    yvo_error_t add_unknown_symbols(const symbol_set & unknown);
    // Every code that exists remotely gets its symbol; unknown codes are
    // logged and left out.
    yvo_error_t resolve_codes(const code_set & codes);
    // Every symbol that exists remotely gets its code; the others go to
    // `unknown`. Nothing is created.
    yvo_error_t try_resolve_symbols(const symbol_set & symbols, symbol_set & unknown);
    std::pair<std::uint64_t, yvo_error_t> fetch_symbols_count() const;

  private:
    using exclusive_hold = std::unique_lock<std::shared_mutex>;

    yvo_error_t resolve_all_symbols_internal(exclusive_hold & hold);
    yvo_error_t reset_after_conflict(exclusive_hold & hold);
    // The cycle of a resolution that may add symbols: `add(found)` gives
    // their codes.
    template <typename Add> yvo_error_t adding_cycle(Add && add);
    // The cycle of the three resolutions: `lookup(found)` asks the cluster,
    // `insert(found)` fills the content, `clear()` forgets a failed try.
    template <typename Lookup, typename Insert, typename Clear>
    yvo_error_t resolution_cycle(Lookup && lookup, Insert && insert, Clear && clear, bool retry_on_remote);

    node_client_base * handle_;
    std::string name_;
    symbol_table_entry * entry_;
};

// The caches of one operation, one per table name, with what its caller
// still has to resolve for each.
class symbol_tables_resolver
{
  public:
    struct symtable
    {
        symbol_table_cache cache;
        code_set pending_codes;
        symbol_set pending_symbols;
    };

    explicit symbol_tables_resolver(node_client_base & handle) noexcept : handle_{&handle} {}

    // Made on first use; references stay valid while the resolver lives.
    symtable & get(std::string_view name);
    symtable & get(const std::string & name) { return get(std::string_view{name}); }

    template <typename Visit> void for_each(Visit && visit)
    {
        for (auto & [name, table] : tables_)
            visit(table);
    }

  private:
    node_client_base * handle_;
    std::unordered_map<std::string, symtable, tools::string_hasher, tools::string_equal_to> tables_;
};

} // namespace yvo::client::sym
