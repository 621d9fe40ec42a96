#pragma once

// The last step of finalization: every select-list item evaluated over the
// statement's result columns and filed under its table (or "$multitables"
// for merged results, "$none" for constants), the columns of one key brought
// to one length, and constants copied onto every table. Timestamps keep their
// instants: the handle's time zone moves the cells of the rows a program
// reads once they are ordered and cut (make_row_results).

#include "client/handle/node_client_base.hpp"
#include "client/requests/transaction_token.hpp"
#include "query/statement/client_function_column.hpp"
#include "query/statement/intermediate_results.hpp"

#include <yvo/error.h>

#include <tl/expected.hpp>

namespace date {
class time_zone;
} // namespace date

namespace yvo::query {

// The zone a result's timestamp cells are shown in: the handle's, unless it
// has none (or cannot say) or it is UTC, when timestamps stay as they are.
// Rows a statement writes (INSERT ... SELECT) keep the instants they were
// read as, or every copy would move the data by the zone's offset.
const date::time_zone * output_time_zone(const client::node_client_base & client);

// The output columns per key, or the first failure (the map built so far is
// dropped). Padding changes the result columns in place, so columns the
// intermediate results share receive the added points too.
tl::expected<client_function_columns, yvo_error_t>
native_to_client_functions(intermediate_results & results, client::node_client_base & client,
                           const client::transaction_token & token);

namespace detail {

// Brings the columns of one key to the longest one's length with none points
// at the null timestamp, unless only empty columns precede columns of one
// common size.
void align_column_lengths(std::vector<client_function_column> & columns);

// Copies each non-empty column of "$none" onto every other key, on that
// key's first column's timestamps; drops "$none" unless it is the only key.
void broadcast_constants(client_function_columns & output);

} // namespace detail

} // namespace yvo::query
