#pragma once

// The requests that change a table's stored rows, as a node reads them: the
// removal of the rows in time ranges (139), of those that satisfy a
// condition (137), of duplicates (142), and the update of rows (138). Each
// starts with the table, its description and the time ranges; the node
// reads every field the client writes, in its order.

#include "language/conditions/conditional_expression.hpp"
#include "node/answers/sent_symbol_tables.hpp"
#include "node/stores/push_store.hpp"
#include "serialization/chord/carrier.hpp"
#include "serialization/protocol/ts/table_description.hpp"
#include "time/interval.hpp"

#include <tl/expected.hpp>
#include <yvo/error.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace yvo::test_node {

struct row_change_request
{
    std::uint16_t message = 0;
    // Without its terminating zero.
    std::string table;
    query::ast::table_info info;
    time::interval_list ranges;
    // True for the forms that carry no condition.
    query::conditional_expression where{true};
    // The symbol tables sent along.
    symbol_texts symbols;
    // The columns duplicates repeat, as (index, name), besides the row time.
    std::vector<std::pair<std::uint64_t, std::string>> duplicate_columns;
    // The new value of each assigned column, as (index, expression).
    std::vector<std::pair<std::uint64_t, query::conditional_expression>> assignments;
};

// False when the request does not carry one of the four messages whole.
bool decode_row_change(const chord::chord_carrier_request & request, row_change_request & out);

// The assignments of an update as the cells they set: a literal as it
// stands, an expression over the row computed for each row by the node's
// evaluator (an int64 result goes into a double column as a double). A
// column the table does not have, or a literal of another kind than its
// column's, is "invalid argument"; an expression whose value, computed over
// two rows that hold a value in every column, is of another kind than its
// column's is "incompatible type" (never NULL stored in every row); an
// expression the evaluator does not read is "not implemented".
tl::expected<std::vector<row_update::assignment>, yvo_error_t>
row_assignments(const row_change_request & request);

} // namespace yvo::test_node
