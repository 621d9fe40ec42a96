#include "query/finalize/finalize_results.hpp"

#include "query/finalize/fixed_results.hpp"

namespace yvo::query {

tl::expected<client_function_columns, yvo_error_t> finalize_results(intermediate_results & results,
                                                                   client::node_client_base &,
                                                                   const client::transaction_token &)
{
    const bool has_columns = results.column_names != nullptr && !results.column_names->empty();
    if (!has_columns && !results.pivot) return client_function_columns{};
    if (has_fixed_result(results.statement_kind)) return fixed_result_columns(results);
    return tl::unexpected(yvo_e_not_implemented);
}

} // namespace yvo::query
