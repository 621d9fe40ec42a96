#include "language/parse/parse_query.hpp"

#include "errors/query_error.hpp"
#include "language/grammar/statement_dispatch.hpp"
#include "language/parse/error_report.hpp"
#include "language/parse/slip_hints.hpp"
#include "language/parse/statement_checks.hpp"
#include "language/parse/user_secrets.hpp"
#include "language/parse/user_statement_hints.hpp"

#include <boost/system/errc.hpp>

#include <exception>
#include <new>

namespace yvo::query {

namespace {

void report_failure(std::string & message, std::string_view expected, std::string_view source,
                    const grammar::expectation_failure & failure)
{
    if (!names_user_secrets(source)) {
        handle_error(message, expected, source.data(), source.data() + source.size(), failure.where(),
                     failure.what_text());
        return;
    }
    const std::string masked = star_quoted_texts(source);
    const char * where = masked.data() + (failure.where() - source.data());
    handle_error(message, expected, masked.data(), masked.data() + masked.size(), where, failure.what_text());
}

} // namespace

boost::system::error_code parse_query(slice text, ast::parsed_statement & out, std::string & message)
{
    std::string ignored;
    return parse_query(text, out, message, ignored);
}

boost::system::error_code parse_query(slice text, ast::parsed_statement & out, std::string & message,
                                      std::string & hint)
{
    hint.clear();
    // Each parse has its own sink and position: nothing is shared between
    // threads, so no lock is needed.
    const std::string_view source = text.as_string_view();
    std::string_view expected;
    try {
        grammar::parse_context context{source, &expected};
        try {
            grammar::parse_statement(context, out);
        } catch (const grammar::expectation_failure & failure) {
            std::string report;
            report_failure(report, expected, source, failure);
            // A statement that may hold secrets is quoted by nothing but its
            // masked report: its hints quote none of its text.
            const auto where = static_cast<std::size_t>(failure.where() - source.data());
            hint = names_user_secrets(source)
                       ? user_statement_hint(source, where)
                       : slip_hint(source, where,
                                   expected.empty() ? std::string_view{failure.what_text()} : expected);
            message = std::move(report);
            return make_error_code(error::malformed_query);
        }
    } catch (const std::bad_alloc &) {
        return boost::system::errc::make_error_code(boost::system::errc::not_enough_memory);
    } catch (const std::exception &) {
        message = "invalid query string";
        return make_error_code(error::malformed_query);
    }
    return check_statement(out, message);
}

} // namespace yvo::query
