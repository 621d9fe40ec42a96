#include "query/finance/orderbook_run.hpp"

namespace yvo::query {

yvo_error_t run_orderbook_query(client::node_client_base &, ast::parsed_orderbook &, row_results &)
{
    return yvo_e_not_implemented;
}

std::pair<yvo_error_t, row_results> compute_slippage(const row_results &, finance::order_side, double)
{
    return {yvo_e_not_implemented, row_results{}};
}

} // namespace yvo::query
