#include "query/runner/run_query.hpp"

#include <variant>

namespace yvo::query {

yvo_error_t run_query(client::node_client_base &, runner & statement_runner,
                      ast::parsed_statement & statement, row_results & rows)
{
    return std::visit(
        [&](const auto & parsed) {
            const yvo_error_t code = statement_runner.run(parsed);
            return statement_runner.make_final_results(rows, code);
        },
        statement);
}

} // namespace yvo::query
