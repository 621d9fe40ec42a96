#include "query/finalize/table_lookup_stage.hpp"

#include "query/finalize/expression_sources.hpp"
#include "query/functions/table_lookups.hpp"

namespace yvo::query {

yvo_error_t apply_table_lookups(intermediate_results & results, client::node_client_base & client,
                                const client::transaction_token & token)
{
    return apply_table_lookups(results, client, token, [&](const expression & key) {
        return execute_expression(results.errors, key, client, token, results, false);
    });
}

} // namespace yvo::query
