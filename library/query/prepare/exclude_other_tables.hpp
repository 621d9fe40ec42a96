#pragma once

// A statement over several tables carries one condition that may name the
// columns of all of them, while each table is read by requests of its own.
// Pruning keeps of the condition what one table can evaluate: a reference
// to another table's column makes true the whole operand of the nearest AND
// or OR above it (the condition then keeps every row the full one keeps),
// bare columns take the table's name, and the sets a FIND of the condition
// produced become the table's own.

#include "language/conditions/conditional_expression.hpp"
#include "language/conditions/variable_replacements.hpp"
#include "query/statement/table_info.hpp"

#include <optional>

namespace yvo::query {

namespace detail {

class other_tables_excluder
{
  public:
    other_tables_excluder(const yvo::alias<> & table, const ast::table_info & columns,
                          const table_info::substitute_map & substitutes) noexcept
        : table_{table}, columns_{columns}, substitutes_{substitutes}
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
};

} // namespace detail

// The pruned condition, or a copy of `condition` when it needs no change.
conditional_expression exclude_other_tables(const yvo::alias<> & table, const ast::table_info & columns,
                                            const table_info::substitute_map & substitutes,
                                            const conditional_expression & condition);

// The replacements of a table's columns given by name: each column becomes
// the plain (unaggregated, unqualified) function of it.
replaceable_conditional_expression get_variable_replacements(conditional_expression condition,
                                                             const ast::table_info & columns,
                                                             const symbol_table_contents & symbol_tables);

} // namespace yvo::query
