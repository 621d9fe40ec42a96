#include "query/runner/query_entry.hpp"

#include "client/requests/refused_rights_text.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "language/parse/habit_hints.hpp"
#include "language/parse/parse_find.hpp"
#include "language/parse/parse_query.hpp"
#include "language/parse/user_secrets.hpp"
#include "log/emit_caught.hpp"
#include "query/prepare/schema_generator.hpp"
#include "query/runner/query_splitter.hpp"
#include "query/runner/run_query.hpp"
#include "query/runner/runner.hpp"

#include <fmt/format.h>

namespace yvo::query {

namespace {

// "$query" holds the text for the life of the scope, and is removed on every
// way out. The nodes may log the properties they receive: a text that
// creates or alters a user goes with its quoted texts starred.
class query_property_scope
{
  public:
    query_property_scope(client::node_client_base & handle, slice text) : handle_{handle}
    {
        // While the properties are off nothing is kept: the text is not
        // even looked at.
        const std::string_view query = text.no_terminal_null().as_string_view();
        if (!handle_.properties().enabled() || !names_user_secrets(query)) {
            handle_.set_user_properties_query_string(text);
            return;
        }
        const std::string shown = star_quoted_texts(query);
        handle_.set_user_properties_query_string(slice{std::string_view{shown}});
    }
    ~query_property_scope()
    {
        try {
            handle_.set_user_properties_query_string({});
        } catch (...) {
            // Only memory can fail here; the property then stays set until
            // the next query replaces it.
            log::emit_caught(log::level::warning, "the clearing of the query's user property");
        }
    }
    query_property_scope(const query_property_scope &) = delete;
    query_property_scope & operator=(const query_property_scope &) = delete;

  private:
    client::node_client_base & handle_;
};

// Parses the text into a statement, with "$query" set, and hands the parsed
// statement to `run`. The parser's message joins the runner's messages
// whether or not the parse failed; on a failure the runner hands out a
// result carrying them, and its code is returned.
template <typename Run>
yvo_error_t with_parsed_statement(client::node_client_base & handle, slice text, yvo_query_result_t ** result,
                                  Run && run)
{
    runner statement_runner{handle};
    ast::parsed_statement statement;
    const query_property_scope property{handle, text};
    std::string message;
    std::string hint;
    const boost::system::error_code parsed = parse_query(text, statement, message, hint);
    auto & messages = statement_runner.intermediate_results.errors.messages;
    if (!message.empty()) messages.push_back(std::move(message));
    if (!hint.empty()) messages.push_back(std::move(hint));
    if (parsed)
        return statement_runner.export_results(result, client::map_error(parsed, yvo_e_origin_system_local));
    return run(statement_runner, statement);
}

// A statement that parsed and failed may hold a form of another dialect
// that the grammar reads as something else ("paris" as a column): the hint
// that names it follows the run's messages.
void add_run_failure_hint(std::string & messages, slice text, yvo_error_t code)
{
    if (!client::is_failure(code)) return;
    const std::string hint =
        run_failure_hint(text.as_string_view(), messages, code == yvo_e_incompatible_type);
    if (hint.empty()) return;
    if (!messages.empty()) messages += '\n';
    messages += hint;
}

// A statement a node refused as "access denied" says what was refused: the
// user, the right it lacks and the tables, after the run's messages.
void add_refused_rights(client::node_client_base & handle, std::string & messages, yvo_error_t code)
{
    if (code != yvo_e_access_denied) return;
    const std::string naming = client::refused_rights_of_call(handle);
    if (naming.empty()) return;
    if (!messages.empty()) messages += '\n';
    messages += naming;
}

} // namespace

yvo_error_t parse_and_run_query(client::node_client_base & handle, slice text, yvo_query_result_t ** result)
{
    return with_parsed_statement(
        handle, text, result, [&](runner & statement_runner, ast::parsed_statement & statement) {
            row_results rows;
            const yvo_error_t code = run_query(handle, statement_runner, statement, rows);
            add_refused_rights(handle, rows.message, code);
            add_run_failure_hint(rows.message, text, code);
            *result = publish_result(handle, make_api_result(std::move(rows)));
            return code;
        });
}

yvo_error_t parse_and_validate_query(client::node_client_base & handle, slice text,
                                     yvo_query_result_t ** result)
{
    return with_parsed_statement(handle, text, result, [&](runner &, ast::parsed_statement & statement) {
        schema_generator generator{handle};
        const yvo_error_t code = describe_statement(generator, statement);
        add_run_failure_hint(generator.results.message, text, code);
        *result = publish_result(handle, make_api_result(std::move(generator.results)));
        return code;
    });
}

yvo_error_t parse_and_run_query_find(client::node_client_base & handle, slice text,
                                     client::aliases_list & aliases, std::string & reasons)
{
    reasons.clear();
    const auto [parsed, request, message] = parse_find(text.as_string_view());
    if (!parsed) {
        reasons = message.empty() ? std::string{"expected FIND(...)"} : fmt::format("expected {}", message);
        return yvo_e_invalid_query;
    }
    runner statement_runner{handle};
    const yvo_error_t code = statement_runner.run(request);
    if (client::is_failure(code)) {
        reasons = statement_runner.prerequest.errors.concat_errors();
        add_refused_rights(handle, reasons, code);
        return code;
    }
    statement_runner.export_results(aliases);
    return yvo_e_ok;
}

yvo_error_t parse_and_split_query(client::node_client_base & handle, slice text,
                                  std::vector<std::string> & out)
{
    detail::splitter split{handle};
    auto pieces = split(text);
    if (!pieces) {
        out.clear();
        return pieces.error();
    }
    out = std::move(*pieces);
    return yvo_e_ok;
}

} // namespace yvo::query
