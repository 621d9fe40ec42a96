#pragma once

// The symbol tables a handle has used, by name: each one's cached content
// with the lock that guards it. Entries are made on first use and live as
// long as the handle.
//
// The maps are kept beside the handles, by handle, rather than inside the
// handle object: the handle's header is included nearly everywhere, and what
// lives here is reached only through the symbol-table cache.

#include "client/readers/symbol_table_sets.hpp"

#include <cstdint>
#include <limits>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace yvo::client {
class node_client_base;
}

namespace yvo::client::sym {

// The cached content of one symbol table; the maps are each other's inverse.
struct sym_code_bimap
{
    static constexpr std::int64_t unknown_version = std::numeric_limits<std::int64_t>::min();

    symbol_code_map symbol_to_code;
    code_symbol_map code_to_symbol;
    // The remote version the content belongs to.
    std::int64_t version = unknown_version;
};

struct symbol_table_entry
{
    // Shared for reads of `content`, exclusive for every change of it.
    std::shared_mutex lock;
    sym_code_bimap content;
};

class symbol_table_map
{
  public:
    symbol_table_map() = default;
    symbol_table_map(const symbol_table_map &) = delete;
    symbol_table_map & operator=(const symbol_table_map &) = delete;

    // The entry of `name`, made empty on first use; its address never
    // changes while the map lives.
    symbol_table_entry & find_or_create(std::string_view name);

    // Empties every table's content (each under its own lock); the entries
    // stay where they are, so that holders of one keep a valid address.
    void clear_all();

  private:
    std::shared_mutex mutex_;
    std::unordered_map<std::string, std::unique_ptr<symbol_table_entry>, tools::string_hasher,
                       tools::string_equal_to>
        tables_;
};

// The symbol tables of a handle, made on first use.
symbol_table_map & symbol_tables(const node_client_base & handle);
// Drops them; the handle's destructor calls it.
void release_symbol_tables(const node_client_base & handle) noexcept;

} // namespace yvo::client::sym
