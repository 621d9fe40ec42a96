#pragma once

#include "language/parse/ast_node.hpp"
#include "language/parse/expression.hpp"

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>

namespace yvo::query {

// One item of an output list as the client evaluates it: a select-list item,
// or a fixed column that a statement's preparation adds.
struct client_function
{
    client_function() = default;
    // Takes the three over; the item has no output position and is shown.
    client_function(query::expression value, std::string alias_name, std::string item_text)
        : expression{std::move(value)}, alias{std::move(alias_name)}, text{std::move(item_text)}
    {
    }
    // A bare column, named as the column prints ("t.c", then its JSON
    // path): the same reference always gives the same header.
    explicit client_function(identifier column) : text{column.str()} { expression = std::move(column); }

    query::expression expression;
    // The name after AS; empty without one.
    std::string alias;
    // The item as written, AS part included, without surrounding blanks (for
    // a fixed column: its name). The output column is named `alias` when it
    // is not empty, else `text`.
    std::string text;
    // The item's position among the output columns; absent until placed.
    std::optional<std::uint64_t> column_index;
    // Evaluated but left out of the output: building rows drops its name
    // and its column.
    bool hidden{false};
    // Its times are wall-clock times that AT TIME ZONE made, which the
    // handle's zone leaves as they are: kept here by a stage that rewrites
    // the expression which said so (the client's GROUP BY, whose hidden
    // columns stand for computed arguments).
    bool local_times{false};
};

// One entry of an aggregated table: an aggregation stored under a name, or a
// carried-over column with an empty name.
struct aggregated_table_function
{
    query::expression expression;
    std::string name;
};

using aggregated_table_function_list = std::list<aggregated_table_function>;

namespace ast {
// Whether a star column (no JSON path) appears anywhere in the node.
bool ast_contains_star(const node & value);
} // namespace ast

// Fills `item` (a new record) with the item of a parsed node and its text;
// false when the node has no client function form, `item` then possibly
// partly filled.
bool make_client_function_from_ast(std::string_view text, const ast::node & node, client_function & item);

// The lowering as a semantic action: `ok` tells whether there was one.
expression lower_ast_node(const ast::node & node, bool & ok);
// first(x) -> first.$timestamp(x) and the like; `ok` cleared for any other
// expression.
expression make_agg_timestamp(expression e, bool & ok);

} // namespace yvo::query
