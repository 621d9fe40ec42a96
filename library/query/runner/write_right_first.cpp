#include "query/runner/write_right_first.hpp"

#include "client/push/writes_refused.hpp"

#include <string>

namespace yvo::query {

namespace {

// The answers that refuse what a statement writes, given before its push.
bool refuses_contents(yvo_error_t code) noexcept
{
    return code == yvo_e_column_not_found || code == yvo_e_incompatible_type ||
           code == yvo_e_invalid_argument || code == yvo_e_invalid_query;
}

yvo_error_t right_before_contents(client::node_client_base & handle, const std::string & table,
                                  intermediate_results & results, yvo_error_t code)
{
    if (!refuses_contents(code) || table.empty()) return code;
    if (!client::writes_refused(handle, {&table, 1})) return code;
    results.errors.messages.clear();
    return yvo_e_access_denied;
}

} // namespace

yvo_error_t write_right_first(client::node_client_base & handle, const ast::parsed_insert_table & statement,
                              intermediate_results & results, yvo_error_t code)
{
    if (statement.select) return code;
    return right_before_contents(handle, statement.table_name, results, code);
}

yvo_error_t write_right_first(client::node_client_base & handle, const ast::parsed_import_table & statement,
                              intermediate_results & results, yvo_error_t code)
{
    return right_before_contents(handle, statement.table_name, results, code);
}

} // namespace yvo::query
