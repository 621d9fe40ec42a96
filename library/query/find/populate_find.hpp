#pragma once

// A FIND inside a condition stands for the values of the entries it found:
// they are read in one batch and become an ordered set of distinct values.

#include "client/handle/node_client_base.hpp"
#include "language/conditions/conditional_expression.hpp"
#include "language/parse/find_request.hpp"
#include "query/statement/prerequest.hpp"
#include "serialization/kernel/entry_metadata.hpp"

#include <yvo/error.h>

#include <tl/expected.hpp>

#include <vector>

namespace yvo::query {

// Entries that hold no single value (tables, tags ...) are skipped; the
// others must all be read the same way (blobs and strings do not mix). No
// readable entry gives an empty set of doubles without sending anything;
// an entry that cannot be read fails with its own code.
tl::expected<conditional_expression, yvo_error_t>
populate_find(const find_request & request, const std::vector<kernel::search_result> & entries,
              client::node_client_base & client, prerequest & prepared);

} // namespace yvo::query
