#pragma once

// A symbol table as the cluster stores it: a version entry, an index entry
// (the next code to hand out), one integer entry per symbol holding its code
// and one blob entry per code holding its symbol. `remote` reads and writes
// those entries; it keeps nothing between calls, so every answer is the
// cluster's own.

#include "client/readers/symbol_table_sets.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <string>

namespace yvo::client {
class node_client_base;
}

namespace yvo::client::sym {

struct version_result
{
    std::int64_t value = 0;
    yvo_error_t error = yvo_e_ok;
};

struct count_result
{
    std::int64_t count = 0;
    yvo_error_t error = yvo_e_ok;
};

// Codes [begin, end) reserved for new symbols.
struct code_range
{
    std::int64_t end = 0;
    std::int64_t begin = 0;
    yvo_error_t error = yvo_e_ok;
};

// The most codes one allocation hands out.
inline constexpr std::uint64_t max_allocation = 1'000'000'000;
// The largest code a whole-table import may write.
inline constexpr std::int64_t max_imported_code = 999'999'999;

// Outputs are only added to: a key already present keeps its value, and a
// failure leaves what was added before it. Every call blocks until the
// cluster has answered.
class remote
{
  public:
    explicit remote(node_client_base & handle) noexcept : handle_{handle} {}

    // The table's version, created (as the current time in microseconds)
    // when the table has none; racing creators all end with the winner's.
    version_result ensure_symbol_table_version(const std::string & table) const;
    // Reserves `count` codes by adding to the index entry (creating it when
    // the table has none).
    code_range allocate_key_space(const std::string & table, std::uint64_t count) const;
    // The index entry's value; `yvo_e_alias_not_found` for a table that never
    // handed out a code.
    count_result fetch_symbols_count(const std::string & table) const;

    yvo_error_t sym_lookup(const std::string & table, const symbol_set & symbols, symbol_code_map & found,
                           symbol_set & missing) const;
    // Codes below the count may have no entry (a writer reserved them and
    // lost a race or failed): those land in `missing`.
    yvo_error_t code_lookup(const std::string & table, const code_set & codes, code_symbol_map & found,
                            code_set & missing) const;

    // Gives new codes to symbols the caller found missing, in one
    // transaction. Symbols another writer created meanwhile land in
    // `existing`, and the codes reserved for them stay unused.
    yvo_error_t insert_syms(const std::string & table, const symbol_set & symbols, symbol_code_map & inserted,
                            symbol_set & existing) const;
    // Writes a whole table that does not exist yet: every pair, then its
    // index (largest + 1), then its version. Fails with
    // `yvo_e_alias_already_exists` when the table or a symbol exists.
    yvo_error_t insert_syms(const std::string & table, const symbol_code_map & symbols, std::int64_t largest,
                            symbol_code_map & inserted) const;
    // The same; where the code alone would not tell what stands (a commit
    // or a rollback some node never confirmed, a version entry not made),
    // `note` says it. A commit some node never confirmed is judged by the
    // table read back: whole, it is a success.
    yvo_error_t insert_syms(const std::string & table, const symbol_code_map & symbols, std::int64_t largest,
                            symbol_code_map & inserted, std::string & note) const;

    // The codes of `symbols`, creating the missing ones.
    yvo_error_t lookup_or_insert_syms(const std::string & table, const symbol_set & symbols,
                                      symbol_code_map & result) const;
    // The codes of `missing`, symbols a lookup found missing, creating them
    // without looking them up again; those another writer created meanwhile
    // get its codes.
    yvo_error_t insert_missing_syms(const std::string & table, const symbol_set & missing,
                                    symbol_code_map & result) const;

  private:
    bool holds_exactly(const std::string & table, const symbol_code_map & symbols,
                       std::int64_t largest) const;
    yvo_error_t find_the_empty_symbol(const std::string & table, const code_set & missed,
                                      code_symbol_map & found, code_set & missing) const;

    node_client_base & handle_;
};

} // namespace yvo::client::sym
