#pragma once

// Evaluates a query expression over a statement's result columns: one result
// column per table the expression covers. Columns the nodes returned are
// shared, never changed; every column made here is new.

#include "language/parse/expression.hpp"
#include "query_results/expressions/expression_context.hpp"
#include "query_results/expressions/table_column_result.hpp"

#include <boost/unordered/unordered_flat_map.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace yvo::query {

// The evaluator of one call of execute_expression. Failures are thrown: a
// yvo_error_t (or the library's api exceptions) for what the query got wrong,
// any other standard exception for what went wrong inside.
class extract_native_members_visitor
{
  public:
    extract_native_members_visitor(const expression_context & context, bool reduce_tables) noexcept
        : context_{context}, reduce_tables_{reduce_tables}
    {
    }

    table_column_results visit(const expression & e) const;

    // The value of a column, or of one aggregation of a column, per table.
    table_column_results resolve_native_function(const native_function & function) const;
    // The value of the function in one table; empty when the table has none.
    std::shared_ptr<timestamped_column> make_column(const alias<std::string> & table,
                                                    native_function function) const;
    std::shared_ptr<timestamped_column> make_version_column(const alias<std::string> & table,
                                                            const native_function & function) const;
    std::optional<expression_context::timestamps>
    reconstruct_timestamps(const alias<std::string> & table) const;

    const expression_context & context() const noexcept { return context_; }
    bool reduce_tables() const noexcept { return reduce_tables_; }

  private:
    // How the statement names the table whose own name is `key`: the first
    // of the context's tables with that key, else the key. The names are
    // gathered on first use: a statement over many tables asks for each.
    std::string_view statement_name(const std::string & key) const;

    const expression_context & context_;
    bool reduce_tables_;
    mutable boost::unordered_flat_map<std::string_view, std::string_view> statement_names_;
    mutable bool statement_names_made_ = false;
};

// A new string column holding `text` at every timestamp, all points sharing
// the one buffer.
std::shared_ptr<timestamped_column> make_table_column(shared_buffer text,
                                                      expression_context::timestamps timestamps);

// The list, or the code of the failure: a thrown yvo_error_t or api
// exception gives its code; any other standard exception is logged ("exception
// caught while executing expression: {}") and gives yvo_e_internal_local.
expression_outcome execute_expression(const expression_context & context, const expression & e,
                                      bool reduce_tables);

} // namespace yvo::query
