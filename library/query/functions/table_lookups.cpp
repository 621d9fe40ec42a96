#include "query/functions/table_lookups.hpp"

namespace yvo::query {

yvo_error_t apply_table_lookups(intermediate_results &, client::node_client_base &, const client::transaction_token &)
{
    return yvo_e_ok;
}

} // namespace yvo::query
