#pragma once

// Runs one FIND request for one statement. The nodes first count what each
// literal tag, the prefix and the suffix match; a request whose narrowest
// condition exceeds the handle's maximum cardinality is refused; the cluster
// is then searched by that narrowest condition only, and the other
// conditions are checked here against what the search returned.

#include "client/handle/node_client_base.hpp"
#include "language/parse/find_request.hpp"
#include "query/find/find_results.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

#include <tl/expected.hpp>

namespace yvo::query {

// Tags without identifier parts must hold one part, their text (the
// callers join adjacent texts first). Messages for the user go to the
// prerequest's trace.
tl::expected<find_results, yvo_error_t>
execute_find(const find_request & request, client::node_client_base & client, prerequest & prepared);

} // namespace yvo::query
