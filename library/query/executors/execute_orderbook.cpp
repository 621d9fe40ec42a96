#include "query/executors/execute_orderbook.hpp"

#include "errors/result_code.hpp"
#include "query/finance/orderbook_run.hpp"
#include "query/finance/slippage.hpp"
#include "time/time_text.hpp"

#include <cmath>
#include <string>
#include <utility>

namespace yvo::query {

namespace {

// The rows of a book road that answered, failed or not: those it built, or
// none. A road that threw leaves no rows, and the runner's error result
// carries the exception's text, as for every other statement.
yvo_error_t keep_built_rows(intermediate_results & results, row_results rows, yvo_error_t code)
{
    results.built_rows = std::move(rows);
    return code;
}

} // namespace

yvo_error_t execute_orderbook::execute() const
{
    // The book road tidies the statement it reads: a copy of its own.
    ast::parsed_orderbook statement = *request.statement;
    row_results rows;
    const yvo_error_t code = run_orderbook_query(client, statement, rows);
    return keep_built_rows(results, std::move(rows), code);
}

yvo_error_t execute_slippage::execute() const
{
    const ast::parsed_slippage & statement = *request.statement;
    if (std::isnan(statement.size) || statement.size <= 0.0)
        return keep_built_rows(results, {}, yvo_e_invalid_argument);
    ast::parsed_orderbook orderbook = statement.orderbook;
    row_results book;
    const yvo_error_t built = run_orderbook_query(client, orderbook, book);
    if (client::is_failure(built)) return keep_built_rows(results, {}, built);
    if (const auto points = finance::replay_points(book); points.size() > 1) {
        const std::string first = util::detail::to_datetime(points.front());
        results.errors.append_error(
            "SLIPPAGE walks the book of one replay point, and the ORDERBOOK gives books at "
            "{} points, from {} to {}: give the ORDERBOOK one time, such as ({}).",
            points.size(), first, util::detail::to_datetime(points.back()), first);
        return keep_built_rows(results, make_empty_result(results.errors.concat_errors()),
                               yvo_e_invalid_query);
    }
    finance::slippage_result slipped = finance::compute_slippage(book, statement.side, statement.size);
    // What was read is the book's events.
    slipped.rows.scanned_point_count = book.scanned_point_count;
    return keep_built_rows(results, std::move(slipped.rows), slipped.error);
}

} // namespace yvo::query
