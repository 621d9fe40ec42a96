#include "query/runner/run_query.hpp"

#include "query/runner/write_right_first.hpp"

#include <variant>

namespace yvo::query {

yvo_error_t run_query(client::node_client_base & handle, runner & statement_runner,
                      ast::parsed_statement & statement, row_results & rows)
{
    return std::visit(
        [&](const auto & parsed) {
            const yvo_error_t code = write_right_first(handle, parsed, statement_runner.intermediate_results,
                                                       statement_runner.run(parsed));
            return statement_runner.make_final_results(rows, code);
        },
        statement);
}

} // namespace yvo::query
