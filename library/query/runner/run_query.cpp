#include "query/runner/run_query.hpp"

#include "errors/result_code.hpp"
#include "query/finance/orderbook_run.hpp"

#include <cmath>
#include <variant>

namespace yvo::query {

yvo_error_t run_query(client::node_client_base & handle, runner & statement_runner, ast::parsed_statement & statement,
                      row_results & rows)
{
    if (auto * slippage = std::get_if<ast::parsed_slippage>(&statement)) {
        // A value that prices nothing is refused before any book is read.
        if (!std::isfinite(slippage->size) || slippage->size <= 0.0) return yvo_e_invalid_argument;
        row_results book;
        const yvo_error_t built = run_orderbook_query(handle, slippage->orderbook, book);
        if (client::is_failure(built)) return built;
        finance::slippage_result slipped = finance::compute_slippage(book, slippage->side, slippage->size);
        rows = std::move(slipped.rows);
        return slipped.error;
    }
    if (auto * orderbook = std::get_if<ast::parsed_orderbook>(&statement))
        return run_orderbook_query(handle, *orderbook, rows);
    return std::visit(
        [&](const auto & parsed) {
            const yvo_error_t code = statement_runner.run(parsed);
            return statement_runner.make_final_results(rows, code);
        },
        statement);
}

} // namespace yvo::query
