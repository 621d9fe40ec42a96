#pragma once

// What a statement would return, without running it: the statement is
// prepared as the runner would prepare it, then the result gets the output
// column names and one row of null cells typed after the columns. Statements
// whose columns are fixed get them without any preparation.

#include "client/handle/node_client_base.hpp"
#include "language/parse/parsed_statement.hpp"
#include "query/statement/prerequest.hpp"
#include "query/statement/row_results.hpp"
#include "records/tables/column_type.hpp"

#include <yvo/error.h>

#include <span>
#include <string_view>

namespace yvo::query {

class schema_generator
{
  public:
    explicit schema_generator(client::node_client_base & handle) : client{handle} {}

    row_results results;
    client::node_client_base & client;
    query::prerequest prerequest;

    // The prepared path, the same for every statement kind that prepares.
    template <typename Statement> yvo_error_t operator()(const Statement & statement);

    // Appends the type row of the prepared statement to `rows`: one cell per
    // output name, typed by the select item placed at that position, a cell
    // of no type where no item gives one. Fails with
    // yvo_e_invalid_argument, its message in the prerequest's errors, when an
    // unqualified column of an item exists in two tables or more.
    yvo_error_t generate_column_types(row_results & rows);

    // Appends one row of null cells typed after `types`, in order.
    static void set_column_types(row_results & rows, std::span<const kernel::column_type> types);

  private:
    yvo_error_t prepare_and_describe(yvo_error_t prepared);
};

namespace detail {

struct fixed_schema_generator
{
    // Replaces the column names by `names` and appends one row whose cell i
    // is typed after the i-th name's fixed type.
    static void add_fixed_columns(row_results & rows, std::span<const std::string_view> names);
};

} // namespace detail

// Describes the statement with a freshly built generator (named apart from
// std::visit, which a statement variant would otherwise find); the code is that
// of the preparation or of the type derivation (0 for fixed columns).
yvo_error_t describe_statement(schema_generator & generator, const ast::parsed_statement & statement);

} // namespace yvo::query
