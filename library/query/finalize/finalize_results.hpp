#pragma once

// The final stage of a statement on the client: its native result columns
// become the output columns of its select list, per table.

#include "client/handle/node_client_base.hpp"
#include "client/requests/transaction_token.hpp"
#include "query/finalize/client_function_mapping.hpp"
#include "query/statement/client_function_column.hpp"
#include "query/statement/intermediate_results.hpp"

#include <yvo/error.h>

#include <tl/expected.hpp>

namespace yvo::query {

// A statement without output columns, or whose WHERE or PREWHERE folded to
// false, finalizes to no column at all. Otherwise the client-side stages the
// statement needs run in order (ASOF, PIVOT, GROUP BY, FILL, HAVING), each
// on the result columns the previous left, and the select list is mapped
// last. The first severe code of a stage ends the run and is returned; a
// stage not built yet answers yvo_e_not_implemented. Timestamps keep their
// instants (client_function_mapping.hpp).
tl::expected<client_function_columns, yvo_error_t> finalize_results(intermediate_results & results,
                                                                    client::node_client_base & client,
                                                                    const client::transaction_token & token);

} // namespace yvo::query
