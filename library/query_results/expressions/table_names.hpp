#pragma once

// The table a value computed from two values belongs to, and the order in
// which the per-table lists of two operands meet.

#include "records/entries/alias.hpp"

#include <algorithm>
#include <string>

namespace yvo::query {

// By the names' bytes (never the digests): the other table when one is
// "$none", the common table when both are the same, "$multitables" when
// they differ. Symmetric.
alias<std::string> fold_table_names(const alias<std::string> & a, const alias<std::string> & b);

// Sorts a per-table list by table name, bytes compared unsigned (a prefix
// first), so that two lists of several tables pair up position by position.
template <typename List> void sort_results(List & list)
{
    std::sort(list.begin(), list.end(),
              [](const auto & left, const auto & right) { return left.table.name < right.table.name; });
}

} // namespace yvo::query
