#include "query/parse/parse_query.hpp"

#include "query/grammar/statement_dispatch.hpp"
#include "query/parse/error.hpp"
#include "query/parse/error_report.hpp"
#include "query/parse/statement_checks.hpp"

#include <boost/system/errc.hpp>

#include <exception>
#include <new>

namespace yvo::query {

boost::system::error_code parse_query(slice text, ast::parsed_statement & out, std::string & message)
{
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
            handle_error(report, expected, context.first, context.last, failure.where(), failure.what_text());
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
