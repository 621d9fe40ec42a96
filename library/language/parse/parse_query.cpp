#include "language/parse/parse_query.hpp"

#include "errors/query_error.hpp"
#include "language/grammar/statement_dispatch.hpp"
#include "language/parse/error_report.hpp"
#include "language/parse/slip_hints.hpp"
#include "language/parse/statement_checks.hpp"

#include <boost/system/errc.hpp>

#include <exception>
#include <new>

namespace yvo::query {

namespace {

// CREATE USER and ALTER USER statements: their quoted texts (names, paths,
// and whatever secret a user may type there) must not reach an error
// message, which callers log. A misspelt statement ("CREATE USERS",
// "ALTER USERX") fails precisely there, so the second word counts by its
// first four letters.
bool names_user_secrets(std::string_view text)
{
    grammar::parse_context context{text, nullptr};
    return (context.whole_word("CREATE") || context.whole_word("ALTER")) && context.no_case("USER");
}

// The text with every byte between single quotes starred, line breaks kept
// so that line numbers and the caret stay where they were.
std::string star_quoted_texts(std::string_view text)
{
    std::string masked{text};
    bool quoted = false;
    for (std::size_t i = 0; i < masked.size(); ++i)
    {
        char & c = masked[i];
        if (!quoted)
        {
            quoted = c == '\'';
            continue;
        }
        if (c == '\'')
        {
            quoted = false;
            continue;
        }
        const bool escape = c == '\\' && i + 1 < masked.size();
        if (c != '\n' && c != '\r') c = '*';
        if (escape && masked[i + 1] != '\n' && masked[i + 1] != '\r') masked[++i] = '*';
    }
    return masked;
}

void report_failure(std::string & message, std::string_view expected, std::string_view source,
                    const grammar::expectation_failure & failure)
{
    if (!names_user_secrets(source))
    {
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
    try
    {
        grammar::parse_context context{source, &expected};
        try
        {
            grammar::parse_statement(context, out);
        }
        catch (const grammar::expectation_failure & failure)
        {
            std::string report;
            report_failure(report, expected, source, failure);
            // A statement that may hold secrets is quoted by nothing but its
            // masked report.
            if (!names_user_secrets(source))
                hint = slip_hint(source, static_cast<std::size_t>(failure.where() - source.data()),
                                 expected.empty() ? std::string_view{failure.what_text()} : expected);
            message = std::move(report);
            return make_error_code(error::malformed_query);
        }
    }
    catch (const std::bad_alloc &)
    {
        return boost::system::errc::make_error_code(boost::system::errc::not_enough_memory);
    }
    catch (const std::exception &)
    {
        message = "invalid query string";
        return make_error_code(error::malformed_query);
    }
    return check_statement(out, message);
}

} // namespace yvo::query
