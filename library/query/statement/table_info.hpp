#pragma once

// A table that a statement touches, once resolved: through which clauses it
// entered the statement, how the statement names it, its columns and schema
// values, and what the statement reads from it.

#include "language/conditions/conditional_expression.hpp"
#include "language/parse/expression.hpp"
#include "query_results/finalize/result_columns.hpp"
#include "records/entries/alias.hpp"
#include "records/tables/column_info.hpp"
#include "records/tables/ts_root.hpp"
#include "serialization/protocol/ts/table_description.hpp"

#include <boost/container/flat_map.hpp>
#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

namespace yvo::query {

// Bits: the clauses through which a table entered the statement.
enum class table_origin : std::uint32_t
{
    from = 1,
    join = 2,
    lookup = 4,
};

constexpr table_origin operator|(table_origin left, table_origin right) noexcept
{
    return static_cast<table_origin>(static_cast<std::uint32_t>(left) | static_cast<std::uint32_t>(right));
}

// What a table computes for one native function: the position of the first
// select item that uses it (all bits set for none) and the column it reads.
struct function_column
{
    static constexpr std::uint64_t no_position = ~std::uint64_t{0};

    std::uint64_t position = no_position;
    std::uint64_t aux_index = 0;
    kernel::column_info column;
};

struct table_info
{
    using substitute_map = std::unordered_map<
        const conditional_expression *, conditional_expression, std::hash<const conditional_expression *>,
        std::equal_to<>,
        tbb::scalable_allocator<std::pair<const conditional_expression * const, conditional_expression>>>;
    using function_map =
        std::unordered_map<native_function, function_column, native_function_hash, std::equal_to<>,
                           tbb::scalable_allocator<std::pair<const native_function, function_column>>>;

    table_info() = default;
    table_info(table_origin table_origin, const yvo::alias<> & table_alias, const ast::table_info & info = {})
        : origin{table_origin}, alias{table_alias}, table_columns{info}
    {
    }

    table_origin origin = table_origin::from;
    // The AS name of the FROM item when there was one, else the table's name;
    // the map key is always the table's own name.
    yvo::alias<> alias;
    // Its columns and schema values (flags: neither of the two low bits
    // set makes a general table, without a "$timestamp" index).
    ast::table_info table_columns;
    // Per FIND node of the statement's conditions, the condition that stands
    // for it when the statement runs on this table alone.
    substitute_map find_substitutes;
    // The columns and functions the statement reads from this table.
    function_map native_functions;
};

// Whether a table has no "$timestamp" index: neither low flag bit set.
inline bool is_general_table(const table_info & table) noexcept
{
    return !kernel::has_timestamp_index(table.table_columns.flags);
}

// Orders table aliases by name, byte by byte, a shorter name first on a
// common prefix.
struct alias_name_less
{
    bool operator()(const yvo::alias<> & left, const yvo::alias<> & right) const noexcept
    {
        return left.name < right.name;
    }
};

using table_map = boost::container::flat_map<yvo::alias<>, table_info, alias_name_less>;

// The table a sub-select reads: one the statement names, or one that only
// sub-selects read; null when neither map holds it.
inline const table_info * find_sub_select_table(const table_map & tables, const table_map & sub_select_tables,
                                                const std::string & name)
{
    const yvo::alias<> key = make_alias(name);
    for (const table_map * held : {&tables, &sub_select_tables})
        if (const auto found = held->find(key); found != held->end()) return &found->second;
    return nullptr;
}

// Enters a table into the map under `key`: a table already there gains the
// origin bit and keeps its alias (the first AS name given wins), a new one is
// inserted with `alias` and no columns.
inline void merge_table(table_map & tables, const yvo::alias<> & key, table_origin bit,
                        const yvo::alias<> & alias)
{
    const auto at = tables.lower_bound(key);
    if (at != tables.end() && at->first.name == key.name) {
        at->second.origin = at->second.origin | bit;
        return;
    }
    tables.emplace_hint(at, key, table_info{bit, alias});
}

// Enters a table unless the map holds it: one already there is left as it
// is, its origin included (the tables of sub-selects, the AS_TABLES source).
inline void insert_table_if_absent(table_map & tables, const yvo::alias<> & key, table_origin bit)
{
    const auto at = tables.lower_bound(key);
    if (at != tables.end() && at->first.name == key.name) return;
    tables.emplace_hint(at, key, table_info{bit, key});
}

} // namespace yvo::query
