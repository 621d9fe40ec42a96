#include "query/finalize/client_group_by.hpp"

#include "errors/result_code.hpp"
#include "query/finalize/expression_sources.hpp"
#include "query/finalize/pivot_layout.hpp"
#include "query/finalize/raw_columns.hpp"
#include "query/select/grouped_raw_results.hpp"
#include "query/statement/shown_time_zone.hpp"
#include "query_results/expressions/execute_expression.hpp"
#include "query_results/group_by/group_by_stage.hpp"

#include <memory>
#include <utility>

namespace yvo::query {
namespace {

grouping_statement statement_of(intermediate_results & results)
{
    grouping_statement statement;
    if (results.client_functions != nullptr) {
        for (const client_function & item : *results.client_functions)
            statement.select_list.push_back(
                {item.expression, item.column_index.value_or(function_column::no_position)});
    }
    if (results.tables != nullptr) {
        // The table map is ordered by alias name, as the stage wants.
        for (const auto & [key, table] : *results.tables)
            statement.tables.push_back(key);
    }
    statement.group_by = results.group_by;
    statement.pivoted_values = results.pivoted_groupings;
    statement.group_by_table = results.group_by_table;
    statement.group_by_timestamp = results.group_by_timestamp;
    statement.asof_join = is_asof_join(results.join);
    statement.one_row = aggregates_into_one_row(results) || aggregates_joined_rows_into_one_row(results);
    statement.one_row_per_table = aggregates_into_one_row_per_table(results);
    statement.having = results.having_evaluation;
    if (results.having != nullptr) statement.having_condition = *results.having;
    statement.result_columns = std::move(results.native_columns);
    statement.sparse = std::move(results.sparse_pivoted);
    return statement;
}

// Hands the columns back whatever way the stage ends, and the rewritten
// select list and HAVING condition, which read the hidden columns.
class statement_return
{
  public:
    statement_return(intermediate_results & results, grouping_statement & statement)
        : results_{results}, statement_{statement}
    {
    }
    statement_return(const statement_return &) = delete;
    statement_return & operator=(const statement_return &) = delete;

    ~statement_return()
    {
        results_.native_columns = std::move(statement_.result_columns);
        results_.sparse_pivoted = std::move(statement_.sparse);
        if (results_.client_functions != nullptr) {
            auto item = statement_.select_list.begin();
            for (client_function & function : *results_.client_functions) {
                // The hidden column that stands for a computed argument no
                // longer says that its times are local.
                function.local_times = function.local_times || holds_local_times(function.expression);
                function.expression = std::move((item++)->value);
            }
        }
        if (results_.having != nullptr) {
            results_.grouped_having = std::move(statement_.having_condition);
            results_.having = &results_.grouped_having;
        }
    }

  private:
    intermediate_results & results_;
    grouping_statement & statement_;
};

} // namespace

yvo_error_t finalize_results_group_by(intermediate_results & results, client::node_client_base & client,
                                      const client::transaction_token &)
{
    pivoting::sparse_layouts layouts{results};
    yvo_error_t code = yvo_e_ok;
    {
        grouping_statement statement = statement_of(results);
        const statement_return handed_back{results, statement};
        if (const yvo_error_t refused = layouts.admit_laid_out_arguments(
                statement.select_list, statement.result_columns, statement.sparse);
            refused != yvo_e_ok)
            return refused;

        // The executor reads the columns where the stage keeps them
        // meanwhile, the pivoted ones it names over their own rows where
        // that gives what their layout would, else laid out.
        expression_context context = make_expression_context(results, client);
        context.native_columns = &statement.result_columns;
        // The row times of a table whose rows are columns by now are those
        // of its columns, which the stage holds meanwhile.
        context.table_timestamps = [&results, &statement, index = std::make_shared<columns_by_table>()](
                                       const alias<std::string> & table) {
            return table_timestamps(results, statement.result_columns, statement.sparse, table, *index);
        };
        grouping_services services;
        services.execute_expression = [&context, &layouts,
                                       &statement](const expression & e) -> expression_outcome {
            return layouts.evaluate_read_by(
                e, statement.result_columns, statement.sparse,
                [&context](const expression & read) { return execute_expression(context, read, false); });
        };
        services.extract_grouped_results = [](grouped_raw_results && grouped, result_column_map & columns,
                                              const group_clause & clause, bool group_by_timestamp) {
            return extract_grouped_results(std::move(grouped), columns, clause, group_by_timestamp);
        };
        code = finalize_results_group_by(statement, services);
    }
    if (client::is_failure(code)) return code;
    // What the grouping left as it was reaches stages that read it laid out.
    if (const yvo_error_t refused = layouts.lay_out_all(results.native_columns, results.sparse_pivoted);
        refused != yvo_e_ok)
        return refused;
    return code;
}

} // namespace yvo::query
