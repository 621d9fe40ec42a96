#pragma once

// Prepares a condition for evaluation over columns already fetched or
// computed: records, for every column reference and every aggregation whose
// values a stage holds, the column that supplies them and whether symbol
// codes must become their texts first. The condition is not changed.

#include "language/conditions/conditional_expression.hpp"
#include "records/tables/column_info.hpp"

#include <boost/container/flat_map.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace yvo::query {

using symbol_table = std::unordered_map<std::int64_t, std::string>;
using symbol_table_contents = std::unordered_map<std::string, symbol_table>;
using function_columns = boost::container::flat_map<native_function, kernel::column_info>;

struct variable_replacement
{
    kernel::ts_column_index column = 0;
    // The node whose value the column supplies: an identifier or an
    // aggregation of the returned condition.
    const conditional_expression * slot = nullptr;
    // The column's symbol table, whenever it has one; never for an aggregation.
    std::optional<std::string> symbol_table;
    // The caller's contents of that table, set only when the condition needs
    // the column's texts rather than its codes.
    const query::symbol_table * symbols = nullptr;
};

// The condition and its replacements, depth first, left before right. A
// replacement of the root refers to `expression` itself: moving the record
// keeps it pointing at the record's own condition.
struct replaceable_conditional_expression
{
    conditional_expression expression;
    std::vector<variable_replacement> replacements;
    boost::system::error_code status;

    replaceable_conditional_expression() = default;
    explicit replaceable_conditional_expression(conditional_expression condition)
        : expression{std::move(condition)}
    {
    }
    replaceable_conditional_expression(replaceable_conditional_expression && other) noexcept;
    replaceable_conditional_expression & operator=(replaceable_conditional_expression && other) noexcept;
    replaceable_conditional_expression(const replaceable_conditional_expression &) = delete;
    replaceable_conditional_expression & operator=(const replaceable_conditional_expression &) = delete;
};

// Never fails: a column the map lacks gets no replacement, a symbol table
// the caller did not supply leaves `symbols` null. `symbols` point into
// `symbol_tables`, which must outlive their use.
replaceable_conditional_expression get_variable_replacements(conditional_expression condition,
                                                             const function_columns & columns,
                                                             const symbol_table_contents & symbol_tables);

// The column of (type, column): exactly; then without the JSON path; then
// both again without the qualifier. End of `columns` when none.
function_columns::const_iterator find_function(const function_columns & columns, aggregation_type type,
                                               const identifier & column);

} // namespace yvo::query
