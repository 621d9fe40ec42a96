#pragma once

// One statement run: preparation, then execution, then the rows the caller
// sees (or a flat-interface result). The runner adds the order of the steps,
// the test that stops a statement, the handling of both error traces, and
// the conversion of raw results or messages into the result.

#include "client/entries/aliases_list.hpp"
#include "client/handle/node_client_base.hpp"
#include "errors/result_code.hpp"
#include "language/parse/find_request.hpp"
#include "language/parse/parsed_statement.hpp"
#include "query/prepare/prepare_prerequest.hpp"
#include "query/runner/execute_request.hpp"
#include "query/runner/statement_steps.hpp"
#include "query/statement/client_function_column.hpp"
#include "query/statement/intermediate_results.hpp"
#include "query/statement/prerequest.hpp"
#include "query/statement/row_results.hpp"

#include <yvo/error.h>
#include <yvo/query.h>

#include <tl/expected.hpp>

#include <memory>
#include <utility>

namespace yvo::query {

// The stages between execution and rows: table LOOKUPs, then finalization.
struct finalization_stages
{
    yvo_error_t (*apply_table_lookups)(intermediate_results &, client::node_client_base &,
                                       const client::transaction_token &);
    tl::expected<client_function_columns, yvo_error_t> (*finalize_results)(intermediate_results &,
                                                                           client::node_client_base &,
                                                                           const client::transaction_token &);
};

// The library's own stages.
const finalization_stages & library_finalization_stages() noexcept;

// The name under which published result tables are tracked.
inline constexpr const char * query_result_label = "query result";

// Registers a published table with the handle's objects tracker ("query
// result") and gives its address; null, registering nothing, for none.
yvo_query_result_t * publish_result(client::node_client_base & handle,
                                    std::unique_ptr<row_results_api> published);

class runner
{
  public:
    explicit runner(client::node_client_base & handle,
                    const finalization_stages & stages = library_finalization_stages())
        : handle_{handle}, stages_{stages}
    {
    }

    runner(const runner &) = delete;
    runner & operator=(const runner &) = delete;

    // Prepares, then executes the statement. A statement whose request or
    // executors are not built yet gives yvo_e_not_implemented before
    // anything is prepared or sent.
    template <typename Statement> yvo_error_t run(const Statement & statement)
    {
        if (!can_execute(statement)) return yvo_e_not_implemented;
        return run_steps(
            [&] { return prepare_prerequest(handle_, statement, prerequest); },
            [&] { return execute_request(handle_, statement, prerequest, intermediate_results); });
    }

    // A FIND request is only prepared; the traces are left as preparation
    // left them.
    yvo_error_t run(const find_request & request);

    // The two steps of a run: a failing preparation empties the output list,
    // hands its messages to the results (dropping theirs) and ends the run;
    // a failing execution gets the preparation's messages after its own.
    template <typename Prepare, typename Execute>
    yvo_error_t run_steps(Prepare && prepare, Execute && execute)
    {
        const yvo_error_t prepared = prepare();
        if (client::is_failure(prepared)) {
            prerequest.client_functions.clear();
            intermediate_results.errors.messages = prerequest.errors.messages;
            return prepared;
        }
        const yvo_error_t executed = execute();
        if (client::is_failure(executed)) intermediate_results.errors.copy_error_trace(prerequest.errors);
        return executed;
    }

    // LOOKUPs, finalization, then the rows; a failing stage replaces the rows
    // by an empty result carrying the error text. Rows an executor built
    // whole are handed over as they are.
    yvo_error_t make_final_results(row_results & results);
    // The same given the run's code: a partial failure still delivers the
    // finalized rows (and its code); any other failure gives the error result
    // at once. Rows an executor built whole are handed over as they are,
    // with the code, whatever it is.
    yvo_error_t make_final_results(row_results & results, yvo_error_t code);

    // The final rows as a flat-interface result, with the code.
    std::pair<std::unique_ptr<row_results_api>, yvo_error_t> export_results();
    // Hands a result out through `out` (registered with the handle): on a
    // failing code one without rows carrying the error text, else the final
    // rows. Returns the code given, or the finalization's.
    yvo_error_t export_results(yvo_query_result_t ** out, yvo_error_t code);
    // The entries a FIND found.
    void export_results(client::aliases_list & list);

    // The messages of the run joined by line feeds.
    std::string error_text() const { return intermediate_results.errors.concat_errors(); }

    query::prerequest prerequest;
    query::intermediate_results intermediate_results;

  private:
    // Moves the rows an executor built whole into `results`; false when
    // there are none.
    bool take_built_rows(row_results & results);

    client::node_client_base & handle_;
    const finalization_stages & stages_;
};

} // namespace yvo::query
