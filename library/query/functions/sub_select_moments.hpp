#pragma once

// A sub-select's variance, deviation, skewness or kurtosis whose power sums
// cannot hold it to 9 digits (records/aggregation/moments.hpp), read
// from the rows: the rows of every such range are read in one range read
// and each range's rows folded on the client, as a computed argument's are.

#include "client/handle/node_client_base.hpp"
#include "client/requests/transaction_token.hpp"
#include "records/aggregation/aggregation_request.hpp"
#include "records/aggregation/partial_result.hpp"
#include "records/entries/alias.hpp"
#include "records/tables/column_type.hpp"

#include <yvo/error.h>

#include <span>
#include <string_view>
#include <vector>

namespace yvo::query {

// Replaces each partial result of `partials` (the answer to the request of
// the same index) that lost its digits by the fold of its range's rows of
// `column`; 0, or the read's failure with `partials` as they were.
yvo_error_t read_lost_moments_from_rows(client::node_client_base & client,
                                        const client::transaction_token & token, const yvo::alias<> & table,
                                        std::string_view column, kernel::column_type type,
                                        std::span<const aggregation::request> requests,
                                        std::vector<aggregation::partial_result> & partials);

} // namespace yvo::query
