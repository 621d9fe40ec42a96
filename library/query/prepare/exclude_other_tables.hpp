#pragma once

// A statement over several tables carries one condition that may name the
// columns of all of them, while each table is read by requests of its own.
// Pruning keeps of the condition what one table can evaluate: a reference
// to another table's column becomes what that column is in this table's
// rows (`other_columns`), bare columns take the table's name, and the sets a
// FIND of the condition produced become the table's own.

#include "language/conditions/conditional_expression.hpp"
#include "language/conditions/variable_replacements.hpp"
#include "language/parse/join_keywords.hpp"
#include "query/statement/table_info.hpp"

#include <cstdint>
#include <optional>

namespace yvo::query {

// What a column of another table stands for in one table's share of a
// condition.
enum class other_columns : std::uint8_t
{
    // The tables' rows are listed one after another (FROM a, b): a row has
    // no value in a column its table lacks, so the column is NULL there and a
    // comparison with it is unknown.
    null,
    // Each table is filtered before a join pairs its rows with the other's
    // (an ASOF join's PREWHERE): the operand that names the other table is
    // left to that table, and keeps every row here. A reference makes true
    // the whole operand of the nearest AND or OR above it, so the condition
    // keeps every row the full one keeps.
    any_row,
};

namespace detail {

class other_tables_excluder
{
  public:
    other_tables_excluder(const yvo::alias<> & table, const ast::table_info & columns,
                          const table_info::substitute_map & substitutes, other_columns others) noexcept
        : table_{table}, columns_{columns}, substitutes_{substitutes}, others_{others}
    {
    }

    // Whether the node is a column of another table: qualified with another
    // name, or bare and not a column of this one.
    bool should_exclude(const conditional_expression & node) const;

    // The condition pruned for the table; nothing when it needs no change.
    // Never modifies `condition`: changed nodes are new, unchanged operands
    // of a new node are copies.
    std::optional<conditional_expression> prune(const conditional_expression & condition) const;

  private:
    const yvo::alias<> & table_;
    const ast::table_info & columns_;
    const table_info::substitute_map & substitutes_;
    other_columns others_;
};

} // namespace detail

// The pruned condition, or a copy of `condition` when it needs no change.
conditional_expression exclude_other_tables(const yvo::alias<> & table, const ast::table_info & columns,
                                            const table_info::substitute_map & substitutes,
                                            const conditional_expression & condition, other_columns others);

// How a statement that joins (or not) reads its tables' shares of a
// condition.
other_columns other_columns_of(join_type join) noexcept;

// The replacements of a table's columns given by name: each column becomes
// the plain (unaggregated, unqualified) function of it.
replaceable_conditional_expression get_variable_replacements(conditional_expression condition,
                                                             const ast::table_info & columns,
                                                             const symbol_table_contents & symbol_tables);

} // namespace yvo::query
