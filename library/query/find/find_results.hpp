#pragma once

// What one FIND request found: every entry, and per table of the statement
// the entries that its qualified tags (tags naming `$table`) admit.

#include "serialization/kernel/entry_metadata.hpp"

#include <map>
#include <string>
#include <vector>

namespace yvo::query {

struct find_results
{
    std::vector<kernel::search_result> entries;
    // By table alias.
    std::map<std::string, std::vector<kernel::search_result>, std::less<>> table_entries;
};

// Both sorted by search-result order: `from` is copied in and the two runs
// merged stably (entries already in `into` first among equals); duplicates
// stay.
void merge_results(std::vector<kernel::search_result> & into,
                   const std::vector<kernel::search_result> & from);

} // namespace yvo::query
